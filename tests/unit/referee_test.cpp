// The referee's round on the fake kit, frame by frame: the duel scene is
// started from a stage file, keys are pressed in chosen frames, and the
// sounds, poses, scores and scene changes are checked in the frames they
// must happen in. Frame 1 is the referee's first update; with the fake's
// random value 0 the wait is 180 frames, so the signal comes in frame 330.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "duel/displays.h"
#include "duel/duel_state.h"
#include "duel/hefect.h"
#include "duel/kyara.h"
#include "duel/pose_table.h"
#include "duel/sinpan.h"
#include "engine/fade.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "input/buttons.h"
#include "kit/kit.h"
#include "resources/resources.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

constexpr int kSignal = 330;  // 150 frames of intro, then the 180-frame wait

// A 16 x 12 stage with the given names at the given cells, '0' elsewhere.
std::string stage(const std::vector<std::pair<int, std::string>>& cells) {
  std::string s;
  for (int i = 0; i < 16 * 12; ++i) {
    auto it = std::find_if(cells.begin(), cells.end(), [i](const auto& c) { return c.first == i; });
    s += it == cells.end() ? "0" : it->second;
    s += i % 16 == 15 ? "\n" : ",";
  }
  return s;
}

struct Cue {
  int frame;
  int index;
  bool operator==(const Cue&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cue& c) { return os << "cue " << c.index << " in frame " << c.frame; }

struct SceneStart {
  int frame;
  int scene;
  bool operator==(const SceneStart&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SceneStart& s) {
  return os << "scene " << s.scene << " in frame " << s.frame;
}

int g_frame = 0;
std::vector<SceneStart> g_scene_starts;
void note_scene_start() { g_scene_starts.push_back({g_frame, g_scene}); }

class RefereeTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Duellists on row 7, the referee above them, the displays at the bottom.
    kit().files["./csv/main.csv"] = stage({{7 * 16 + 2, "kyara1"},
                                           {7 * 16 + 13, "kyara2"},
                                           {4 * 16 + 8, "sinpan"},
                                           {11 * 16 + 0, "fre"},
                                           {11 * 16 + 1, "katimake"}});
    kit().files["./csv/result.csv"] = stage({{5 * 16 + 8, "rset"}});
    g_scene_starts.clear();
    g_on_scene_start = note_scene_start;
  }

  // Sets the match up as the title screen would and starts the duel scene;
  // the next step is frame 1.
  void start_match(int mode, int left, int right, int wins_needed, int stage_ = 0) {
    g_game_mode = mode;
    g_chara_left = left;
    g_chara_right = right;
    g_wins_needed = wins_needed;
    g_stage = stage_;
    g_scene = kSceneMain;
    g_run_state = kRunStart;
    g_frame = -1;
    advance();  // the scene's start: frame 0
    g_scene_starts.clear();
  }

  static void clear_objects() { destroy_all_objects(&g_map, &g_haikei); }

  void advance() {
    const size_t before = kit().calls.size();
    ++g_frame;
    step();
    for (size_t i = before; i < kit().calls.size(); ++i) {
      const auto& call = kit().calls[i];
      if (call.op != "play_sound") continue;
      for (int s = 0; s < kSoundEntries; ++s) {
        if (g_sound_table[s] == call.args[0]) cues.push_back({g_frame, s});
      }
    }
  }

  // Runs until frame `f` has been played.
  void run_to(int f) {
    while (g_frame < f) advance();
  }

  // Keys down in the sample of frame `f`, up again in the next.
  void press_at(int f, std::initializer_list<int> keys) {
    run_to(f - 1);
    for (int k : keys) hold_key(k);
    advance();
    for (int k : keys) hold_key(k, false);
  }

  // Plays the current round until the next scene has started; frames and
  // cues then count from that start, frame 0.
  void run_to_next_scene() {
    const size_t seen = g_scene_starts.size();
    size_t mark = cues.size();
    for (int guard = 0; guard < 2000 && g_scene_starts.size() == seen; ++guard) {
      mark = cues.size();
      advance();
    }
    ASSERT_GT(g_scene_starts.size(), seen) << "no scene change";
    std::vector<Cue> at_start(cues.begin() + static_cast<std::ptrdiff_t>(mark), cues.end());
    for (Cue& c : at_start) c.frame = 0;
    cues = at_start;
    g_frame = 0;
  }

