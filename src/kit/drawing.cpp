// The kit's drawing calls: everything goes into the one frame of the kit's
// state, and a kit only presents it.
#include "kit/kit.h"
#include "kit/shared.h"

namespace kit::shared {

// Draws the game's boxes, pictures and printed text into the single frame held by state(). The
// drawing calls write straight into that frame, while printed text is only gathered in the log
// until frame_to_show() draws it last, on top of everything else. Since it goes into the frame
// itself, not a copy, the text is part of the pixels that are handed out.
Frame& frame_to_show() {
  State& s = state();
  if (!s.log.empty()) s.log.draw(s.frame);
  return s.frame;
}

}  // namespace kit::shared

namespace kit {

using shared::state;

int set_draw_target_back() { return 0; }

int clear_screen() {
  state().frame.clear(0);
  return 0;
}

Colour pack_colour(int r, int g, int b) { return rgb_to_565(r, g, b); }

int set_blend_mode(int mode, int param) { return state().frame.set_blend(mode, param); }

int fill_rect(int x1, int y1, int x2, int y2, Colour colour, int filled) {
  if (!state().drawing) return 0;
  state().frame.fill_rect(x1, y1, x2, y2, static_cast<std::uint16_t>(colour), filled != 0);
  return 0;
}

int draw_image(float x, float y, int graph, int trans) {
  // The handle is checked before the drawing switch, so a bad one gives -1 even while drawing is
  // off and a good one gives 0.
  if (!shared::graph_exists(graph)) return -1;
  if (!state().drawing) return 0;
  const Image* image = shared::frame_of(graph);
  if (image == nullptr) return -1;
  state().frame.draw_image(*image, x, y, trans != 0);
  return 0;
}

int draw_rotated(float x, float y, float scale, float angle, int graph, int trans, int mirror) {
  if (!shared::graph_exists(graph)) return -1;
  if (!state().drawing) return 0;
  const Image* image = shared::frame_of(graph);
  if (image == nullptr) return -1;
  state().frame.draw_rotated(*image, x, y, scale, angle, trans != 0, mirror != 0);
  return 0;
}

int screen_print(const char* text) {
  shared::State& s = state();
  s.log.print(text);
  // The listener hears text whether or not drawing is on, but never a null pointer.
  if (s.print_listener && text != nullptr) s.print_listener(text);
  return 0;
}

}  // namespace kit
