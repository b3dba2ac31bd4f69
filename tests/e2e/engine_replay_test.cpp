// Whole-program runs of the engine through kazanami-replay: start-up, the
// title scene's start, scene changes, Escape, and bad data.
#include <gtest/gtest.h>

#include "support/replay_run.h"

namespace kz::test {
namespace {

// A title stage whose every cell is tile 1, with no objects.
std::string plain_stage(const std::string& first_cell = "1") {
  std::string s;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 16; ++c) {
      s += (r == 0 && c == 0) ? first_cell : "1";
      s += c == 15 ? "\n" : ",";
    }
  }
  return s;
}

TEST(EngineReplay, TitleSceneStartsInTheFirstFrameWithItsMusic) {
  TempDir dir;
  write_data_set(dir.path(), {{"title", plain_stage()}});
  const ReplayResult r = run_replay(dir.path(), {"--frames", "10"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = r.of("scene");
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0]["frame"].integer(), 1);
  EXPECT_EQ(scenes[0]["name"].string, "title");
  EXPECT_EQ(scenes[0]["duel"]["game_mode"].integer(), 0);
  const auto sounds = r.of("sound");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0]["file"].string, "./oto/moruna.wav");
  EXPECT_TRUE(sounds[0]["loop"].boolean);
  EXPECT_TRUE(r.of("print").empty());
  EXPECT_EQ(r.events.back()["event"].string, "exit");
  EXPECT_EQ(r.events.back()["frame"].integer(), 10);
  EXPECT_EQ(r.events.back()["code"].integer(), 0);
}

TEST(EngineReplay, EscapeEndsTheGameWithCodeZero) {
  TempDir dir;
  write_data_set(dir.path(), {{"title", plain_stage()}});
  const ReplayResult r = run_replay(dir.path(), {}, "5 Escape down\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.events.back()["event"].string, "exit");
  EXPECT_EQ(r.events.back()["frame"].integer(), 5);
}

TEST(EngineReplay, NoDataFolderStillRunsAndReportsTheMissingStage) {
  TempDir dir;
  const ReplayResult r = run_replay(dir.path(), {"--frames", "3"});
  EXPECT_EQ(r.exit_code, 0);
  const auto prints = r.of("print");
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0]["text"].string, "read errer\n");
  EXPECT_TRUE(r.of("sound").empty());
}

TEST(EngineReplay, MalformedScriptIsRefusedBeforeAnythingRuns) {
  TempDir dir;
  const ReplayResult r = run_replay(dir.path(), {"--frames", "3"}, "1 Z tap\n2 Q wiggle\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find("line 2"), std::string::npos) << r.stderr_text;
  EXPECT_TRUE(r.events.empty());
}

}  // namespace
}  // namespace kz::test