  template <typename T>
  static T* find(const char* type_name) {
    for (C_obj* obj : g_objects) {
      if (obj->name == type_name && obj->active()) return dynamic_cast<T*>(obj);
    }
    return nullptr;
  }
  static int count_active(const char* type_name) {
    return static_cast<int>(std::count_if(g_objects.begin(), g_objects.end(),
                                          [type_name](const C_obj* o) { return o->name == type_name && o->active(); }));
  }
  C_sinpan* referee() { return find<C_sinpan>("sinpan"); }
  std::vector<const C_feedout*> fades() {
    std::vector<const C_feedout*> out;
    for (const C_obj* obj : g_objects) {
      if (const auto* f = dynamic_cast<const C_feedout*>(obj)) out.push_back(f);
    }
    return out;
  }

  std::vector<Cue> cues;
};

// The round's opening is the same whatever follows.
TEST_F(RefereeTest, IntroPlaysTheDrumAndShowsBannersFor89Frames) {
  start_match(0, 0, 3, 1);
  ASSERT_NE(referee(), nullptr);
  EXPECT_EQ(referee()->wait_frames, 180);
  EXPECT_EQ(referee()->draw_key, 50);
  EXPECT_EQ(referee()->update_key, 50);
  run_to(59);
  EXPECT_TRUE(cues.empty());
  EXPECT_EQ(count_active("hefect"), 0);
  run_to(60);
  EXPECT_EQ(cues, (std::vector<Cue>{{60, kSeDrum}}));
  std::vector<std::pair<int, std::int32_t>> shown;
  for (const C_obj* obj : g_objects) {
    if (const auto* e = dynamic_cast<const C_hefect*>(obj)) shown.emplace_back(e->kind, e->graph);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::int32_t>>{
                       {1, g_big_frames[0]}, {2, g_big_frames[3]}, {3, g_big_frames[63]}}));
  run_to(148);
  EXPECT_EQ(count_active("hefect"), 3);
  run_to(149);
  EXPECT_EQ(count_active("hefect"), 0);
  EXPECT_EQ(referee()->phase, 0);
  run_to(150);
  EXPECT_EQ(referee()->phase, 1);
  // The referee stands at screen (256, 144) with the default graphic.
  EXPECT_EQ(referee()->x, 256);
  EXPECT_EQ(referee()->y, 144);
  EXPECT_EQ(referee()->graph, default_graphic());
}

TEST_F(RefereeTest, WaitIsDrawnFromTheKitsRandomNumber) {
  kit().random_value = 240;
  start_match(0, 0, 3, 1);
  EXPECT_EQ(referee()->wait_frames, 420);
  run_to(150 + 419);
  EXPECT_EQ(referee()->phase, 1);
  run_to(150 + 420);
  EXPECT_EQ(referee()->phase, 2);
  EXPECT_EQ(cues.back(), (Cue{570, kSeSignal}));
}

TEST_F(RefereeTest, PlayerStrikingFirstWinsAndMeetsTheNextOpponent) {
  start_match(0, 0, 3, 1);
  run_to(kSignal);
  EXPECT_EQ(cues.back(), (Cue{kSignal, kSeSignal}));
  EXPECT_EQ(count_active("hefect"), 1) << "the signal mark";
  EXPECT_EQ(g_reaction_frames, 1);
  // Course 0's first opponent strikes at 70; the player presses at 69.
  press_at(kSignal + 69, {kKeyZ});
  const int strike = kSignal + 69;
  EXPECT_EQ(cues.back(), (Cue{strike, kSeStrike}));
  EXPECT_EQ(g_reaction_frames, 69);
  EXPECT_EQ(g_pose_left, kPoseStrike);
  EXPECT_EQ(g_pose_right, kPoseStruck);
  EXPECT_EQ(g_wins_left, 1);
  EXPECT_EQ(g_round_decided, 1);
  EXPECT_EQ(count_active("mfrash"), 1);
  // The signal mark is gone; the caption and the winner's banner are up.
  std::vector<std::pair<int, std::int32_t>> shown;
  for (const C_obj* obj : g_objects) {
    const auto* e = dynamic_cast<const C_hefect*>(obj);
    if (e != nullptr && e->active()) shown.emplace_back(e->kind, e->graph);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::int32_t>>{{5, g_big_frames[62]}, {6, g_big_frames[0]}}));
  // The duellists show the poses from the next frame.
  const auto* left = find<C_kyara1>("kyara1");
  EXPECT_EQ(left->graph, pose_table[0][3].pose_image[0][0]);
  run_to(strike + 1);
  EXPECT_EQ(left->graph, pose_table[0][3].pose_image[2][0]);
  EXPECT_EQ(left->x, 256 + 64);
  // Later presses change nothing.
  press_at(strike + 10, {kKeyZ});
  EXPECT_EQ(g_wins_left, 1);

  run_to(strike + 178);
  EXPECT_TRUE(fades().empty());
  run_to(strike + 179);
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneMain);
  EXPECT_EQ(fades()[0]->hold, 0);
  run_to(strike + 228);
  EXPECT_EQ(g_stage, 0);
  run_to(strike + 229);
  EXPECT_EQ(g_stage, 1);
  EXPECT_EQ(g_chara_right, 4);
  EXPECT_EQ(g_wins_left, 0);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts, (std::vector<SceneStart>{{strike + 233, kSceneMain}}));
  // The new round's duellists take the new matchup's draw keys.
  EXPECT_EQ(find<C_kyara2>("kyara2")->draw_key, pose_table[0][4].draw_rank[1] + 50);
  EXPECT_EQ(g_pose_left, 0);
  EXPECT_EQ(g_reaction_frames, 0);
}

