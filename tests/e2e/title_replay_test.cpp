// Whole-program runs of the title screen through kazanami-replay: each
// course, the two-player path with its cancel steps, both hidden inputs, and
// bad data (a configuration out of range, no title music, no big sheet).
// Every run asserts on the trace: the scene starts with their duel state,
// the sounds and the stop of the music, the on-screen prints; a few also
// look at one pixel of a screenshot to see which menu picture is shown.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/replay_run.h"

namespace kz::test {
namespace {

// A 16 x 12 stage of tile 1 with `objects` in the cells of the third row
// from column 4 on.
std::string stage(const std::vector<std::string>& objects = {}) {
  std::string s;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 16; ++c) {
      const size_t i = static_cast<size_t>(c - 4);
      s += (r == 2 && c >= 4 && i < objects.size()) ? objects[i] : "1";
      s += c == 15 ? "\n" : ",";
    }
  }
  return s;
}

// The title scene with its screen; the duel scene without objects, so that
// a run ends quietly in it.
void write_title_data(const std::string& dir) { write_data_set(dir, {{"title", stage({"title"})}, {"main", stage()}}); }

// A script of taps, one every two frames from `first`, so that each is a
// fresh press; returns the script text and sets *last to the last tap's
// frame.
std::string taps(const std::vector<std::string>& keys, int first, int* last) {
  std::string s;
  int frame = first;
  for (const std::string& k : keys) {
    s += std::to_string(frame) + " " + k + " tap\n";
    *last = frame;
    frame += 2;
  }
  return s;
}

std::vector<std::string> repeat(const std::string& key, int n) { return std::vector<std::string>(n, key); }

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The frames of the fade-out with hold 0: 52 updates from the frame after
// the decide, a frame to clear, and the new scene starts in the next.
constexpr int kDecideToScene = 54;

struct Duel {
  int game_mode, chara_left, chara_right, wins_needed, hidden_mode, roster_unlocked;
};

void expect_duel(const Json& scene, const Duel& d) {
  const Json& duel = scene["duel"];
  EXPECT_EQ(duel["game_mode"].integer(), d.game_mode);
  EXPECT_EQ(duel["chara_left"].integer(), d.chara_left);
  EXPECT_EQ(duel["chara_right"].integer(), d.chara_right);
  EXPECT_EQ(duel["wins_needed"].integer(), d.wins_needed);
  EXPECT_EQ(duel["hidden_mode"].integer(), d.hidden_mode);
  EXPECT_EQ(duel["roster_unlocked"].integer(), d.roster_unlocked);
  for (const char* zero : {"stage", "wins_left", "wins_right", "fouls_left", "fouls_right", "pose_left", "pose_right",
                           "reaction_frames", "round_decided"}) {
    EXPECT_EQ(duel[zero].integer(), 0) << zero;
  }
}

// The title starts in frame 1 with everything 0; the duel scene starts
// kDecideToScene frames after the decide with the chosen duel state; the
// music loops from frame 1 and is stopped in the decide frame.
void expect_title_then_duel(const ReplayResult& r, int decide_frame, const Duel& duel, bool music = true) {
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = r.of("scene");
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[0]["name"].string, "title");
  EXPECT_EQ(scenes[0]["frame"].integer(), 1);
  expect_duel(scenes[0], Duel{0, 0, 0, 0, 0, 0});
  EXPECT_EQ(scenes[1]["name"].string, "main");
  EXPECT_EQ(scenes[1]["frame"].integer(), decide_frame + kDecideToScene);
  expect_duel(scenes[1], duel);

  std::vector<Json> music_starts;
  for (const Json& s : r.of("sound")) {
    if (s["file"].string == "./oto/moruna.wav") music_starts.push_back(s);
  }
  const auto stops = r.of("stop");
  if (music) {
    ASSERT_EQ(music_starts.size(), 1u);
    EXPECT_EQ(music_starts[0]["frame"].integer(), 1);
    EXPECT_TRUE(music_starts[0]["loop"].boolean);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["file"].string, "./oto/moruna.wav");
    EXPECT_EQ(stops[0]["frame"].integer(), decide_frame);
  } else {
    EXPECT_TRUE(music_starts.empty());
    EXPECT_TRUE(stops.empty());
  }
}

