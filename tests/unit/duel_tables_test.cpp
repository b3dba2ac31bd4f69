// The opponent ladder (every course's six opponents and reaction times, and
// its [mode][stage] indexing) and the duel state's two resets: everything at
// start-up, the round values at every scene start.
#include <cstring>
#include <vector>

#include "duel/duel_state.h"
#include "duel/ladder.h"
#include "engine/scene.h"
#include "game/kazanami.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

class DuelTablesTest : public GameTest {};

struct LadderRow {
  int mode, stage, opponent, reaction_time;
};

// clang-format off
const LadderRow kLadder[] = {
  {0, 0, 3, 70}, {0, 1, 4, 60}, {0, 2, 5, 50}, {0, 3, 6, 40}, {0, 4, 7, 30}, {0, 5, 8, 20},
  {1, 0, 3, 30}, {1, 1, 4, 25}, {1, 2, 5, 20}, {1, 3, 6, 16}, {1, 4, 7, 15}, {1, 5, 8, 14},
  {2, 0, 3, 20}, {2, 1, 4, 18}, {2, 2, 5, 16}, {2, 3, 6, 15}, {2, 4, 7, 14}, {2, 5, 8, 12},
};
// clang-format on

TEST_F(DuelTablesTest, LadderHoldsEveryCoursesOpponentsAndReactionTimes) {
  ASSERT_EQ(std::size(kLadder), static_cast<size_t>(kCourses * kStages));
  for (const LadderRow& r : kLadder) {
    SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " stage " << r.stage);
    EXPECT_EQ(ladder[r.mode][r.stage].opponent, r.opponent);
    EXPECT_EQ(ladder[r.mode][r.stage].reaction_time, r.reaction_time);
    EXPECT_LT(ladder[r.mode][r.stage].reaction_time, 99) << "the counter stops at 99";
  }
}

TEST_F(DuelTablesTest, LadderIsLaidOutRowByRowAsModeTimesSixPlusStage) {
  const auto* flat = &ladder[0][0];
  for (const LadderRow& r : kLadder) {
    const LadderEntry& e = flat[r.mode * 6 + r.stage];
    EXPECT_EQ(e.opponent, r.opponent);
    EXPECT_EQ(e.reaction_time, r.reaction_time);
  }
  static_assert(sizeof(LadderEntry) == 8, "two int32 fields, opponent first");
  EXPECT_EQ(reinterpret_cast<const char*>(&flat[0].reaction_time) - reinterpret_cast<const char*>(&flat[0]), 4);
}

TEST_F(DuelTablesTest, BuildLadderFillsTheWholeTableAndCanBeRepeated) {
  std::memset(static_cast<void*>(ladder), 0, sizeof ladder);
  build_ladder();
  for (const LadderRow& r : kLadder) EXPECT_EQ(ladder[r.mode][r.stage].reaction_time, r.reaction_time);
  build_ladder();
  for (const LadderRow& r : kLadder) EXPECT_EQ(ladder[r.mode][r.stage].opponent, r.opponent);
}

TEST_F(DuelTablesTest, EveryCourseMeetsTheSameOpponentsEachQuickerThanTheLast) {
  for (int m = 0; m < kCourses; ++m) {
    for (int s = 1; s < kStages; ++s) {
      EXPECT_LT(ladder[m][s].reaction_time, ladder[m][s - 1].reaction_time) << m << "," << s;
      EXPECT_EQ(ladder[m][s].opponent, ladder[0][s].opponent);
    }
    // The course players 0 to 2 and character 9 meet no one in a course.
    for (int s = 0; s < kStages; ++s) {
      EXPECT_GE(ladder[m][s].opponent, 3);
      EXPECT_LE(ladder[m][s].opponent, 8);
    }
  }
}

// Every duel-state variable, by name, so that the tests can say which one
// a reset missed.
struct Var {
  const char* name;
  std::int32_t* value;
  bool round;  // reset at every scene start rather than at start-up
};
const std::vector<Var>& duel_vars() {
  static const std::vector<Var> vars = {
      {"game_mode", &g_game_mode, false},
      {"chara_left", &g_chara_left, false},
      {"chara_right", &g_chara_right, false},
      {"stage", &g_stage, false},
      {"wins_needed", &g_wins_needed, false},
      {"wins_left", &g_wins_left, false},
      {"wins_right", &g_wins_right, false},
      {"fouls_left", &g_fouls_left, false},
      {"fouls_right", &g_fouls_right, false},
      {"hidden_mode", &g_hidden_mode, false},
      {"roster_unlocked", &g_roster_unlocked, false},
      {"pose_left", &g_pose_left, true},
      {"pose_right", &g_pose_right, true},
      {"reaction_frames", &g_reaction_frames, true},
      {"round_decided", &g_round_decided, true},
  };
  return vars;
}

void set_all(std::int32_t base) {
  std::int32_t v = base;
  for (const Var& var : duel_vars()) *var.value = v++;
}

TEST_F(DuelTablesTest, AfterStartUpEveryVariableIsZero) {
  // The fixture ran the start-up sequence over whatever an earlier test left.
  for (const Var& var : duel_vars()) EXPECT_EQ(*var.value, 0) << var.name;
  set_all(1);
  startup_sequence();
  for (const Var& var : duel_vars()) {
    // The round values are left to the scene start.
    EXPECT_EQ(*var.value == 0, !var.round) << var.name;
  }
}

TEST_F(DuelTablesTest, ResetDuelStateClearsTheGameAndKeepsTheRound) {
  set_all(1);
  reset_duel_state();
  for (const Var& var : duel_vars()) EXPECT_EQ(*var.value == 0, !var.round) << var.name;
}

TEST_F(DuelTablesTest, ResetRoundStateClearsOnlyTheRound) {
  set_all(1);
  reset_round_state();
  for (const Var& var : duel_vars()) EXPECT_EQ(*var.value == 0, var.round) << var.name;
}

TEST_F(DuelTablesTest, EverySceneStartResetsTheRoundValues) {
  kit().files["./csv/main.csv"] = "1";
  for (int scene : {kSceneMain, kSceneResult, kSceneMain}) {
    SCOPED_TRACE(scene);
    set_all(1);
    g_scene = scene;
    g_run_state = kRunStart;
    step();
    for (const Var& var : duel_vars()) EXPECT_EQ(*var.value == 0, var.round) << var.name;
    g_run_state = kRunClear;
    step();
  }
}

}  // namespace
}  // namespace kz::test