TEST_F(RefereeTest, ComputerStrikesOnItsLadderCountAndEndsTheGame) {
  start_match(1, 1, 4, 1, 1);  // course 1, stage 1: character 4 after 25
  run_to(kSignal + 24);
  EXPECT_EQ(referee()->phase, 2);
  run_to(kSignal + 25);
  EXPECT_EQ(cues.back(), (Cue{kSignal + 25, kSeStrike}));
  EXPECT_EQ(g_pose_left, kPoseStruck);
  EXPECT_EQ(g_pose_right, kPoseStrike);
  EXPECT_EQ(g_wins_right, 1);
  EXPECT_EQ(g_reaction_frames, 25);
  run_to(kSignal + 25 + 179);
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneResult);
  EXPECT_EQ(fades()[0]->hold, 30);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts.back(), (SceneStart{kSignal + 25 + 263, kSceneResult}));
  EXPECT_EQ(g_stage, 1) << "a lost stage stays where it was";
  EXPECT_EQ(g_chara_right, 4);
  EXPECT_EQ(g_wins_left, 0);
}

TEST_F(RefereeTest, PressOnTheComputersCountIsAClashAndTheStageIsReplayed) {
  start_match(0, 0, 3, 1);
  g_fouls_left = 1;
  press_at(kSignal + 70, {kKeyZ});
  const int clash = kSignal + 70;
  EXPECT_EQ(cues.back(), (Cue{clash, kSeStrike}));
  EXPECT_EQ(g_pose_left, kPoseClash);
  EXPECT_EQ(g_pose_right, kPoseClash);
  EXPECT_EQ(g_wins_left + g_wins_right, 0);
  EXPECT_EQ(g_round_decided, 1);
  EXPECT_EQ(count_active("mfrash"), 1);
  EXPECT_EQ(referee()->phase, 99);
  EXPECT_EQ(referee()->graph, g_big_frames[44]);
  EXPECT_EQ(count_active("hefect"), 0) << "no caption, no banner, no signal mark";
  run_to(clash + 179);
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneMain);
  run_to(clash + 229);
  EXPECT_EQ(g_fouls_left, 1) << "a clash clears no fouls";
  run_to_next_scene();
  EXPECT_EQ(g_stage, 0);
  EXPECT_EQ(g_chara_right, 3);
}

// When a press during the round is a false start.
TEST_F(RefereeTest, PressesBeforeTheSignalAreFalseStartsFromTheWaitOn) {
  struct Case {
    int frame;
    bool false_start;
  };
  for (const Case c : {Case{1, false}, Case{60, false}, Case{149, false}, Case{150, true}, Case{200, true},
                       Case{kSignal - 1, true}, Case{kSignal, true}}) {
    SCOPED_TRACE("press in frame " + std::to_string(c.frame));
    clear_objects();
    reset_duel_state();
    cues.clear();
    start_match(0, 0, 3, 1);
    press_at(c.frame, {kKeyZ});
    if (c.false_start) {
      EXPECT_EQ(cues.back(), (Cue{c.frame, kSeFalseStart}));
      EXPECT_EQ(g_fouls_left, 1);
      EXPECT_EQ(g_pose_left, kPoseFalseStart);
      EXPECT_EQ(referee()->phase, 99);
      EXPECT_EQ(referee()->graph, g_big_frames[44]);
    } else {
      run_to(kSignal);
      EXPECT_EQ(g_fouls_left, 0);
      EXPECT_EQ(cues.back(), (Cue{kSignal, kSeSignal}));
    }
  }
}