// Sounds other than the music, as "frame:file".
std::vector<std::string> cues(const ReplayResult& r) {
  std::vector<std::string> out;
  for (const Json& s : r.of("sound")) {
    if (s["file"].string == "./oto/moruna.wav") continue;
    EXPECT_FALSE(s["loop"].boolean);
    out.push_back(std::to_string(s["frame"].integer()) + ":" + s["file"].string);
  }
  return out;
}

// ---- Pictures ------------------------------------------------------------------

using Rgb = std::array<int, 3>;

// The colour write_data_set gives frame n of every sheet.
Rgb frame_colour(int n) { return {40 + (n * 37) % 200, 40 + (n * 91) % 200, 40 + (n * 53) % 200}; }

Rgb pixel(const std::string& png, int x, int y) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (loaded == nullptr) {
    ADD_FAILURE() << "cannot read " << png;
    return {-1, -1, -1};
  }
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
  const Rgb out{p[0], p[1], p[2]};
  SDL_FreeSurface(s);
  return out;
}

// Within the 16-bit frame's rounding.
bool near(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > 8) return false;
  }
  return true;
}

std::string shot_arg(const TempDir& dir, int frame) {
  return std::to_string(frame) + ":" + dir / ("shot" + std::to_string(frame) + ".png");
}
std::string shot_file(const TempDir& dir, int frame) { return dir / ("shot" + std::to_string(frame) + ".png"); }

// The menu picture covers x 64 to 448 and y 256 to 384; the press-start
// screen's default graphic only 240 to 272 by 304 to 336.
constexpr int kMenuX = 100;
constexpr int kMenuY = 300;

// ---- Courses ------------------------------------------------------------------

TEST(TitleReplay, EachCourseStartsTheDuelAgainstItsFirstOpponent) {
  for (int course = 0; course < 3; ++course) {
    SCOPED_TRACE(course);
    TempDir dir;
    write_title_data(dir.path());
    int decide = 0;
    const std::string script =
        taps(std::vector<std::string>{"Z", "Z"} + repeat("Right", course) + std::vector<std::string>{"Z"}, 3, &decide);
    const ReplayResult r = run_replay(dir.path(),
                                      {"--frames", std::to_string(decide + kDecideToScene + 5), "--shot",
                                       shot_arg(dir, 2), "--shot", shot_arg(dir, decide)},
                                      script);
    expect_title_then_duel(r, decide, Duel{course, course, 3, 1, 0, 0});
    EXPECT_TRUE(cues(r).empty());
    EXPECT_TRUE(r.of("print").empty());
    // Press start shows the default graphic (small-items frame 36); the
    // decide frame still shows the course menu at the chosen course.
    EXPECT_TRUE(near(pixel(shot_file(dir, 2), 256, 320), frame_colour(36)));
    EXPECT_TRUE(near(pixel(shot_file(dir, decide), kMenuX, kMenuY), frame_colour(12 + course)));
  }
}

TEST(TitleReplay, KeysHeldDownAreOnePressAndTheCourseMenuNeverWraps) {
  TempDir dir;
  write_title_data(dir.path());
  // Z held for three frames opens the first menu only; Right pressed five
  // times in the course menu stops at course 2; Left and Right in one frame
  // at the end step back to course 1.
  const std::string script =
      "3 Z down\n6 Z up\n8 Z tap\n"
      "10 Right tap\n12 Right tap\n14 Right tap\n16 Right tap\n18 Right tap\n"
      "20 Left tap\n20 Right tap\n22 Z tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "80"}, script);
  expect_title_then_duel(r, 22, Duel{1, 1, 3, 1, 0, 0});
}

// ---- Two players ----------------------------------------------------------------

