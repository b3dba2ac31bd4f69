// The opponent ladder: each single-player course meets six computer opponents
// in turn, each striking a fixed number of frames after the signal, quicker
// from stage to stage.
#pragma once

#include <cstdint>

namespace kz {

struct LadderEntry {
  std::int32_t opponent;       // character of the right duellist
  std::int32_t reaction_time;  // frames after the signal's update
};

inline constexpr int kCourses = 3;
inline constexpr int kStages = 6;

extern LadderEntry ladder[kCourses][kStages];

void build_ladder();

}  // namespace kz
