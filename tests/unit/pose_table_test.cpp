// The pose table built at start-up, checked cell by cell for a set of
// matchups worked out by hand: plain records, mirror matches, and the
// matchups of characters 4, 7, 8 and 9 that look different from the rest.
// The fake kit gives every sheet frame its own handle, so an image taken from
// the wrong sheet or the wrong frame shows.
#include <string>
#include <vector>

#include "duel/pose_table.h"
#include "resources/resources.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

enum class S { kChara, kMirrored, kBig, kItem };

struct Img {
  S sheet;
  int frame;
};

std::int32_t handle_of(Img img) {
  switch (img.sheet) {
    case S::kChara:
      return g_chara_frames[img.frame];
    case S::kMirrored:
      return g_chara_frames_mirrored[img.frame];
    case S::kBig:
      return g_big_frames[img.frame];
    case S::kItem:
      return g_item_frames[img.frame];
  }
  return 0;
}

std::string describe(std::int32_t handle) {
  const auto find = [handle](const std::int32_t* arr, int n, const char* label) -> std::string {
    for (int i = 0; i < n; ++i) {
      if (arr[i] == handle) return std::string(label) + " " + std::to_string(i);
    }
    return {};
  };
  for (const std::string& s :
       {find(g_chara_frames, kCharaFrames, "chara"), find(g_chara_frames_mirrored, kCharaFrames, "mirrored"),
        find(g_big_frames, kBigFrames, "big"), find(g_item_frames, kItemFrames, "item")}) {
    if (!s.empty()) return s;
  }
  return "handle " + std::to_string(handle);
}

Img C(int f) { return {S::kChara, f}; }
Img M(int f) { return {S::kMirrored, f}; }
Img B(int f) { return {S::kBig, f}; }
Img I(int f) { return {S::kItem, f}; }

struct Side {
  Img images[5];
  double ready_y, strike_x, strike_y, struck_x, struck_y, clash_x, clash_y;
  int draw_rank;
};

struct Expected {
  int left;
  int right;
  Side side[2];
};

// Worked out from the rules by hand, not from the code.
const std::vector<Expected>& cases() {
  static const std::vector<Expected> kCases = {
      {0,
       0,
       {{{C(1), C(7), C(2), C(3), C(2)}, 0, 64, 0, 64, 0, -28, 0, 0},
        {{M(1), M(7), M(2), M(3), M(2)}, 0, -64, 0, -64, 0, 28, 0, 1}}},
      {9,
       9,
       {{{B(70), B(72), B(71), B(73), B(74)}, -8, -40, -8, -40, -8, 32, -8, 0},
        {{B(67), B(69), B(68), B(73), B(74)}, -8, 40, -8, 40, -8, -32, -8, 1}}},
      {4,
       7,
       {{{C(49), C(54), M(52), I(36), C(56)}, 0, 32, 0, 0, 0, 64, 0, 0},
        {{M(85), M(89), B(65), M(91), M(90)}, 0, 0, 16, -32, 0, -64, 0, 1}}},
      {7,
       4,
       {{{C(85), C(89), B(66), C(91), C(90)}, 0, 0, 16, 32, 0, 64, 0, 1},
        {{M(49), M(54), C(52), I(36), M(56)}, 0, -32, 0, 0, 0, -64, 0, 0}}},
      {8,
       0,
       {{{C(96), C(104), C(101), C(99), C(105)}, 0, 64, 0, 64, 0, -30, 0, 1},
        {{M(1), M(7), M(2), M(5), M(2)}, 0, -64, 0, -64, 0, 30, 0, 0}}},
      {8,
       5,
       {{{C(97), C(104), C(98), C(99), C(100)}, 0, -144, 0, 64, 0, -30, 0, 1},
        {{M(61), M(67), M(62), M(63), M(62)}, 0, -64, 0, 128, 0, 30, 0, 0}}},
      {9,
       3,
       {{{B(70), B(72), B(71), B(73), B(71)}, -8, 64, -8, -21, -8, -35, -8, 1},
        {{M(37), M(43), M(38), M(39), M(38)}, 0, 21, 0, -64, 0, 35, 0, 0}}},
      {3,
       9,
       {{{C(37), C(43), C(38), C(39), C(38)}, 0, -21, 0, 64, 0, -35, 0, 0},
        {{B(67), B(69), B(68), B(73), B(68)}, -8, -64, -8, 21, -8, 35, -8, 1}}},
      {2,
       4,
       {{{C(25), C(31), C(26), C(27), C(28)}, 0, 32, 0, 32, 0, 32, 0, 0},
        {{M(48), M(54), C(52), M(53), M(55)}, 0, -32, 0, -32, 0, -32, 0, 1}}},
      {6,
       4,
       {{{C(73), C(78), C(76), C(75), C(74)}, 0, 0, 0, 64, 0, 64, 0, 1},
        {{M(49), M(54), M(50), I(36), M(55)}, 0, -64, 0, 0, 0, -64, 0, 0}}},
      {2,
       2,
       {{{C(25), C(31), C(26), C(30), C(28)}, 0, 32, 0, 32, 0, -30, 0, 0},
        {{M(25), M(31), M(26), M(30), M(28)}, 0, -32, 0, -32, 0, 30, 0, 1}}},
  };
  return kCases;
}

