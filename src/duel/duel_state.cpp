#include "duel/duel_state.h"

#include "engine/world.h"

namespace kz {

// The duel's names for its variables in the world, bound at compile time as
// the engine's are (engine/world.cpp).
constinit std::int32_t& g_game_mode = g_world.game_mode;
constinit std::int32_t& g_chara_left = g_world.chara_left;
constinit std::int32_t& g_chara_right = g_world.chara_right;
constinit std::int32_t& g_stage = g_world.stage;
constinit std::int32_t& g_wins_needed = g_world.wins_needed;
constinit std::int32_t& g_wins_left = g_world.wins_left;
constinit std::int32_t& g_wins_right = g_world.wins_right;
constinit std::int32_t& g_fouls_left = g_world.fouls_left;
constinit std::int32_t& g_fouls_right = g_world.fouls_right;
constinit std::int32_t& g_pose_left = g_world.pose_left;
constinit std::int32_t& g_pose_right = g_world.pose_right;
constinit std::int32_t& g_reaction_frames = g_world.reaction_frames;
constinit std::int32_t& g_round_decided = g_world.round_decided;
constinit std::int32_t& g_hidden_mode = g_world.hidden_mode;
constinit std::int32_t& g_roster_unlocked = g_world.roster_unlocked;

void reset_duel_state() {
  g_fouls_left = 0;
  g_fouls_right = 0;
  g_chara_left = 0;
  g_chara_right = 0;
  g_wins_left = 0;
  g_wins_right = 0;
  g_wins_needed = 0;
  g_game_mode = 0;
  g_stage = 0;
  g_hidden_mode = 0;
  g_roster_unlocked = 0;
}

void reset_round_state() {
  g_pose_left = 0;
  g_pose_right = 0;
  g_reaction_frames = 0;
  g_round_decided = 0;
}

}  // namespace kz
