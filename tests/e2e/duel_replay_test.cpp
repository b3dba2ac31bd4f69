// Whole games through kazanami-replay: the title's menus into a course or a
// two-player match, every round of the duel, the result screen, the staff
// roll and back to the title. The wait before the signal is fixed with
// --random, so every sound and every scene start has a known frame; the
// trace's "scene" events carry the duel state the next round starts from.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/replay_run.h"

namespace kz::test {
namespace {

const std::string kDrum = "./oto/se/SE_ドドン.wav";
const std::string kSignal = "./oto/se/SE_雷.wav";
const std::string kStrike = "./oto/se/SE_打.wav";
const std::string kFoul = "./oto/se/tosin.wav";
const std::string kCheer = "./oto/se/SE_Kansei.wav";

constexpr long long kIntro = 150;
// A decisive strike in frame T of a round starts the next round in T + 233
// (fade created at T + 179, 52 updates, a clear frame, then the start) and
// the result screen in T + 263 (the fade holds black 30 more frames).
constexpr long long kToNextRound = 233;
constexpr long long kToResult = 263;
// A press of decide in frame P on the result or staff screen starts the
// next scene in P + 54.
constexpr long long kToNextScreen = 54;

// A 16 x 12 stage: the named cells where given, empty tiles elsewhere.
std::string stage(const std::map<int, std::string>& cells) {
  std::string s;
  for (int i = 0; i < 16 * 12; ++i) {
    const auto it = cells.find(i);
    s += it == cells.end() ? "0" : it->second;
    s += i % 16 == 15 ? "\n" : ",";
  }
  return s;
}

int cell(int row, int column) { return row * 16 + column; }

void write_game(const std::string& dir) {
  write_data_set(dir, {{"title", stage({{cell(9, 8), "title"}})},
                       {"main", stage({{cell(7, 2), "kyara1"},
                                       {cell(7, 13), "kyara2"},
                                       {cell(4, 8), "sinpan"},
                                       {cell(6, 5), "gotan"},
                                       {cell(11, 0), "fre"},
                                       {cell(11, 1), "katimake"}})},
                       {"result", stage({{cell(5, 8), "rset"}})},
                       {"staff", stage({{cell(5, 8), "staff"}})}});
}

// The title's menus: decide opens the first menu, decide again picks one
// player, right moves along the courses, decide starts the course.
std::string choose_course(int course) {
  std::string s = "scene:title+1 Z tap\n+2 Z tap\n";
  for (int i = 0; i < course; ++i) s += "+2 Right tap\n";
  return s + "+2 Z tap\n";
}

// Two players: the second item of the first menu, then each side's
// character by its place in the roster, then the match length (2 to 4).
std::string choose_two_players(int left_place, int right_place, int wins) {
  std::string s = "scene:title+1 Z tap\n+2 Right tap\n+2 Z tap\n";
  for (int i = 0; i < left_place; ++i) s += "+2 Right tap\n";
  s += "+2 Z tap\n";
  for (int i = 0; i < right_place; ++i) s += "+2 Right tap\n";
  s += "+2 Z tap\n";
  for (int i = 2; i < wins; ++i) s += "+2 Right tap\n";
  return s + "+2 Z tap\n";
}

struct Sound {
  long long frame;
  std::string file;
  bool operator==(const Sound&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sound& s) { return os << s.file << " in frame " << s.frame; }

// One scene as the trace tells it: where it started, the duel state then,
// and the sounds started from its start until the next scene's start.
struct SceneRun {
  long long frame;
  std::string name;
  Json duel;
  std::vector<Sound> sounds;
};

// A scene's start frame runs nothing but the start, so every sound of that
// frame belongs to the new scene, also those its objects play while the
// stage is being read, before the "scene" event is written.
std::vector<SceneRun> scenes_of(const ReplayResult& r) {
  std::vector<SceneRun> out;
  for (const Json& e : r.of("scene")) out.push_back({e["frame"].integer(), e["name"].string, e["duel"], {}});
  for (const Json& e : r.of("sound")) {
    const long long frame = e["frame"].integer();
    SceneRun* owner = nullptr;
    for (SceneRun& s : out) {
      if (s.frame <= frame) owner = &s;
    }
    if (owner != nullptr) owner->sounds.push_back({frame, e["file"].string});
  }
  return out;
}

std::vector<std::string> names(const std::vector<SceneRun>& scenes) {
  std::vector<std::string> out;
  out.reserve(scenes.size());
  for (const SceneRun& s : scenes) out.push_back(s.name);
  return out;
}

// Checks the listed duel-state values of a scene event.
void expect_duel(const SceneRun& scene, const std::map<std::string, int>& want) {
  for (const auto& [field, value] : want) {
    EXPECT_EQ(scene.duel[field].integer(), value)
        << field << " at the start of " << scene.name << " in frame " << scene.frame;
  }
}

// A round's start state: poses ready, counter and decided flag cleared.
std::map<std::string, int> round_start(std::map<std::string, int> want) {
  want["pose_left"] = 0;
  want["pose_right"] = 0;
  want["reaction_frames"] = 0;
  want["round_decided"] = 0;
  return want;
}

long long exit_frame(const ReplayResult& r) {
  return r.events.empty() || r.events.back()["event"].string != "exit" ? -1 : r.events.back()["frame"].integer();
}

struct CourseCase {
  int course;
  int random;    // the wait is 180 + this
  int reaction;  // the player's press, frames after the signal: quicker
                 // than the course's quickest opponent
};

class CourseWon : public ::testing::TestWithParam<CourseCase> {};

// The player beats all six opponents of a course: six rounds, the result
// screen with its cheer, the staff roll after course 2, back to the title.
TEST_P(CourseWon, SixRoundsToTheResultAndBackToTheTitle) {
  const CourseCase c = GetParam();
  const long long signal = kIntro + 180 + c.random;
  TempDir dir;
  write_game(dir.path());
  std::string script = choose_course(c.course);
  for (int round = 0; round < 6; ++round) script += "sound:SE_雷+" + std::to_string(c.reaction) + " Z tap\n";
  script += "scene:result+10 Z tap\n";
  if (c.course == 2) script += "scene:staff+10 Z tap\n";
  script += "scene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", std::to_string(c.random), "--frames", "9000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;

  const auto scenes = scenes_of(r);
  std::vector<std::string> order = {"title", "main", "main", "main", "main", "main", "main", "result"};
  if (c.course == 2) order.push_back("staff");
  order.push_back("title");
  ASSERT_EQ(names(scenes), order);

  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const SceneRun& s = scenes[1 + round];
    expect_duel(s, round_start({{"game_mode", c.course},
                                {"chara_left", c.course},
                                {"chara_right", 3 + round},
                                {"stage", round},
                                {"wins_needed", 1},
                                {"wins_left", 0},
                                {"wins_right", 0},
                                {"fouls_left", 0},
                                {"fouls_right", 0}}));
    const long long strike = s.frame + signal + c.reaction;
    EXPECT_EQ(s.sounds, (std::vector<Sound>{{s.frame + 60, kDrum}, {s.frame + signal, kSignal}, {strike, kStrike}}));
    const long long next = scenes[2 + round].frame;
    EXPECT_EQ(next, strike + (round < 5 ? kToNextRound : kToResult));
  }