TEST_F(RefereeTest, KeyHeldSinceBeforeTheSignalNeverStrikes) {
  start_match(0, 0, 3, 1);
  run_to(100);
  hold_key(kKeyZ);  // down during the intro, held through the signal
  run_to(kSignal + 70);
  EXPECT_EQ(g_fouls_left, 0);
  EXPECT_EQ(g_pose_left, kPoseStruck);
  EXPECT_EQ(g_wins_right, 1);
}

TEST_F(RefereeTest, FalseStartReplaysThenAWinClearsTheFoul) {
  start_match(0, 0, 3, 1);
  press_at(200, {kKeyZ});
  EXPECT_EQ(cues, (std::vector<Cue>{{60, kSeDrum}, {200, kSeFalseStart}}));
  // The culprit changes its picture, not its place; the other keeps ready.
  run_to(201);
  const auto* left = find<C_kyara1>("kyara1");
  const auto* right = find<C_kyara2>("kyara2");
  EXPECT_EQ(left->graph, pose_table[0][3].pose_image[1][0]);
  EXPECT_EQ(left->x, 2 * 32 + 16);
  EXPECT_EQ(left->y, 248);
  EXPECT_EQ(right->graph, pose_table[0][3].pose_image[0][1]);
  run_to(200 + 179);
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneMain);
  run_to_next_scene();
  EXPECT_EQ(g_fouls_left, 1) << "the foul survives the replay";
  EXPECT_EQ(g_stage, 0);

  press_at(kSignal + 10, {kKeyZ});
  EXPECT_EQ(g_wins_left, 1);
  run_to(kSignal + 10 + 228);
  EXPECT_EQ(g_fouls_left, 1);
  run_to(kSignal + 10 + 229);
  EXPECT_EQ(g_fouls_left, 0);
  EXPECT_EQ(g_stage, 1);
}

TEST_F(RefereeTest, SecondFalseStartLosesTheGameOnce) {
  start_match(0, 0, 3, 1);
  g_fouls_left = 1;
  press_at(200, {kKeyZ});
  EXPECT_EQ(cues.back(), (Cue{200, kSeFalseStart}));
  EXPECT_EQ(g_fouls_left, 2);
  EXPECT_EQ(referee()->graph, g_big_frames[24]);
  EXPECT_EQ(g_wins_right, 1);
  run_to(200 + 100);
  EXPECT_EQ(g_wins_right, 1) << "counted once, not once a frame";
  EXPECT_EQ(referee()->graph, g_big_frames[24]);
  run_to(200 + 179);
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneResult);
  EXPECT_EQ(fades()[0]->hold, 30);
  run_to(200 + 228);
  EXPECT_EQ(g_fouls_left, 2);
  run_to(200 + 229);
  EXPECT_EQ(g_fouls_left, 0);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts.back().scene, kSceneResult);
  EXPECT_EQ(g_scene_starts.back().frame, 200 + 263);
}

TEST_F(RefereeTest, ClearingTheLastStageKeepsTheWinForTheResult) {
  start_match(2, 2, 8, 1, 5);  // course 2, stage 5: character 8 after 12
  press_at(kSignal + 11, {kKeyZ});
  const int strike = kSignal + 11;
  EXPECT_EQ(g_wins_left, 1);
  run_to(strike + 179);
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneResult);
  run_to(strike + 229);
  EXPECT_EQ(g_stage, 6);
  EXPECT_EQ(g_wins_left, 1);
  EXPECT_EQ(g_chara_right, 8);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts.back().scene, kSceneResult);
  // The result screen cheers for the cleared course.
  EXPECT_EQ(cues, (std::vector<Cue>{{0, kSeCheer}}));
}

