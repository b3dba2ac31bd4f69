#include "duel/displays.h"

#include <algorithm>
#include <cmath>

#include "duel/duel_state.h"
#include "engine/map.h"
#include "kit/kit.h"
#include "resources/resources.h"

namespace kz {
namespace {

constexpr int kFlashUpdates = 5;  // dies on the update after these
constexpr int kItemDigitZero = 16;
constexpr int kItemWinMark = 58;
constexpr int kItemFoulMark = 59;

// A small-items frame centred on a screen position, as every display draws.
void draw_item(double sx, double sy, int frame) {
  kit::draw_rotated(static_cast<float>(sx), static_cast<float>(sy), 1.0f, 0.0f, g_item_frames[frame], 1, 0);
}

// A row of `count` marks 32 pixels apart: from the left edge rightward, or
// from the right edge leftward.
void draw_marks(std::int32_t count, bool from_right, double sy, int frame) {
  for (std::int32_t i = 0; i < count; ++i) {
    const double sx = from_right ? 496.0 - 32.0 * i : 16.0 + 32.0 * i;
    draw_item(sx, sy, frame);
  }
}

}  // namespace

C_mfrash::C_mfrash() {
  name = "mfrash";
  x = g_camera_x + 256;
  y = g_camera_y + 192;
  draw_key = 10;
  update_key = 11;
  clear_boxes(*this);
  add_box(*this);
}

void C_mfrash::update() {
  ++frame_count;
  if (frame_count > kFlashUpdates) state = kStateDying;
}

// Opaque white over the whole screen: every other draw leaves blending off.
void C_mfrash::draw() { kit::fill_rect(-1, -1, 513, 385, kit::pack_colour(255, 255, 255), 1); }

C_fre::C_fre() {
  name = "fre";
  x = 0;
  y = 0;
  draw_key = 40;
  update_key = 200;
}

void C_fre::update() {
  x = g_camera_x + 203;
  y = g_camera_y + 352;
}

// Two digits, ones first so that the tens digit lies over their overlap.
void C_fre::draw() {
  const std::int32_t v = std::clamp<std::int32_t>(g_reaction_frames, 0, 99);
  const double sy = y - 1 - g_camera_y;
  draw_item(x + 45 + 16 - g_camera_x, sy, kItemDigitZero + v % 10);
  draw_item(x + 45 - g_camera_x, sy, kItemDigitZero + v / 10);
}

C_katimake::C_katimake() {
  name = "katimake";
  x = 0;
  y = 0;
  draw_key = 45;
}

void C_katimake::update() {
  x = g_camera_x + 256;
  y = g_camera_y + 192;
}

// Round wins along the top (two players only), false starts along the bottom.
void C_katimake::draw() {
  if (g_game_mode == kModeTwoPlayers) {
    draw_marks(g_wins_left, false, 16, kItemWinMark);
    draw_marks(g_wins_right, true, 16, kItemWinMark);
  }
  draw_marks(g_fouls_left, false, 336, kItemFoulMark);
  draw_marks(g_fouls_right, true, 336, kItemFoulMark);
}

// Stands with the bottom of its 128-pixel box on the lower edge of its cell's
// grid row.
C_gotan::C_gotan(double x_, double y_) {
  name = "gotan";
  x = x_;
  y = (std::floor(y_ / 32.0) + 1.0) * 32.0 - 64.0;
  half_w = 16;
  half_h = 64;
  clear_boxes(*this);
  add_box(*this);
  box_x_factor = 1.0;
  draw_key = 40;
  angle = 0;
}

}  // namespace kz