  const SceneRun& result = scenes[7];
  expect_duel(result, {{"game_mode", c.course},
                       {"stage", 6},
                       {"wins_left", 1},
                       {"wins_right", 0},
                       {"chara_right", 8},
                       {"reaction_frames", 0}});
  EXPECT_EQ(result.sounds, (std::vector<Sound>{{result.frame, kCheer}}));
  const SceneRun& after = scenes[8];
  EXPECT_EQ(after.frame, result.frame + 10 + kToNextScreen);
  if (c.course == 2) {
    EXPECT_EQ(after.name, "staff");
    EXPECT_EQ(after.sounds, (std::vector<Sound>{{after.frame, kCheer}}));
    expect_duel(after, {{"stage", 6}, {"game_mode", 2}});
    EXPECT_EQ(scenes[9].frame, after.frame + 10 + kToNextScreen);
  }
  // Back on the title the scores are cleared; the characters stay.
  expect_duel(scenes.back(), {{"game_mode", 0},
                              {"stage", 0},
                              {"wins_left", 0},
                              {"wins_needed", 0},
                              {"chara_left", c.course},
                              {"chara_right", 8}});
  EXPECT_EQ(exit_frame(r), scenes.back().frame + 5);
}

INSTANTIATE_TEST_SUITE_P(Courses, CourseWon,
                         ::testing::Values(CourseCase{0, 0, 19}, CourseCase{1, 240, 13}, CourseCase{2, 57, 11}),
                         [](const auto& param_info) { return "Course" + std::to_string(param_info.param.course); });

// The player waits too long on the second stage of course 0: the computer
// (character 4, 60 frames) strikes, and the game ends on the result screen
// without a cheer.
TEST(DuelReplay, LostGameEndsOnTheSilentResultScreen) {
  TempDir dir;
  write_game(dir.path());
  const std::string script =
      choose_course(0) + "sound:SE_雷+20 Z tap\nscene:result+10 Z tap\nscene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "100", "--frames", "4000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = scenes_of(r);
  ASSERT_EQ(names(scenes), (std::vector<std::string>{"title", "main", "main", "result", "title"}));
  const SceneRun& lost = scenes[2];
  expect_duel(lost, round_start({{"stage", 1}, {"chara_right", 4}, {"wins_left", 0}, {"wins_right", 0}}));
  const long long signal = lost.frame + kIntro + 280;
  EXPECT_EQ(lost.sounds, (std::vector<Sound>{{lost.frame + 60, kDrum}, {signal, kSignal}, {signal + 60, kStrike}}));
  const SceneRun& result = scenes[3];
  EXPECT_EQ(result.frame, signal + 60 + kToResult);
  expect_duel(result, {{"game_mode", 0}, {"stage", 1}, {"wins_left", 0}, {"wins_right", 1}, {"chara_right", 4}});
  EXPECT_TRUE(result.sounds.empty()) << "no cheer for a lost course";
  EXPECT_EQ(scenes[4].frame, result.frame + 10 + kToNextScreen);
}

// A first-to-three match between characters 7 and 4: wins for both sides, a
// false start, a clash, the same side's second false start handing a round
// over, and the deciding strike.
TEST(DuelReplay, TwoPlayerMatchRunsToTheAgreedWins) {
  TempDir dir;
  write_game(dir.path());
  const std::string script = choose_two_players(3, 2, 3) +
                             "sound:SE_雷+5 Z tap\n"            // left wins
                             "sound:SE_雷+7 M tap\n"            // right wins
                             "scene:main+200 M tap\n"           // right's first foul
                             "sound:SE_雷+9 Z tap\n+0 M tap\n"  // a clash
                             "scene:main+200 M tap\n"           // right's second foul: left's round
                             "sound:SE_雷+3 Z tap\n"            // left's third win
                             "scene:result+10 Z tap\n"
                             "scene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "6000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = scenes_of(r);
  ASSERT_EQ(names(scenes),
            (std::vector<std::string>{"title", "main", "main", "main", "main", "main", "main", "result", "title"}));

  struct Round {
    int wins_left, wins_right, fouls_right;
    std::vector<std::pair<long long, std::string>> sounds;  // frames from the round's start
    long long next;                                         // the next scene's start, likewise
  };
  const Round rounds[] = {
      {0, 0, 0, {{60, kDrum}, {330, kSignal}, {335, kStrike}}, 335 + kToNextRound},
      {1, 0, 0, {{60, kDrum}, {330, kSignal}, {337, kStrike}}, 337 + kToNextRound},
      {1, 1, 0, {{60, kDrum}, {200, kFoul}}, 200 + kToNextRound},
      {1, 1, 1, {{60, kDrum}, {330, kSignal}, {339, kStrike}}, 339 + kToNextRound},
      {1, 1, 1, {{60, kDrum}, {200, kFoul}}, 200 + kToNextRound},
      {2, 1, 0, {{60, kDrum}, {330, kSignal}, {333, kStrike}}, 333 + kToResult},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    const SceneRun& s = scenes[1 + i];
    expect_duel(s, round_start({{"game_mode", 3},
                                {"chara_left", 7},
                                {"chara_right", 4},
                                {"wins_needed", 3},
                                {"stage", 0},
                                {"wins_left", rounds[i].wins_left},
                                {"wins_right", rounds[i].wins_right},
                                {"fouls_left", 0},
                                {"fouls_right", rounds[i].fouls_right}}));
    std::vector<Sound> want;
    for (const auto& [at, file] : rounds[i].sounds) want.push_back({s.frame + at, file});
    EXPECT_EQ(s.sounds, want);
    EXPECT_EQ(scenes[2 + i].frame, s.frame + rounds[i].next);
  }
  const SceneRun& result = scenes[7];
  expect_duel(result, {{"game_mode", 3}, {"wins_left", 3}, {"wins_right", 1}, {"fouls_right", 0}});
  EXPECT_EQ(result.sounds, (std::vector<Sound>{{result.frame, kCheer}}));
  expect_duel(scenes[8], {{"game_mode", 0}, {"wins_left", 0}, {"wins_right", 0}, {"chara_left", 7}});
}

// Both players hold their keys from the intro through the signal: nobody
// false-starts and nobody strikes; the counter stops at 99 and the round
// waits until a fresh press.
TEST(DuelReplay, KeysHeldSinceBeforeTheSignalNeitherFoulNorStrike) {
  TempDir dir;
  write_game(dir.path());
  const std::string script = choose_two_players(0, 0, 2) +
                             "scene:main+100 Z down\n+0 M down\n"
                             "+500 Z up\n+0 M up\n"
                             "+5 M tap\n"
                             "scene:main+1 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "3000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = scenes_of(r);
  ASSERT_EQ(names(scenes), (std::vector<std::string>{"title", "main", "main"}));
  const SceneRun& s = scenes[1];
  EXPECT_EQ(s.sounds, (std::vector<Sound>{{s.frame + 60, kDrum}, {s.frame + 330, kSignal}, {s.frame + 605, kStrike}}));
  expect_duel(scenes[2], round_start({{"wins_left", 0}, {"wins_right", 1}, {"fouls_left", 0}, {"fouls_right", 0}}));
}

// Taps of `keys` every other frame, `times` times, the first `first` frames
// after the previous line.
std::string mash(const std::vector<std::string>& keys, int times, int first = 2) {
  std::string s;
  for (int i = 0; i < times; ++i) {
    s += "+" + std::to_string(i == 0 ? first : 2) + " " + keys[0] + " tap\n";
    for (size_t k = 1; k < keys.size(); ++k) s += "+0 " + keys[k] + " tap\n";
  }
  return s;
}

std::vector<std::string> every_key_but(const std::vector<std::string>& left_out) {
  std::vector<std::string> keys;
  auto add = [&](const std::string& k) {
    for (const std::string& o : left_out) {
      if (o == k) return;
    }
    keys.push_back(k);
  };
  for (char c = 'A'; c <= 'Z'; ++c) add(std::string(1, c));
  for (char c = '0'; c <= '9'; ++c) add(std::string(1, c));
  for (const char* k : {"Up", "Down", "Left", "Right", "Space", "Return", "LShift", "RShift"}) add(k);
  for (int i = 1; i <= 12; ++i) add("F" + std::to_string(i));
  for (int i = 0; i < 16; ++i) add("pad" + std::to_string(i));
  return keys;
}

// Every key but Escape hammered through a whole course: every other key
// during the intro and the wait, and from the frame after the signal the
// duel keys too, through the strike, the decided round and into the fade.
// The player strikes in the first frame after the signal every round.
TEST(DuelReplay, MashingEveryKeyInEveryPhaseStillClearsTheCourse) {
  TempDir dir;
  write_game(dir.path());
  const auto quiet = every_key_but({"Z", "M", "V"});
  const auto all = every_key_but({});
  std::string script = choose_course(1);
  for (int round = 0; round < 6; ++round) {
    script += "scene:main+1 Return tap\n" + mash(quiet, 164);  // frames 1 to 329
    script += mash(all, 116);                                  // frames 331 to 561
  }
  script += "scene:result+1 Return tap\n" + mash(all, 20) + "scene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "6000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = scenes_of(r);
  ASSERT_EQ(names(scenes),
            (std::vector<std::string>{"title", "main", "main", "main", "main", "main", "main", "result", "title"}));
  for (int round = 0; round < 6; ++round) {
    const SceneRun& s = scenes[1 + round];
    SCOPED_TRACE("round " + std::to_string(round + 1));
    expect_duel(s, round_start({{"stage", round}, {"fouls_left", 0}, {"wins_left", 0}, {"wins_right", 0}}));
    EXPECT_EQ(s.sounds,
              (std::vector<Sound>{{s.frame + 60, kDrum}, {s.frame + 330, kSignal}, {s.frame + 331, kStrike}}));
  }
  expect_duel(scenes[7], {{"stage", 6}, {"wins_left", 1}, {"game_mode", 1}});
  EXPECT_EQ(scenes[8].frame, scenes[7].frame + 3 + kToNextScreen) << "the first mashed decide leaves";
}

// The duel keys hammered before the signal: two false starts, and the
// second one ends the game.
TEST(DuelReplay, MashingTheDuelKeysBeforeTheSignalLosesByTwoFouls) {
  TempDir dir;
  write_game(dir.path());
  const std::vector<std::string> duel_keys = {"Z", "M", "V"};
  std::string script = choose_course(0);
  for (int round = 0; round < 2; ++round) script += "scene:main+1 Return tap\n" + mash(duel_keys, 110);
  script += "scene:result+10 Z tap\nscene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "3000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = scenes_of(r);
  ASSERT_EQ(names(scenes), (std::vector<std::string>{"title", "main", "main", "result", "title"}));
  // Presses come in the odd frames; the wait begins in frame 150.
  EXPECT_EQ(scenes[1].sounds, (std::vector<Sound>{{scenes[1].frame + 60, kDrum}, {scenes[1].frame + 151, kFoul}}));
  expect_duel(scenes[2], round_start({{"fouls_left", 1}, {"wins_right", 0}, {"stage", 0}}));
  EXPECT_EQ(scenes[2].frame, scenes[1].frame + 151 + kToNextRound);
  EXPECT_EQ(scenes[2].sounds, (std::vector<Sound>{{scenes[2].frame + 60, kDrum}, {scenes[2].frame + 151, kFoul}}));
  EXPECT_EQ(scenes[3].frame, scenes[2].frame + 151 + kToResult);
  expect_duel(scenes[3], {{"fouls_left", 0}, {"wins_right", 1}, {"wins_left", 0}, {"stage", 0}});
  EXPECT_TRUE(scenes[3].sounds.empty());
}

// Escape ends the program at once, in every phase of a lost game.
TEST(DuelReplay, EscapeEndsTheGameAtAnyMoment) {
  // Course 0 without a press: the computer strikes in round frame 400, the
  // fade to the result screen runs from 579 to 661.
  const char* moments[] = {"scene:title+3",  "scene:main+1",   "scene:main+60",  "scene:main+200", "scene:main+330",
                           "scene:main+400", "scene:main+500", "scene:main+600", "scene:result+1", "scene:result+30"};
  TempDir dir;
  write_game(dir.path());
  for (const std::string when : moments) {
    SCOPED_TRACE(when);
    const bool on_title = when.rfind("scene:title", 0) == 0;
    const std::string s = (on_title ? "" : choose_course(0)) + when + " Escape down\n";
    const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "3000"}, s);
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const auto scenes = scenes_of(r);
    ASSERT_FALSE(scenes.empty());
    const std::string anchor = when.substr(6, when.find('+') - 6);
    const long long offset = std::stoll(when.substr(when.find('+') + 1));
    EXPECT_EQ(scenes.back().name, anchor);
    EXPECT_EQ(exit_frame(r), scenes.back().frame + offset);
    EXPECT_LT(exit_frame(r), 3000);
  }
}

