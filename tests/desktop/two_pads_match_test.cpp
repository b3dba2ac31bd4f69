// Two friends, two pads: a whole two-player match of the real game, on the
// desktop kit with SDL's dummy video and audio drivers and two of SDL's
// virtual game controllers. The menus are worked with pad 1's d-pad and A,
// the duels with the face buttons, which the kit hands to the rules as the
// keys Z and M. Frames run back to back (the game's own frame step without
// the wait), so the match takes well under a second of machine time.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "duel/duel_state.h"
#include "engine/buttons.h"
#include "game/kazanami.h"
#include "kit/kit.h"
#include "support/replay_run.h"

namespace {

using kz::test::TempDir;

enum { kA = 0, kB = 1, kX = 2, kY = 3, kRight = 14 };
enum { kTitle = 0, kMain = 1, kResult = 2 };

int g_scene_starts = 0;
void count_scene_start() { ++g_scene_starts; }

class TwoPads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    old_ = std::filesystem::current_path();
    for (const char* part : {"gazo", "oto", "csv"}) {
      std::filesystem::create_directory_symlink(std::string(KZ_SOURCE_DIR) + "/data/" + part, dir_ / part);
    }
    std::filesystem::current_path(dir_.path());
    kit::set_window_mode(1);
    ASSERT_EQ(kit::init(), 0);
    kz::startup_sequence();
    kz::g_on_scene_start = count_scene_start;
    pad_[0] = plug(&index_[0]);
    pad_[1] = plug(&index_[1]);
    ASSERT_NE(pad_[0], nullptr);
    ASSERT_NE(pad_[1], nullptr);
  }
  void TearDown() override {
    kz::g_on_scene_start = nullptr;
    kz::shutdown_objects();
    kit::end();
    std::filesystem::current_path(old_);
  }
  static SDL_Joystick* plug(int* index) {
    *index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    kit::process_messages();
    return *index < 0 ? nullptr : SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(*index));
  }
  // The game's frame step, without the frame wait.
  static bool frame() {
    if (kit::process_messages() != 0) return false;
    kit::clear_screen();
    kz::sample_keyboard();
    kz::sample_pad();
    if (!kz::run_state_step()) return false;
    kit::flip_screen();
    return true;
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(frame());
  }
  // Runs frames until `done`, at most `limit`; false when it never came.
  static bool until(const std::function<bool()>& done, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      if (!frame()) return false;
    }
    return done();
  }
  // A press in one frame, let go in the next, as a quick thumb does.
  void tap(int pad, int button) {
    SDL_JoystickSetVirtualButton(pad_[pad], button, 1);
    frames(1);
    SDL_JoystickSetVirtualButton(pad_[pad], button, 0);
    frames(2);
  }
  bool next_scene() {
    const int before = g_scene_starts;
    return until([before] { return g_scene_starts > before; });
  }
  static bool signal_given() {
    return until([] { return kz::g_reaction_frames >= 2; });
  }

  TempDir dir_;
  std::filesystem::path old_;
  SDL_Joystick* pad_[2] = {nullptr, nullptr};
  int index_[2] = {-1, -1};
};

TEST_F(TwoPads, PlayATwoPlayerMatchToTheEnd) {
  ASSERT_TRUE(until([] { return kz::g_scene == kTitle && g_scene_starts > 0; }));
  frames(5);
  // Title: A opens the menu, right moves to two players, A picks it, then
  // both characters and the match length (two wins) with A.
  tap(0, kA);
  tap(0, kRight);
  for (int i = 0; i < 4; ++i) tap(0, kA);
  ASSERT_TRUE(next_scene());
  ASSERT_EQ(kz::g_scene, kMain);
  ASSERT_EQ(kz::g_game_mode, kz::kModeTwoPlayers);
  ASSERT_EQ(kz::g_wins_needed, 2);

  // Round 1: pad 1's Y strikes first.
  ASSERT_TRUE(signal_given());
  tap(0, kY);
  EXPECT_EQ(kz::g_pose_left, kz::kPoseStrike);
  EXPECT_EQ(kz::g_pose_right, kz::kPoseStruck);
  ASSERT_TRUE(next_scene());
  EXPECT_EQ(kz::g_wins_left, 1);
  EXPECT_EQ(kz::g_wins_right, 0);

  // Round 2: pad 2's A.
  ASSERT_TRUE(signal_given());
  tap(1, kA);
  EXPECT_EQ(kz::g_pose_right, kz::kPoseStrike);
  ASSERT_TRUE(next_scene());
  EXPECT_EQ(kz::g_wins_left, 1);
  EXPECT_EQ(kz::g_wins_right, 1);

  // Round 3: both in the same frame is a clash, and the round is replayed.
  ASSERT_TRUE(signal_given());
  SDL_JoystickSetVirtualButton(pad_[0], kX, 1);
  SDL_JoystickSetVirtualButton(pad_[1], kB, 1);
  frames(1);
  EXPECT_EQ(kz::g_pose_left, kz::kPoseClash);
  EXPECT_EQ(kz::g_pose_right, kz::kPoseClash);
  SDL_JoystickSetVirtualButton(pad_[0], kX, 0);
  SDL_JoystickSetVirtualButton(pad_[1], kB, 0);
  ASSERT_TRUE(next_scene());
  EXPECT_EQ(kz::g_wins_left, 1);
  EXPECT_EQ(kz::g_wins_right, 1);

  // Round 4: pad 1 is unplugged during the introduction; pad 2 still strikes
  // as the right duellist and wins the match.
  frames(20);
  SDL_JoystickDetachVirtual(index_[0]);
  pad_[0] = nullptr;
  ASSERT_TRUE(signal_given());
  tap(1, kB);
  EXPECT_EQ(kz::g_pose_right, kz::kPoseStrike);
  ASSERT_TRUE(next_scene());
  EXPECT_EQ(kz::g_scene, kResult);
  EXPECT_EQ(kz::g_wins_left, 1);
  EXPECT_EQ(kz::g_wins_right, 2);
  SDL_JoystickDetachVirtual(index_[1]);
}

}  // namespace
