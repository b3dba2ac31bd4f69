// A short soak: the seeded random player drives whole games for twenty
// thousand frames. Every game must reach the result screen and return to
// the title, and the object list must stay small. (tools/soak.sh runs the
// same for a million frames and reports memory.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/replay_run.h"

namespace kz::test {
namespace {

std::string real_stage(const std::string& name) {
  std::ifstream in(std::string(KZ_SOURCE_DIR) + "/data/csv/" + name + ".csv", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Soak, RandomPlayerKeepsFinishingGames) {
  for (const char* seed : {"7", "8"}) {
    TempDir dir;
    write_data_set(dir.path(), {{"title", real_stage("title")},
                                {"main", real_stage("main")},
                                {"result", real_stage("result")},
                                {"staff", real_stage("staff")}});
    const ReplayResult r = run_replay(dir.path(), {"--monkey", seed, "--frames", "20000"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const auto scenes = r.of("scene");
    int games = 0;
    long long last_title = 0;
    long long longest = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
      const std::string& name = scenes[i]["name"].string;
      if (name == "title") {
        longest = std::max(longest, scenes[i]["frame"].integer() - last_title);
        last_title = scenes[i]["frame"].integer();
      }
      if (name == "result") {
        ++games;
        if (i + 1 < scenes.size()) {
          const std::string& next = scenes[i + 1]["name"].string;
          EXPECT_TRUE(next == "title" || next == "staff") << "seed " << seed << ": " << next;
        }
      }
    }
    EXPECT_GE(games, 3) << "seed " << seed;
    EXPECT_LT(longest, 18000) << "seed " << seed << ": a game stalled";
    const Json& exit = r.events.back();
    EXPECT_EQ(exit["event"].string, "exit");
    EXPECT_LE(exit["max_objects"].integer(), 32);
    EXPECT_GT(exit["max_objects"].integer(), 5);
  }
}

}  // namespace
}  // namespace kz::test