// A referee that a stage file puts on the result screen after a cleared
// course plays a round past the ladder's end. Its opponent is the last one
// again, and whatever happens the game goes back to the result screen with
// the stage left at 6: never into a duel beyond the course.
TEST_F(RefereeTest, RoundsPastTheLaddersEndLeadBackToTheResultScreen) {
  struct Case {
    const char* what;
    int course;
    int press_frame;  // 0: no press
    int result_fade_frame;
    int wins_left, wins_right;
  };
  const Case cases[] = {
      // The last opponents strike after 20, 14 and 12 frames; the player's
      // win from the cleared course still counts, so the round reads as won.
      {"computer strikes, course 0", 0, 0, kSignal + 20 + 179, 1, 1},
      {"computer strikes, course 2", 2, 0, kSignal + 12 + 179, 1, 1},
      {"player strikes first", 1, kSignal + 5, kSignal + 5 + 179, 2, 0},
      {"clash", 2, kSignal + 12, kSignal + 12 + 179, 1, 0},
      {"false start", 2, 200, 200 + 179, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_match(c.course, c.course, 8, 1, 6);
    g_wins_left = 1;
    g_wins_right = 0;
    if (c.press_frame > 0) press_at(c.press_frame, {kKeyZ});
    run_to(c.result_fade_frame);
    ASSERT_EQ(fades().size(), 1u);
    EXPECT_EQ(fades()[0]->target, kSceneResult);
    run_to(c.result_fade_frame + 60);
    EXPECT_EQ(g_stage, 6);
    EXPECT_EQ(g_chara_right, 8);
    EXPECT_EQ(g_wins_left, c.wins_left);
    EXPECT_EQ(g_wins_right, c.wins_right);
    run_to_next_scene();
    EXPECT_EQ(g_scene_starts.back().scene, kSceneResult);
    clear_objects();
    cues.clear();
  }
}

TEST_F(RefereeTest, FlashIsDrawnInTheStrikeFrameAndFourMore) {
  start_match(0, 0, 3, 1);
  const int strike = kSignal + 5;
  run_to(strike - 1);
  std::vector<int> white;
  for (int f = strike; f <= strike + 6; ++f) {
    const size_t before = kit().calls.size();
    if (f == strike) {
      press_at(f, {kKeyZ});
    } else {
      advance();
    }
    int n = 0;
    for (size_t i = before; i < kit().calls.size(); ++i) {
      const auto& c = kit().calls[i];
      n += c.op == "fill_rect" && c.args[0] == -1 && c.args[4] == kit::pack_colour(255, 255, 255);
    }
    white.push_back(n);
  }
  EXPECT_EQ(white, (std::vector<int>{1, 1, 1, 1, 1, 0, 0}));
}

// A first-to-two match: a win, a single foul, a double false start (nobody's
// foul), then the second foul of the same side hands the match over.
TEST_F(RefereeTest, TwoPlayerMatchRunsToTheWinsNeeded) {
  start_match(3, 1, 2, 2);
  press_at(kSignal + 3, {kKeyM});
  EXPECT_EQ(g_wins_right, 1);
  EXPECT_EQ(g_pose_right, kPoseStrike);
  EXPECT_EQ(cues.back(), (Cue{kSignal + 3, kSeStrike}));
  run_to(kSignal + 3 + 179);
  EXPECT_EQ(fades().back()->target, kSceneMain);
  run_to_next_scene();

  press_at(170, {kKeyM});
  EXPECT_EQ(g_fouls_right, 1);
  EXPECT_EQ(g_pose_right, kPoseFalseStart);
  EXPECT_EQ(g_pose_left, kPoseReady);
  run_to_next_scene();

  press_at(170, {kKeyZ, kKeyM});
  EXPECT_EQ(g_pose_left, kPoseFalseStart);
  EXPECT_EQ(g_pose_right, kPoseFalseStart);
  EXPECT_EQ(g_fouls_left, 0);
  EXPECT_EQ(g_fouls_right, 1);
  EXPECT_EQ(referee()->graph, g_big_frames[44]);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts.back().scene, kSceneMain);

  press_at(170, {kKeyM});
  EXPECT_EQ(g_fouls_right, 2);
  EXPECT_EQ(g_wins_left, 1);
  EXPECT_EQ(g_wins_right, 1);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts.back().scene, kSceneMain) << "one win each, two needed";
  EXPECT_EQ(g_fouls_right, 0);

  press_at(kSignal + 40, {kKeyZ});
  EXPECT_EQ(g_wins_left, 2);
  EXPECT_EQ(g_reaction_frames, 40);
  run_to(kSignal + 40 + 179);
  EXPECT_EQ(fades().back()->target, kSceneResult);
  EXPECT_EQ(fades().back()->hold, 30);
  run_to_next_scene();
  EXPECT_EQ(g_scene_starts.back().scene, kSceneResult);
  EXPECT_EQ(cues, (std::vector<Cue>{{0, kSeCheer}}));
  EXPECT_EQ(g_stage, 0) << "two players never move the ladder";
}