// Pictures and sounds that fail to load: the game plays on, silently where a
// sound is missing and with the same timing.
TEST(DuelReplay, MissingSheetsAndSoundsChangeNothingButWhatIsShownAndHeard) {
  TempDir dir;
  write_game(dir.path());
  for (const char* gone : {"gazo/巨大.png", "gazo/キャラ裏.png", "gazo/小物.png", "oto/se/SE_打.wav",
                           "oto/se/SE_ドドン.wav", "oto/se/SE_Kansei.wav"}) {
    ASSERT_EQ(std::remove((dir / gone).c_str()), 0) << gone;
  }
  const std::string script =
      choose_course(2) + "sound:SE_雷+5 Z tap\n" + "scene:result+10 Z tap\nscene:title+5 Escape down\n";
  const ReplayResult r = run_replay(dir.path(), {"--random", "0", "--frames", "4000"}, script);
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto scenes = scenes_of(r);
  ASSERT_EQ(names(scenes), (std::vector<std::string>{"title", "main", "main", "result", "title"}));
  EXPECT_EQ(scenes[1].sounds, (std::vector<Sound>{{scenes[1].frame + 330, kSignal}}));
  EXPECT_EQ(scenes[2].frame, scenes[1].frame + 335 + kToNextRound);
  // Course 2's second opponent strikes after 18 frames.
  EXPECT_EQ(scenes[2].sounds, (std::vector<Sound>{{scenes[2].frame + 330, kSignal}}));
  EXPECT_EQ(scenes[3].frame, scenes[2].frame + 348 + kToResult);
  expect_duel(scenes[3], {{"stage", 1}, {"wins_right", 1}});
  EXPECT_TRUE(r.of("print").empty());
}

}  // namespace
}  // namespace kz::test