TEST(TitleReplay, TwoPlayerPathWithCancelSteps) {
  TempDir dir;
  write_title_data(dir.path());
  int last = 0;
  const std::vector<std::string> keys =
      std::vector<std::string>{"Z", "Right", "Z"}           // 3, 5, 7: two players
      + std::vector<std::string>{"Right", "Right", "X"}     // 9, 11, 13: cancel to menu 1
      + std::vector<std::string>{"Right", "Z"}              // 15, 17: two players again
      + repeat("Right", 3) + std::vector<std::string>{"Z"}  // 19-23, 25: left character 7
      + repeat("Right", 5) + std::vector<std::string>{"Z"}  // 27-35, 37: right character 0
      + std::vector<std::string>{"X"}                       // 39: cancel to the right menu
      + std::vector<std::string>{"Z", "Right", "Right"}     // 41, 43, 45: character 1, wins cursor 2
      + std::vector<std::string>{"X"}                       // 47: cancel to the right menu
      + std::vector<std::string>{"Right", "Z"}              // 49, 51: right character 2
      + std::vector<std::string>{"Right", "Z"};             // 53, 55: three wins
  const std::string script = taps(keys, 3, &last);
  ASSERT_EQ(last, 55);
  const int shots[] = {14, 40, 48, 52};
  std::vector<std::string> args = {"--frames", "120"};
  for (int f : shots) {
    args.push_back("--shot");
    args.push_back(shot_arg(dir, f));
  }
  const ReplayResult r = run_replay(dir.path(), args, script);
  expect_title_then_duel(r, 55, Duel{3, 7, 2, 3, 0, 0});
  EXPECT_TRUE(cues(r).empty());
  // Every menu reopens on its first item: menu 1 after the cancel in frame
  // 13, the right character menu after the cancels in frames 39 and 47.
  EXPECT_TRUE(near(pixel(shot_file(dir, 14), kMenuX, kMenuY), frame_colour(10)));
  EXPECT_TRUE(near(pixel(shot_file(dir, 40), kMenuX, kMenuY), frame_colour(35)));
  EXPECT_TRUE(near(pixel(shot_file(dir, 48), kMenuX, kMenuY), frame_colour(35)));
  // The wins menu on its first item after the choice in frame 51.
  EXPECT_TRUE(near(pixel(shot_file(dir, 52), kMenuX, kMenuY), frame_colour(75)));
}

// ---- Hidden inputs ----------------------------------------------------------------

TEST(TitleReplay, TwelvePressesOfUpUnlockTheTenthCharacter) {
  TempDir dir;
  write_title_data(dir.path());
  int last = 0;
  // Up 12 times (3 to 25), then two players, position 9 on both character
  // menus, two wins.
  const std::vector<std::string> keys = repeat("Up", 12) + std::vector<std::string>{"Z", "Right", "Z"} +
                                        repeat("Right", 9) + std::vector<std::string>{"Z"} + repeat("Right", 9) +
                                        std::vector<std::string>{"Z", "Z"};
  const std::string script = taps(keys, 3, &last);
  const ReplayResult r =
      run_replay(dir.path(), {"--frames", std::to_string(last + 60), "--shot", shot_arg(dir, 50)}, script);
  expect_title_then_duel(r, last, Duel{3, 9, 9, 2, 0, 1});
  EXPECT_EQ(cues(r), std::vector<std::string>{"25:./oto/se/nbaku.wav"});
  // The left character menu at position 9 of the extended roster: frame 34.
  EXPECT_TRUE(near(pixel(shot_file(dir, 50), kMenuX, kMenuY), frame_colour(34)));
}

