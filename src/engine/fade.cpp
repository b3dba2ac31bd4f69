#include "engine/fade.h"

#include "engine/loop.h"
#include "kit/kit.h"

namespace kz {
namespace {

// Both fades cover the whole screen, one pixel beyond each edge, in black at
// their own opacity.
void draw_black(std::int32_t opacity) {
  kit::set_blend_mode(1, opacity);
  kit::fill_rect(-1, -1, 513, 385, kit::pack_colour(0, 0, 0), 1);
  kit::set_blend_mode(0, 0);
}

}  // namespace

C_feedout::C_feedout(std::int32_t target_scene, std::int32_t hold_frames) : target(target_scene), hold(hold_frames) {
  name = "feedout";
  draw_key = 0;
  update_key = 0;
  alpha = 0;
}

void C_feedout::update() {
  if (alpha < 255) {
    alpha += 5;
    return;
  }
  if (black_frames == hold) {
    g_scene = target;
    g_run_state = kRunClear;
  }
  if (black_frames == hold + 1) add_object(new C_feedin());
  if (black_frames >= hold + 3) state = kStateDying;
  ++black_frames;
}

void C_feedout::draw() { draw_black(alpha); }

C_feedin::C_feedin() {
  name = "feed";
  draw_key = 0;
  update_key = 0;
  alpha = 255;
}

void C_feedin::update() {
  if (alpha <= 0) {
    state = kStateDying;
  } else {
    alpha -= 5;
  }
}

void C_feedin::draw() { draw_black(alpha); }

}  // namespace kz
