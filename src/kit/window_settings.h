// What the game asks of its window before init() (kit.h's set_window_mode,
// set_graphics_mode, set_window_title and set_window_icon), kept alike by
// every kit that links this: the desktop kit opens its window with them, the
// web kit gives the page the title and the icon, and the headless kit, which
// has no window, keeps them unread.
#pragma once

#include <string>

namespace kit::shared {

struct WindowSettings {
  bool windowed = true;
  std::string title = "Kazanami";
  bool game_icon = false;  // the icon built into the program, resource 101
};

const WindowSettings& window_settings();

}  // namespace kit::shared
