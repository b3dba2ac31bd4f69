// The web kit: the game in a browser tab, compiled to WebAssembly. The same
// rasteriser and frame as the other kits, put on a canvas once a frame;
// pictures and sounds decoded by the browser; WebAudio voices; the keyboard
// and gamepads through the same codes, latch and mask as the desktop kit;
// the frame wait ends on the display's frame callback.
//
// In replay mode it runs like the headless kit instead: a virtual clock that
// the frame wait advances, input set by the program, sounds decoded but not
// played, and the canvas updated only now and then and at the end; the
// frame, its input and the hooks are then kit/scripted.h's, as the headless
// kit's are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/replay_config.h"
#include "kit/scripted.h"

namespace kit::web {

// In replay mode the seed and the rest as the headless kit takes them; a
// game in play is seeded from the clock.
struct Config : ReplayConfig {
  bool replay = false;
};

// Before init().
void configure(const Config& config);

// One line on the browser's console.
void console_line(const std::string& line);
// Tells the page that the game has ended with `code`; a run refused before
// it started says why in `message`, which the page shows.
void finished(int code, const std::string& message = {});

// Tells the page something about an online match that it shows beside the
// picture or keeps for whoever asks ("room" and its code, "status" and the
// round trips, "record" and the merged input, "ended" and why).
void tell_page(const std::string& what, const std::string& text);

}  // namespace kit::web