class PoseTableTest : public GameTest {};

TEST_F(PoseTableTest, RecordsMatchTheRulesCellByCell) {
  for (const Expected& e : cases()) {
    const MatchupRecord& rec = pose_table[e.left][e.right];
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE("record (" + std::to_string(e.left) + ", " + std::to_string(e.right) + ") " +
                   (s == 0 ? "left" : "right"));
      const Side& want = e.side[s];
      for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(describe(rec.pose_image[p][s]), describe(handle_of(want.images[p]))) << "pose " << p;
      }
      EXPECT_EQ(rec.ready_y[s], want.ready_y);
      EXPECT_EQ(rec.strike_x[s], want.strike_x);
      EXPECT_EQ(rec.strike_y[s], want.strike_y);
      EXPECT_EQ(rec.struck_x[s], want.struck_x);
      EXPECT_EQ(rec.struck_y[s], want.struck_y);
      EXPECT_EQ(rec.clash_x[s], want.clash_x);
      EXPECT_EQ(rec.clash_y[s], want.clash_y);
      EXPECT_EQ(rec.draw_rank[s], want.draw_rank);
      EXPECT_EQ(rec.banner_image[s], g_big_frames[s == 0 ? e.left : e.right]);
    }
  }
}

// Only record (8, 0) lets character 8 strike from the near side.
TEST_F(PoseTableTest, CharacterEightStrikesFromFarExceptAgainstZero) {
  for (int r = 0; r < kCharacters; ++r) {
    EXPECT_EQ(pose_table[8][r].strike_x[0], r == 0 ? 64 : -144) << "against " << r;
  }
}

// The same character is in front whichever side it stands on, and in a mirror
// match the left one is.
TEST_F(PoseTableTest, DrawRanksPutOneDuellistInFront) {
  for (int c = 0; c < kCharacters; ++c) {
    for (int r = 0; r < kCharacters; ++r) {
      const MatchupRecord& rec = pose_table[c][r];
      SCOPED_TRACE("record (" + std::to_string(c) + ", " + std::to_string(r) + ")");
      EXPECT_EQ(rec.draw_rank[0] + rec.draw_rank[1], 1);
      if (c == r) {
        EXPECT_EQ(rec.draw_rank[0], 0);
      } else {
        EXPECT_EQ(rec.draw_rank[0] + pose_table[r][c].draw_rank[0], 1);
      }
    }
  }
}

// Every y offset is 0, except on the side where character 9 stands and in
// the strike of character 7 against character 4 (seen from either side).
TEST_F(PoseTableTest, YOffsetsAreZeroButForCharacterNineAndOneStrike) {
  for (int c = 0; c < kCharacters; ++c) {
    for (int r = 0; r < kCharacters; ++r) {
      const MatchupRecord& rec = pose_table[c][r];
      SCOPED_TRACE("record (" + std::to_string(c) + ", " + std::to_string(r) + ")");
      for (int side = 0; side < 2; ++side) {
        const int mine = side == 0 ? c : r;
        const int theirs = side == 0 ? r : c;
        const double base = mine == 9 ? -8 : 0;
        EXPECT_EQ(rec.ready_y[side], base);
        EXPECT_EQ(rec.strike_y[side], mine == 7 && theirs == 4 ? 16 : base);
        EXPECT_EQ(rec.struck_y[side], base);
        EXPECT_EQ(rec.clash_y[side], base);
      }
    }
  }
}

}  // namespace
}  // namespace kz::test