TEST(TitleReplay, ElevenPressesOfUpDoNothing) {
  TempDir dir;
  write_title_data(dir.path());
  int last = 0;
  // Without the extended roster, nine presses of Right stop at position 8.
  const std::vector<std::string> keys = repeat("Up", 11) + std::vector<std::string>{"Z", "Right", "Z"} +
                                        repeat("Right", 9) + std::vector<std::string>{"Z"} + repeat("Right", 9) +
                                        std::vector<std::string>{"Z", "Z"};
  const std::string script = taps(keys, 3, &last);
  const ReplayResult r = run_replay(dir.path(), {"--frames", std::to_string(last + 60)}, script);
  expect_title_then_duel(r, last, Duel{3, 8, 8, 2, 0, 0});
  EXPECT_TRUE(cues(r).empty());
}

TEST(TitleReplay, FiveRightPressesWithLeftHeldSwitchOnTheHiddenMode) {
  TempDir dir;
  write_title_data(dir.path());
  const std::string script =
      // Right alone counts nothing, nor does Left held alone.
      "3 Right tap\n5 Right tap\n7 Right tap\n9 Right tap\n11 Right tap\n"
      "13 Left down\n20 Left up\n"
      // Four presses of Right with Left held, other buttons in between.
      "22 Left down\n24 Right tap\n26 Right tap\n27 X tap\n28 Right tap\n30 Right tap\n31 Left up\n"
      // The fifth, after a pause.
      "33 Left down\n35 Right tap\n36 Left up\n"
      // Course 0.
      "40 Z tap\n42 Z tap\n44 Z tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "110"}, script);
  expect_title_then_duel(r, 44, Duel{0, 0, 3, 1, 1, 0});
  EXPECT_EQ(cues(r), std::vector<std::string>{"35:./oto/se/nato.wav"});
}

TEST(TitleReplay, BothHiddenInputsOnOneScreen) {
  TempDir dir;
  write_title_data(dir.path());
  // Left stays held throughout; each Up tap comes with a Right tap, so both
  // counts grow in the same frames.
  std::string script = "2 Left down\n";
  for (int i = 0; i < 12; ++i) {
    const int f = 3 + 2 * i;
    script += std::to_string(f) + " Up tap\n" + std::to_string(f) + " Right tap\n";
  }
  script += "30 Left up\n32 Z tap\n34 Z tap\n36 Right tap\n38 Right tap\n40 Z tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "100"}, script);
  expect_title_then_duel(r, 40, Duel{2, 2, 3, 1, 1, 1});
  EXPECT_EQ(cues(r), (std::vector<std::string>{"11:./oto/se/nato.wav", "25:./oto/se/nbaku.wav"}));
}

// ---- Bad input ------------------------------------------------------------------

std::string le32(std::int32_t v) {
  std::string out;
  for (int b = 0; b < 4; ++b) out += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF);
  return out;
}

std::string config_file(const std::array<std::int32_t, 8>& pads, const std::array<std::int32_t, 8>& keys) {
  std::string out;
  for (std::int32_t p : pads) out += le32(p);
  for (std::int32_t k : keys) out += le32(k);
  return out;
}