TEST_F(RefereeTest, TwoPlayerMatchWonByTheOthersSecondFoul) {
  start_match(3, 5, 6, 1);
  g_fouls_left = 1;
  press_at(160, {kKeyZ});
  EXPECT_EQ(g_wins_right, 1);
  run_to(160 + 179);
  EXPECT_EQ(fades().back()->target, kSceneResult);
}

TEST_F(RefereeTest, TwoPlayerCounterStopsAt99AndWaits) {
  start_match(3, 0, 0, 2);
  run_to(kSignal + 200);
  EXPECT_EQ(g_reaction_frames, 99);
  EXPECT_EQ(referee()->phase, 2);
  EXPECT_TRUE(fades().empty());
  press_at(kSignal + 201, {kKeyZ, kKeyM});
  EXPECT_EQ(g_pose_left, kPoseClash);
  EXPECT_EQ(g_reaction_frames, 99);
}

TEST_F(RefereeTest, ZAndMCountOnlyForTheirSides) {
  // M means nothing in a course; Z and M in the same frame are a clash in
  // a two-player round.
  start_match(0, 0, 3, 1);
  press_at(200, {kKeyM});
  press_at(kSignal + 5, {kKeyM});
  EXPECT_EQ(g_fouls_right + g_wins_right + g_wins_left, 0);
  EXPECT_EQ(referee()->phase, 2);

  clear_objects();
  start_match(3, 0, 3, 2);
  press_at(kSignal + 5, {kKeyZ, kKeyM});
  EXPECT_EQ(g_pose_left, kPoseClash);
  EXPECT_EQ(g_pose_right, kPoseClash);
  EXPECT_EQ(g_wins_left + g_wins_right, 0);
}

TEST_F(RefereeTest, HiddenModeComputerWaitsFor99AndVIsEveryonesKey) {
  g_hidden_mode = 1;
  start_match(0, 0, 3, 1);
  run_to(kSignal + 98);
  EXPECT_EQ(referee()->phase, 2);
  run_to(kSignal + 99);
  EXPECT_EQ(g_pose_right, kPoseStrike);
  EXPECT_EQ(g_reaction_frames, 99);

  // V after the signal strikes for both sides: a clash.
  clear_objects();
  reset_round_state();
  g_wins_right = 0;
  start_match(0, 0, 3, 1);
  press_at(kSignal + 5, {kKeyV});
  EXPECT_EQ(g_pose_left, kPoseClash);
  EXPECT_EQ(g_pose_right, kPoseClash);

  // V before the signal: the player's false start in a course.
  clear_objects();
  start_match(0, 0, 3, 1);
  press_at(200, {kKeyV});
  EXPECT_EQ(g_fouls_left, 1);
  EXPECT_EQ(g_pose_right, kPoseReady);

  // ... and both sides' in a two-player round, so nobody's foul.
  clear_objects();
  g_fouls_left = 0;
  start_match(3, 0, 3, 2);
  press_at(200, {kKeyV});
  EXPECT_EQ(g_pose_left, kPoseFalseStart);
  EXPECT_EQ(g_pose_right, kPoseFalseStart);
  EXPECT_EQ(g_fouls_left + g_fouls_right, 0);
}

TEST_F(RefereeTest, WithoutHiddenModeVDoesNothing) {
  start_match(0, 0, 3, 1);
  press_at(200, {kKeyV});
  press_at(kSignal + 5, {kKeyV});
  EXPECT_EQ(g_fouls_left, 0);
  EXPECT_EQ(referee()->phase, 2);
}

// Every key in every frame of a whole course round: the referee reads only
// its keys and the round still ends, on the result screen or the next round.
TEST_F(RefereeTest, MashingEveryKeyEndsTheRoundCleanly) {
  g_hidden_mode = 1;
  for (int mode : {0, 3}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    clear_objects();
    g_fouls_left = g_fouls_right = g_wins_left = g_wins_right = 0;
    g_scene_starts.clear();
    start_match(mode, 0, 3, 1);
    for (int guard = 0; guard < 3000 && g_scene_starts.empty(); ++guard) {
      for (int k = 2; k < 256; ++k) hold_key(k, (guard + k) % 2 == 0);
      advance();
    }
    for (int k = 0; k < 256; ++k) hold_key(k, false);
    ASSERT_FALSE(g_scene_starts.empty());
  }
}

}  // namespace
}  // namespace kz::test
