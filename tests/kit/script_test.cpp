// The replay tool's input scripts: parsing and playing them into samples.
#include <gtest/gtest.h>

#include "script/script.h"

namespace script {
namespace {

TEST(ScriptParse, AcceptsEveryForm) {
  std::string error;
  const auto lines =
      parse_script("# a comment\n\n  7 Z tap\n+3 Left down\nscene:main+2 pad4 up\nsound:SE_雷+0 M tap\r\n", &error);
  ASSERT_TRUE(lines) << error;
  // Six lines of input give four entries, because the comment and the blank line produce none.
  ASSERT_EQ(lines->size(), 4u);
  EXPECT_EQ((*lines)[0].anchor, ScriptLine::Anchor::kAbsolute);
  EXPECT_EQ((*lines)[0].frames, 7);
  // 44 is 0x2C, the code that the KeyNames test expects for Z.
  EXPECT_EQ((*lines)[0].key, 44);
  EXPECT_EQ((*lines)[0].line_number, 3);
  EXPECT_EQ((*lines)[1].anchor, ScriptLine::Anchor::kRelative);
  EXPECT_EQ((*lines)[1].key, 203);
  EXPECT_EQ((*lines)[2].anchor, ScriptLine::Anchor::kScene);
  EXPECT_EQ((*lines)[2].match, "main");
  EXPECT_EQ((*lines)[2].pad_bit, 4);
  EXPECT_EQ((*lines)[2].action, ScriptLine::Action::kUp);
  EXPECT_EQ((*lines)[3].anchor, ScriptLine::Anchor::kSound);
  EXPECT_EQ((*lines)[3].match, "SE_雷");
}

TEST(ScriptParse, RefusesMalformedLinesNamingThem) {
  // Among the refusals, frame 0 comes before the first valid frame, a scene or sound anchor needs
  // both a name and a numeric offset, and a line must end after its action.
  const char* bad[] = {"0 Z tap",        "x Z tap",   "+ Z tap",       "scene:main Z tap",
                       "scene:+2 Z tap", "1 Q",       "1 Q tap extra", "1 Ctrl tap",
                       "1 pad16 tap",    "1 Z press", "-4 Z tap",      "sound:x+y Z tap"};
  for (const char* line : bad) {
    std::string error;
    const auto lines = parse_script(std::string("1 Z tap\n") + line + "\n", &error);
    EXPECT_FALSE(lines) << line;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

TEST(ScriptParse, KeyNames) {
  EXPECT_EQ(key_code("A"), 0x1E);
  EXPECT_EQ(key_code("Z"), 0x2C);
  EXPECT_EQ(key_code("V"), 0x2F);
  EXPECT_EQ(key_code("M"), 0x32);
  EXPECT_EQ(key_code("1"), 0x02);
  EXPECT_EQ(key_code("0"), 0x0B);
  EXPECT_EQ(key_code("Escape"), 0x01);
  EXPECT_EQ(key_code("F12"), 0x58);
  // Key names are case-sensitive, and an unknown name gives -1.
  EXPECT_EQ(key_code("z"), -1);
}

// Plays a script and returns, per frame 1..n, whether key Z is down.
std::string z_pattern(const std::string& script, int frames,
                      const std::vector<std::pair<long long, std::string>>& scenes = {}) {
  std::string error;
  auto lines = parse_script(script, &error);
  EXPECT_TRUE(lines) << error;
  ScriptPlayer player(std::move(*lines));
  std::uint8_t keys[256] = {};
  int pad = 0;
  std::string out;
  for (int f = 1; f <= frames; ++f) {
    // The sample is taken before this frame's scene starts are reported, so a start in frame f can
    // affect frame f + 1 at the earliest.
    player.begin_frame(f, keys, &pad);
    out += keys[44] ? 'Z' : '.';
    for (const auto& [frame, name] : scenes) {
      if (frame == f) player.scene_started(f, name);
    }
  }
  return out;
}

TEST(ScriptPlay, TapIsDownForExactlyOneSample) {
  EXPECT_EQ(z_pattern("3 Z tap\n", 6), "..Z...");
  // Down at 2 and up at 2 + 3 = 5 leaves Z down in frames 2 to 4, as the release frame already
  // reads up.
  EXPECT_EQ(z_pattern("2 Z down\n+3 Z up\n", 7), ".ZZZ...");
  // Two taps in frame 2 merge into one, and the tap in frame 3 follows with no gap.
  EXPECT_EQ(z_pattern("2 Z tap\n+0 Z tap\n+1 Z tap\n", 5), ".ZZ..");
}

TEST(ScriptPlay, SceneAnchorsCountFromTheEventAtOrAfterThePreviousLine) {
  // The scene starts after frame 2's sample, so +0 acts in frame 3.
  EXPECT_EQ(z_pattern("scene:main+0 Z tap\n", 6, {{2, "main"}}), "..Z...");
  // The offset counts from the start's own frame, 2 + 2 = 4, so +0 and +1 would both act in frame
  // 3.
  EXPECT_EQ(z_pattern("scene:main+2 Z tap\n", 6, {{2, "main"}}), "...Z..");
  // A start before the previous line's frame does not count.
  EXPECT_EQ(z_pattern("4 Z tap\nscene:main+1 Z tap\n", 9, {{2, "main"}, {6, "main"}}), "...Z..Z..");
  // A start with another name leaves the line waiting.
  EXPECT_EQ(z_pattern("scene:title+0 Z tap\n", 5, {{2, "main"}}), ".....");
}

}  // namespace
}  // namespace script