TEST(TitleReplay, BadJoypadBitAndKeyCodesLeaveTheRestWorking) {
  TempDir dir;
  write_title_data(dir.path());
  // Left on joypad bit -1 (never readable), Right on key code 9999 (its
  // joypad bit 2 still works), A on key code -3; the rest as the defaults.
  write_file(dir / "configsave.dat", config_file({-1, 2, 3, 0, 7, 6, 4, 8}, {203, 9999, 200, 208, 44, 45, 46, -3}));
  const std::string script =
      "3 Z tap\n5 Z tap\n"
      "7 pad2 tap\n"   // right on the joypad: course 1
      "9 Right tap\n"  // the Right key is not merged: nothing
      "11 Left tap\n"  // left is dead: nothing
      "13 Z tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "80"}, script);
  expect_title_then_duel(r, 13, Duel{1, 1, 3, 1, 0, 0});
  // Left is read once in every update of the title screen from the first
  // (frame 2) to the decide frame, and never after; except in frame 3, where
  // decide on the press-start screen ends the update before the hidden
  // inputs are read.
  std::vector<long long> frames;
  for (const Json& p : r.of("print")) {
    EXPECT_EQ(p["text"].string, "CheckPad error\n");
    frames.push_back(p["frame"].integer());
  }
  EXPECT_EQ(frames, (std::vector<long long>{2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(TitleReplay, BadDecideBitKeepsThePressStartScreenAndItsHiddenInputs) {
  TempDir dir;
  write_title_data(dir.path());
  write_file(dir / "configsave.dat", config_file({1, 2, 3, 0, 16, 6, 4, 8}, {203, 205, 200, 208, 44, 45, 46, 30}));
  int last = 0;
  const std::string script = taps(repeat("Z", 3) + repeat("Up", 12), 3, &last);
  const ReplayResult r = run_replay(dir.path(), {"--frames", "40"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(r.of("scene").size(), 1u);
  EXPECT_TRUE(r.of("stop").empty());
  EXPECT_EQ(cues(r), std::vector<std::string>{std::to_string(last) + ":./oto/se/nbaku.wav"});
  // Decide is read in every update, frames 2 to 40.
  EXPECT_EQ(r.of("print").size(), 39u);
}

TEST(TitleReplay, KeyCodesOutOfRangeLeaveTheJoypad) {
  TempDir dir;
  write_title_data(dir.path());
  write_file(dir / "configsave.dat",
             config_file({1, 2, 3, 0, 7, 6, 4, 8}, {256, -1, 1000, 0x7FFFFFFF, -2147483647 - 1, 300, 512, 257}));
  const std::string script = "3 Z tap\n5 Return tap\n7 pad7 tap\n9 pad7 tap\n11 pad2 tap\n13 pad2 tap\n15 pad7 tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "80"}, script);
  expect_title_then_duel(r, 15, Duel{2, 2, 3, 1, 0, 0});
  EXPECT_TRUE(r.of("print").empty());
}

TEST(TitleReplay, ShortConfigurationGivesTheDefaults) {
  TempDir dir;
  write_title_data(dir.path());
  write_file(dir / "configsave.dat", config_file({-1, -1, -1, -1, -1, -1, -1, -1}, {}).substr(0, 40));
  const ReplayResult r = run_replay(dir.path(), {"--frames", "80"}, "3 Z tap\n5 Z tap\n7 Z tap\n");
  expect_title_then_duel(r, 7, Duel{0, 0, 3, 1, 0, 0});
  EXPECT_TRUE(r.of("print").empty());
}

TEST(TitleReplay, MissingTitleMusicIsSilentAndStopsNothing) {
  TempDir dir;
  write_title_data(dir.path());
  std::filesystem::remove(dir / "oto/moruna.wav");
  const std::string script = "3 Up tap\n5 Z tap\n7 Z tap\n9 Z tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "80"}, script);
  expect_title_then_duel(r, 9, Duel{0, 0, 3, 1, 0, 0}, /*music=*/false);
  EXPECT_TRUE(r.of("sound").empty());
  EXPECT_TRUE(r.of("print").empty());
}

TEST(TitleReplay, MissingBigSheetShowsNoMenuPictureButWorks) {
  TempDir dir;
  write_title_data(dir.path());
  std::filesystem::remove(dir / "gazo/巨大.png");
  int last = 0;
  const std::string script = taps({"Z", "Right", "Z", "Right", "Z", "Z", "Z"}, 3, &last);
  const ReplayResult r =
      run_replay(dir.path(), {"--frames", "90", "--shot", shot_arg(dir, 2), "--shot", shot_arg(dir, 8)}, script);
  // Left character position 1 is character 2; the right one position 0,
  // character 1; two wins.
  expect_title_then_duel(r, last, Duel{3, 2, 1, 2, 0, 0});
  EXPECT_TRUE(r.of("print").empty());
  // In the left character menu the scenery shows where the picture would be.
  EXPECT_EQ(pixel(shot_file(dir, 8), kMenuX, kMenuY), pixel(shot_file(dir, 2), kMenuX, kMenuY));
  EXPECT_FALSE(near(pixel(shot_file(dir, 8), kMenuX, kMenuY), frame_colour(15)));
}

// ---- Back to the title --------------------------------------------------------------

// A whole game: both hidden inputs, course 0 lost to the computer, the result
// screen, and the title screen again. The second title screen is built anew:
// the scores are cleared, the characters and both flags kept, the extended
// roster offered from the start without a sound, and up counts nothing.
TEST(TitleReplay, ReturningToTheTitleKeepsTheFlagsAndCountsAfresh) {
  TempDir dir;
  write_data_set(dir.path(), {{"title", stage({"title"})},
                              {"main", stage({"kyara1", "kyara2", "sinpan", "fre", "katimake"})},
                              {"result", stage({"rset"})}});
  int last = 0;
  std::string script = taps(repeat("Up", 12), 3, &last);                              // 3 to 25
  script += "27 Left down\n" + taps(repeat("Right", 5), 29, &last) + "38 Left up\n";  // 29 to 37
  script += taps({"Z", "Z", "Z"}, 40, &last);                                         // course 0, decided in 44
  // Nothing is pressed in the duel: the computer strikes and the game ends.
  script += "scene:result+10 Z tap\n";
  script += "scene:title+2 Up tap\n";
  for (int i = 0; i < 11; ++i) script += "+2 Up tap\n";
  script += "+2 Z tap\n+2 Right tap\n+2 Z tap\n";
  for (int i = 0; i < 9; ++i) script += "+2 Right tap\n";
  script += "+2 Z tap\n+2 Z tap\n+2 Right tap\n+2 Z tap\n";
  const ReplayResult r = run_replay(dir.path(), {"--frames", "3000", "--random", "0"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;

  std::vector<std::string> names;
  for (const Json& e : r.of("scene")) names.push_back(e["name"].string);
  ASSERT_EQ(names, (std::vector<std::string>{"title", "main", "result", "title", "main"}));
  const auto scenes = r.of("scene");
  EXPECT_EQ(scenes[1]["frame"].integer(), 44 + kDecideToScene);
  expect_duel(scenes[1], Duel{0, 0, 3, 1, 1, 1});
  // The second title screen has cleared the scores and kept the rest.
  const Json& again = scenes[3]["duel"];
  EXPECT_EQ(again["game_mode"].integer(), 0);
  EXPECT_EQ(again["wins_needed"].integer(), 0);
  EXPECT_EQ(again["wins_right"].integer(), 0);
  EXPECT_EQ(again["stage"].integer(), 0);
  EXPECT_EQ(again["chara_left"].integer(), 0);
  EXPECT_EQ(again["chara_right"].integer(), 3);
  EXPECT_EQ(again["hidden_mode"].integer(), 1);
  EXPECT_EQ(again["roster_unlocked"].integer(), 1);
  // Position 9 on the left (character 9), position 0 on the right
  // (character 1), three wins.
  expect_duel(scenes[4], Duel{3, 9, 1, 3, 1, 1});

  // Each hidden input sounded once, on the first title screen.
  std::vector<std::string> hidden;
  for (const std::string& c : cues(r)) {
    if (c.find("nbaku") != std::string::npos || c.find("nato") != std::string::npos) hidden.push_back(c);
  }
  EXPECT_EQ(hidden, (std::vector<std::string>{"25:./oto/se/nbaku.wav", "37:./oto/se/nato.wav"}));
  // The music started by each title scene, stopped by each decide.
  std::vector<long long> music, stops;
  for (const Json& e : r.of("sound")) {
    if (e["file"].string == "./oto/moruna.wav") music.push_back(e["frame"].integer());
  }
  for (const Json& e : r.of("stop")) stops.push_back(e["frame"].integer());
  EXPECT_EQ(music, (std::vector<long long>{1, scenes[3]["frame"].integer()}));
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0], 44);
  EXPECT_EQ(stops[1] + kDecideToScene, scenes[4]["frame"].integer());
  EXPECT_TRUE(r.of("print").empty());
}

}  // namespace
}  // namespace kz::test
