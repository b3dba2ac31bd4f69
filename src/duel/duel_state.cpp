#include "duel/duel_state.h"

namespace kz {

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
