#include "duel/pose_table.h"

namespace kz {

MatchupRecord pose_table[kCharacters][kCharacters];

void build_pose_table() {}

}  // namespace kz
