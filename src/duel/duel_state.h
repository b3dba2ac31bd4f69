// The duel state: what must outlast one round. Every duel object lives for a
// single round (each round is a fresh start of the duel scene), so the match
// is carried from round to round in these process-wide values, members of
// the world (engine/world.h).
#pragma once

#include <cstdint>

namespace kz {

extern std::int32_t& g_game_mode;    // 0 to 2 a single-player course, 3 two players
extern std::int32_t& g_chara_left;   // character of the left duellist, 0 to 9
extern std::int32_t& g_chara_right;  // of the right duellist; the course's opponent
extern std::int32_t& g_stage;        // course stage 0 to 5, 6 once cleared
extern std::int32_t& g_wins_needed;
extern std::int32_t& g_wins_left;
extern std::int32_t& g_wins_right;
extern std::int32_t& g_fouls_left;
extern std::int32_t& g_fouls_right;
extern std::int32_t& g_pose_left;  // 0 ready, 1 false start, 2 strike, 3 struck, 4 clash
extern std::int32_t& g_pose_right;
extern std::int32_t& g_reaction_frames;  // frames since the signal, 0 to 99
extern std::int32_t& g_round_decided;    // 1 once a strike after the signal was judged
extern std::int32_t& g_hidden_mode;      // set by the title's second hidden input
extern std::int32_t& g_roster_unlocked;  // set by the title's first hidden input

inline constexpr int kModeTwoPlayers = 3;
inline constexpr int kPoseReady = 0;
inline constexpr int kPoseFalseStart = 1;
inline constexpr int kPoseStrike = 2;
inline constexpr int kPoseStruck = 3;
inline constexpr int kPoseClash = 4;

// Everything to 0, once at start-up.
void reset_duel_state();
// The poses, the reaction counter and the decided flag to 0, at every scene
// start.
void reset_round_state();

}  // namespace kz
