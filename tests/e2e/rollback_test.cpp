// The rollback check on the real game: whole games of every course and a
// two-player match, played with the game going back K frames after every
// frame and playing them again, as online play does when a prediction was
// wrong. Trace and frames must be exactly those of the plain run: a saved
// game that missed part of the state, a sound heard twice or a frame that
// drew what it should not would all show here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/replay_run.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;

// The title's menus, as the game's own data lays them out.
std::string choose_course(int course) {
  std::string s = "scene:title+1 Z tap\n+2 Z tap\n";
  for (int i = 0; i < course; ++i) s += "+2 Right tap\n";
  return s + "+2 Z tap\n";
}

std::string choose_two_players() {
  return "scene:title+1 Z tap\n+2 Right tap\n+2 Z tap\n+2 Z tap\n+2 Right tap\n+2 Z tap\n+2 Right tap\n+2 Z tap\n";
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string script;
};

std::vector<Case> cases() {
  std::string won_course = choose_course(0);
  for (int round = 0; round < 6; ++round) won_course += "sound:SE_雷+9 Z tap\n";
  won_course += "scene:result+10 Z tap\nscene:title+5 Escape down\n";
  // A false start, then a round lost to the quickest opponents.
  const std::string fouled_course =
      choose_course(1) + "scene:main+200 Z tap\nsound:SE_雷+6 Z tap\nsound:SE_雷+40 Z tap\nscene:result+10 Z tap\n";
  std::string cleared = choose_course(2);
  for (int round = 0; round < 6; ++round) cleared += "sound:SE_雷+3 Z tap\n";
  cleared += "scene:result+10 Z tap\nscene:staff+10 Z tap\nscene:title+5 Escape down\n";
  // Strikes by each side, a clash in one frame, false starts by each and by
  // both at once.
  const std::string match = choose_two_players() +
                            "sound:SE_雷+7 M tap\n"
                            "sound:SE_雷+12 Z tap\n"
                            "sound:SE_雷+5 Z down\n+0 M down\n+1 Z up\n+0 M up\n"
                            "scene:main+190 M tap\n"
                            "scene:main+190 Z down\n+0 M down\n+1 Z up\n+0 M up\n"
                            "sound:SE_雷+8 Z tap\nsound:SE_雷+4 M tap\nsound:SE_雷+9 Z tap\n"
                            "scene:result+10 Z tap\n";
  return {
      {"course_won", {"--random", "0", "--frames", "4200"}, won_course},
      {"course_fouled_and_lost", {"--random", "40", "--frames", "2000"}, fouled_course},
      {"hardest_course_cleared_to_the_staff_roll", {"--random", "0", "--frames", "4800"}, cleared},
      {"two_player_match", {"--frames", "5000"}, match},
      {"random_player", {"--monkey", "11", "--frames", "6000"}, ""},
  };
}

class Rollback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    fs::copy(std::string(KZ_SOURCE_DIR) + "/data", dir_->path(), fs::copy_options::recursive);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* Rollback::dir_ = nullptr;

TEST_F(Rollback, PlayingFramesAgainChangesNoTraceAndNoFrame) {
  const std::vector<std::string> shot_frames = {"300", "900", "1700"};
  for (const Case& c : cases()) {
    std::vector<std::string> plain_args = c.args;
    for (const std::string& f : shot_frames)
      plain_args.insert(plain_args.end(), {"--shot", f + ":plain-" + f + ".png"});
    const ReplayResult plain = run_replay(dir_->path(), plain_args, c.script);
    ASSERT_EQ(plain.exit_code, 0) << c.name << ": " << plain.stderr_text;
    ASSERT_GT(plain.of("scene").size(), 2u) << c.name << ": the script plays a game";
    for (const int k : {1, 4, 30}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--rollback", std::to_string(k)});
      for (const std::string& f : shot_frames) args.insert(args.end(), {"--shot", f + ":back-" + f + ".png"});
      const ReplayResult back = run_replay(dir_->path(), args, c.script);
      SCOPED_TRACE(std::string(c.name) + " going back " + std::to_string(k) + " frames");
      ASSERT_EQ(back.exit_code, 0) << back.stderr_text;
      ASSERT_EQ(back.events.size(), plain.events.size());
      for (size_t i = 0; i < plain.events.size(); ++i) {
        EXPECT_TRUE(back.events[i] == plain.events[i])
            << "event " << i << ": " << back.events[i]["event"].string << " in frame "
            << back.events[i]["frame"].integer() << ", the plain run's " << plain.events[i]["event"].string
            << " in frame " << plain.events[i]["frame"].integer();
      }
      for (const std::string& f : shot_frames) {
        EXPECT_EQ(read_file(*dir_ / ("back-" + f + ".png")), read_file(*dir_ / ("plain-" + f + ".png")))
            << "frame " << f;
      }
    }
  }
}

}  // namespace
}  // namespace kz::test
