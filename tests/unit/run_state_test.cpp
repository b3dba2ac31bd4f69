// The frame loop's run-state machine, scene start and clear, fades across a
// scene change, and the frame pacing.
#include <string>
#include <vector>

#include "engine/fade.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "game/kazanami.h"
#include "input/buttons.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

class RunStateTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Two objects in the title scene, none in the others.
    std::string title = "gotan,gotan";
    for (int i = 2; i < 192; ++i) title += i % 16 == 15 ? "\n1" : ",1";
    kit().files["./csv/title.csv"] = title + "\n";
    kit().files["./csv/main.csv"] = std::string(191, ',') + "\n";
  }
};

TEST_F(RunStateTest, StartBuildsTheSceneBehindItsStageObjects) {
  g_objects.clear();
  step();
  EXPECT_EQ(g_run_state, kRunScene);
  EXPECT_EQ(object_names(), (std::vector<std::string>{"gotan", "gotan", "haikei", "map"}));
  EXPECT_DOUBLE_EQ(g_camera_x, 0.0);
  EXPECT_DOUBLE_EQ(g_camera_y, 0.0);
}

TEST_F(RunStateTest, ClearKeepsOnlyTheLastFadeOutAndTheStaticObjects) {
  step();
  auto* first = new C_feedout(1, 0);
  auto* second = new C_feedout(2, 0);
  append_object(first);
  append_object(second);
  add_object(new C_feedin());
  g_run_state = kRunClear;
  step();
  EXPECT_EQ(g_run_state, kRunStart);
  ASSERT_EQ(g_objects.size(), 1u);
  EXPECT_EQ(g_objects.front(), second);
  EXPECT_EQ(g_map.name, "map");  // not destroyed
}

TEST_F(RunStateTest, SceneChangeCarriesTheFadeOutIntoTheNewScene) {
  step();
  auto* fade = new C_feedout(kSceneMain, 0);
  add_object(fade);
  int frames = 0;
  while (g_run_state != kRunClear && frames < 100) {
    step();
    ++frames;
  }
  EXPECT_EQ(frames, 52) << "the switch is asked for on the 52nd update";
  EXPECT_EQ(g_scene, kSceneMain);
  step();  // clear
  EXPECT_EQ(object_names(), std::vector<std::string>{"feedout"});
  step();  // start
  EXPECT_EQ(object_names(), (std::vector<std::string>{"haikei", "map", "feedout"}));
  EXPECT_EQ(fade->alpha, 255);
  step();  // the fade-out's next update creates the fade-in
  EXPECT_EQ(object_names(), (std::vector<std::string>{"haikei", "map", "feed", "feedout"}));
  step();
  EXPECT_TRUE(fade->active());
  step();  // two updates later it sets itself dying; that frame's reap marks it dead
  EXPECT_EQ(fade->state, kStateDead);
  step();
  EXPECT_EQ(object_names(), (std::vector<std::string>{"haikei", "map", "feed"}));
}

TEST_F(RunStateTest, RestartClearsStartsAndRunsInOneFrame) {
  step();
  g_run_state = kRunRestart;
  step();
  EXPECT_EQ(g_run_state, kRunScene);
  // Sorted by the draw pass that already ran in that frame.
  EXPECT_EQ(object_names(), (std::vector<std::string>{"haikei", "map", "gotan", "gotan"}));
  EXPECT_GT(kit().count("draw_rotated"), 0u);
}

// A program may start the game again (the relay replays match after
// match): the music of the last game is forgotten, or the world's first
// digest would differ from a fresh program's.
TEST_F(RunStateTest, StartUpForgetsTheMusicOfAnEarlierGame) {
  g_bgm = 77;
  startup_sequence();
  EXPECT_EQ(g_bgm, -1);
}

TEST_F(RunStateTest, UnknownRunStateEndsTheProgram) {
  g_run_state = 7;
  EXPECT_FALSE(run_state_step());
}

TEST_F(RunStateTest, MissingStageLeavesTheSceneEmptyButRunning) {
  kit().files.clear();
  step();
  EXPECT_EQ(object_names(), (std::vector<std::string>{"haikei", "map"}));
  EXPECT_EQ(kit().of("screen_print").at(0).text, "read errer\n");
  step();
  EXPECT_EQ(g_run_state, kRunScene);
}

TEST_F(RunStateTest, GameMainRunsUntilEscapeWithoutPresentingThatFrame) {
  kit().keys[kKeyEscape] = 1;
  EXPECT_EQ(game_main(), 0);
  EXPECT_EQ(kit().count("flip_screen"), 0u);
  EXPECT_EQ(kit().count("end"), 1u);
  // Start-up read the button file, and the first frame started the title
  // scene, reading its stage file.
  std::vector<std::string> opened;
  for (const auto& call : kit().of("file_open")) opened.push_back(call.text);
  EXPECT_EQ(opened, (std::vector<std::string>{"configsave.dat", "./csv/title.csv"}));
}

TEST_F(RunStateTest, GameMainEndsWithMinusOneWhenTheKitCannotStart) {
  kit().init_fails = true;
  EXPECT_EQ(game_main(), -1);
  EXPECT_EQ(kit().count("load_sheet"), 0u);
}

TEST_F(RunStateTest, GameMainEndsWhenTheWindowCloses) {
  kit().window_closed = true;
  EXPECT_EQ(game_main(), 0);
  EXPECT_EQ(kit().count("clear_screen"), 0u);
}

// The engine runs only the game it was started with: a game that lacks a
// part, or frames run with no start at all, stop the program with a message
// instead of playing scenes that stay empty.
TEST(EngineStart, RefusesToRunWithoutTheGamesParts) {
  // Each case in a fresh process, which no other test has started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const Game kNoFactory{.start_up = [] {}, .reset_for_scene = [] {}, .create_objects = nullptr};
  EXPECT_DEATH(startup_sequence(kNoFactory), "lacks a part");
  EXPECT_DEATH(
      {
        g_run_state = kRunStart;
        run_state_step();
      },
      "not started with a game");
}

TEST(FramePacing, WaitsForTheRestOfSixteenMillisecondsAcrossAClockWrap) {
  struct Case {
    std::int32_t now, last;
    int wait;
  } cases[] = {
      {1000, 0, 0},  // the first frame never waits
      {1005, 1000, 11},
      {1016, 1000, 0},
      {1030, 1000, 0},
      {1000, 1000, 16},
      {3, 0x7FFFFFFF - 4, 8},  // the clock wrapped: 8 ms have passed
      {0x7FFFFFFF, 0x7FFFFFFF - 2, 14},
      {5, 10, 0},  // a reading that runs backwards waits no longer than 16
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_wait_ms(c.now, c.last), c.wait) << c.now << " " << c.last;
  }
}

TEST_F(RunStateTest, FramesArePacedOnTheKitClock) {
  int code = 0;
  kit().clock = 5000;
  ASSERT_TRUE(run_frame(&code));  // first frame: last is 0, nothing to wait
  EXPECT_EQ(kit().of("sleep_ms").at(0).args[0], 0);
  EXPECT_EQ(g_last_frame_ms, 5000);
  kit().clock += 4;  // this frame's work took 4 ms
  ASSERT_TRUE(run_frame(&code));
  EXPECT_EQ(kit().of("sleep_ms").at(1).args[0], 12);
  EXPECT_EQ(g_last_frame_ms, 5016);
}

}  // namespace
}  // namespace kz::test
