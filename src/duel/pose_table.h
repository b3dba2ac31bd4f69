// The pose table: for every pairing of a left and a right character, how
// both duellists look and where they stand in each duel pose, their name
// banners and which of them is drawn in front.
#pragma once

#include <cstdint>

namespace kz {

// Every field is a pair: [0] the left duellist, [1] the right one.
struct MatchupRecord {
  std::int32_t pose_image[5][2];
  std::int32_t banner_image[2];
  double ready_y[2];
  double strike_x[2];
  double strike_y[2];
  double struck_x[2];
  double struck_y[2];
  double clash_x[2];
  double clash_y[2];
  std::int32_t draw_rank[2];
};

inline constexpr int kCharacters = 10;

// [left character][right character].
extern MatchupRecord pose_table[kCharacters][kCharacters];

// Fills the table from the sheets' handles; after load_resources.
void build_pose_table();

}  // namespace kz
