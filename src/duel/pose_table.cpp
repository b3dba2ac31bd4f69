// The pose table is written down the way it was designed: each character's
// usual frames when it stands on the left, the matchups in which it looks
// different, and the left side's offsets. The right half of every record is
// the left half of the reversed matchup seen in a mirror, so only the left
// side needs writing out.
#include "duel/pose_table.h"

#include "resources/resources.h"

namespace kz {

MatchupRecord pose_table[kCharacters][kCharacters];

namespace {

enum class Sheet { kChara, kMirrored, kBig, kItem };

struct Image {
  Sheet sheet;
  int frame;
};

constexpr Image chara(int frame) { return {Sheet::kChara, frame}; }
constexpr Image mirrored(int frame) { return {Sheet::kMirrored, frame}; }
constexpr Image big(int frame) { return {Sheet::kBig, frame}; }
constexpr Image item(int frame) { return {Sheet::kItem, frame}; }

constexpr int kPoses = 5;

// A character's frames on the left side, pose 0 to 4, against most opponents.
constexpr Image kUsual[kCharacters][kPoses] = {
    {chara(1), chara(7), chara(2), chara(3), chara(2)},        {chara(13), chara(17), chara(14), chara(15), chara(14)},
    {chara(25), chara(31), chara(26), chara(27), chara(28)},   {chara(37), chara(43), chara(38), chara(39), chara(38)},
    {chara(49), chara(54), chara(50), chara(51), chara(55)},   {chara(61), chara(67), chara(62), chara(63), chara(62)},
    {chara(73), chara(78), chara(74), chara(75), chara(74)},   {chara(85), chara(89), chara(86), chara(87), chara(90)},
    {chara(97), chara(104), chara(98), chara(99), chara(100)}, {big(70), big(72), big(71), big(73), big(71)},
};

// Matchups in which the left character shows another frame in one pose.
struct Exception {
  int left;
  int right;
  int pose;
  Image image;
};

constexpr Exception kExceptions[] = {
    {0, 2, 3, chara(6)},     {0, 6, 2, chara(4)},     {0, 8, 3, chara(5)},   {1, 2, 2, chara(16)},
    {2, 1, 2, chara(28)},    {2, 1, 3, chara(29)},    {2, 2, 3, chara(30)},  {2, 3, 4, chara(32)},
    {3, 2, 3, chara(42)},    {3, 5, 2, chara(40)},    {3, 5, 3, chara(41)},  {4, 1, 0, chara(48)},
    {4, 2, 0, chara(48)},    {4, 2, 2, mirrored(52)}, {4, 2, 3, chara(53)},  {4, 6, 3, item(36)},
    {4, 7, 2, mirrored(52)}, {4, 7, 3, item(36)},     {4, 7, 4, chara(56)},  {5, 2, 3, chara(66)},
    {5, 3, 2, chara(65)},    {5, 3, 3, chara(64)},    {6, 2, 3, chara(77)},  {6, 4, 2, chara(76)},
    {7, 0, 0, chara(84)},    {7, 1, 0, chara(84)},    {7, 2, 3, chara(88)},  {7, 4, 2, big(66)},
    {7, 4, 3, chara(91)},    {8, 0, 0, chara(96)},    {8, 0, 2, chara(101)}, {8, 0, 4, chara(105)},
    {8, 2, 3, chara(102)},   {8, 3, 4, chara(105)},   {8, 4, 3, chara(103)}, {8, 4, 4, chara(106)},
    {8, 6, 4, chara(106)},   {8, 7, 4, chara(106)},   {8, 8, 4, chara(105)}, {9, 9, 4, big(74)},
};

// The left side's x offsets from the middle of the screen, [left][right].
constexpr double kStrikeX[kCharacters][kCharacters] = {
    {64, 64, 32, 64, 64, 64, 64, 64, 64, -18},
    {64, 64, 20, 64, 64, 64, 64, 64, 64, -18},
    {32, -18, 32, 32, 32, 32, 32, 32, 32, -18},
    {64, 64, 32, 64, 64, -10, 64, 64, 64, -21},
    {64, 64, 32, 64, 64, 64, 64, 32, 64, -15},
    {64, 64, 32, -13, 64, 64, 64, 64, 64, -12},
    {64, 64, 32, 64, 0, 64, 64, 64, 64, 64},
    {64, 64, 32, 64, 0, 64, 64, 64, 64, -12},
    {64, -144, -144, -144, -144, -144, -144, -144, -144, -144},
    {64, 64, 64, 64, 64, 64, 64, 64, 64, -40},
};

constexpr double kStruckX[kCharacters][kCharacters] = {
    {64, 64, 32, 64, 64, 64, 64, 64, 64, 64},   {64, 64, -18, 64, 64, 64, 64, 64, -128, 64},
    {32, 20, 32, 32, 32, 32, 32, 32, -128, 64}, {64, 64, 32, 64, 64, -13, 64, 64, -128, 64},
    {64, 64, 32, 64, 64, 64, 0, 0, -128, 64},   {64, 64, 32, -10, 64, 64, 64, 64, -128, 64},
    {64, 64, 32, 64, 64, 64, 64, 64, -128, 64}, {64, 64, 32, 64, 32, 64, 64, 64, -128, 64},
    {64, 64, 32, 64, 64, 64, 64, 64, -128, 64}, {-18, -18, -18, -21, -15, -12, 64, -12, -128, -40},
};

constexpr double kClashX[kCharacters][kCharacters] = {
    {-28, -27, -26, -30, 64, -26, 64, 64, -30, -30}, {-27, -30, -30, -32, 64, -28, 64, 64, -30, -35},
    {-26, -30, -30, -30, 32, -26, 32, 32, -30, -35}, {-30, -32, -30, -30, 64, -32, 64, 64, -30, -35},
    {64, 64, 32, 64, 64, 64, 64, 64, 64, 64},        {-26, -28, -26, -32, 64, -20, 64, 64, -30, -30},
    {64, 64, 32, 64, 64, 64, 64, 64, 64, 64},        {64, 64, 32, 64, 64, 64, 64, 64, 64, 64},
    {-30, -30, -30, -30, 64, -30, 64, 64, -30, -40}, {-30, -35, -35, -35, 64, -30, 64, 64, -40, 32},
};

// 0 puts the left duellist in front; the right one always has the other
// value.
constexpr int kLeftDrawRank[kCharacters][kCharacters] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    {1, 1, 0, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
};

// Character 9 is drawn a little higher than the others, on whichever side.
constexpr int kRaisedCharacter = 9;
constexpr double kRaisedY = -8;

// The left half of one record, before the images become handles.
struct Half {
  Image image[kPoses];
  double ready_y, strike_x, strike_y, struck_x, struck_y, clash_x, clash_y;
};

Half left_half(int left, int right) {
  Half h{};
  for (int p = 0; p < kPoses; ++p) h.image[p] = kUsual[left][p];
  for (const Exception& e : kExceptions) {
    if (e.left == left && e.right == right) h.image[e.pose] = e.image;
  }
  h.strike_x = kStrikeX[left][right];
  h.struck_x = kStruckX[left][right];
  h.clash_x = kClashX[left][right];
  const double y = left == kRaisedCharacter ? kRaisedY : 0.0;
  h.ready_y = h.strike_y = h.struck_y = h.clash_y = y;
  // The one matchup whose strike stands lower than the line.
  if (left == 7 && right == 4) h.strike_y = 16;
  return h;
}

// The same half seen from the other side of the screen: the character sheets
// trade places, the big sheet's figures take their right-facing twins, and x
// offsets change sign. 0.0 - x keeps a zero offset a plain zero.
Half mirror(const Half& h) {
  Half m = h;
  for (Image& img : m.image) {
    switch (img.sheet) {
      case Sheet::kChara:
        img.sheet = Sheet::kMirrored;
        break;
      case Sheet::kMirrored:
        img.sheet = Sheet::kChara;
        break;
      case Sheet::kBig:
        if (img.frame == 70) img.frame = 67;
        else if (img.frame == 71) img.frame = 68;
        else if (img.frame == 72) img.frame = 69;
        else if (img.frame == 66) img.frame = 65;
        break;
      case Sheet::kItem:
        break;
    }
  }
  m.strike_x = 0.0 - h.strike_x;
  m.struck_x = 0.0 - h.struck_x;
  m.clash_x = 0.0 - h.clash_x;
  return m;
}

std::int32_t handle(Image img) {
  switch (img.sheet) {
    case Sheet::kChara:
      return g_chara_frames[img.frame];
    case Sheet::kMirrored:
      return g_chara_frames_mirrored[img.frame];
    case Sheet::kBig:
      return g_big_frames[img.frame];
    case Sheet::kItem:
      return g_item_frames[img.frame];
  }
  return 0;
}

void store(MatchupRecord& rec, int side, const Half& h) {
  for (int p = 0; p < kPoses; ++p) rec.pose_image[p][side] = handle(h.image[p]);
  rec.ready_y[side] = h.ready_y;
  rec.strike_x[side] = h.strike_x;
  rec.strike_y[side] = h.strike_y;
  rec.struck_x[side] = h.struck_x;
  rec.struck_y[side] = h.struck_y;
  rec.clash_x[side] = h.clash_x;
  rec.clash_y[side] = h.clash_y;
}

}  // namespace

void build_pose_table() {
  for (int c = 0; c < kCharacters; ++c) {
    for (int r = 0; r < kCharacters; ++r) {
      MatchupRecord& rec = pose_table[c][r];
      store(rec, 0, left_half(c, r));
      store(rec, 1, mirror(left_half(r, c)));
      rec.banner_image[0] = g_big_frames[c];
      rec.banner_image[1] = g_big_frames[r];
      rec.draw_rank[0] = kLeftDrawRank[c][r];
      rec.draw_rank[1] = 1 - kLeftDrawRank[c][r];
    }
  }
}

}  // namespace kz
