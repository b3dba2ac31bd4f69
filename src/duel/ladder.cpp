#include "duel/ladder.h"

namespace kz {

LadderEntry ladder[kCourses][kStages];

void build_ladder() {
  static constexpr std::int32_t kReaction[kCourses][kStages] = {
      {70, 60, 50, 40, 30, 20},
      {30, 25, 20, 16, 15, 14},
      {20, 18, 16, 15, 14, 12},
  };
  // Every course meets characters 3 to 8 in that order.
  for (int m = 0; m < kCourses; ++m) {
    for (int s = 0; s < kStages; ++s) ladder[m][s] = LadderEntry{3 + s, kReaction[m][s]};
  }
}

}  // namespace kz
