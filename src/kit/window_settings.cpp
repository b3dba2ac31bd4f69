/*
 * Keeps one process-wide record of window choices, which the setters overwrite and
 * window_settings() hands out read-only.
 */
#include "kit/window_settings.h"

#include "kit/kit.h"
#include "kit/raster.h"

namespace kit::shared {
namespace {

WindowSettings& settings() {
  static WindowSettings s;
  return s;
}

}  // namespace

const WindowSettings& window_settings() { return settings(); }

}  // namespace kit::shared

namespace kit {

void set_window_mode(int windowed) { shared::settings().windowed = windowed != 0; }

// Stores nothing: it answers 0 for the game's own frame size at 16 bits, -1 for any other request.
int set_graphics_mode(int width, int height, int colour_bits, int) {
  return width == Frame::kWidth && height == Frame::kHeight && colour_bits == 16 ? 0 : -1;
}

void set_window_title(const char* title) { shared::settings().title = title ? title : ""; }

void set_window_icon(int resource_id) { shared::settings().game_icon = resource_id == 101; }

}  // namespace kit
