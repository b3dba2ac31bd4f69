// Which keys were down when the window gained the focus, as the X server
// tells it. SDL brings only the modifier keys up to date when the focus comes
// in; a letter held down since before (pressed in another window, or held
// through the change) reaches the window by the server's auto-repeat as what
// SDL takes for a fresh press. The server reports the whole keyboard right
// after it gives a window the focus (a KeymapNotify event), and each key
// event carries the server's own key number, so a press of a key that was
// down at that moment is known for what it is, and no time window is needed.
// SDL hands the server's events to the kit as SDL_SYSWMEVENT, in order with
// its own. Elsewhere (another video driver) nothing is known this way.
#include <SDL.h>
#include <SDL_syswm.h>

#include <bitset>

#include "kit/desktop/desktop_parts.h"

namespace kit::x11_keys {
namespace {

struct Keys {
  std::bitset<256> held;    // by server key number: down at the focus's return, not yet let go
  bool focus_came = false;  // the keyboard's report that follows is the one wanted
  int last_press = -1;      // the key of the server's last press, until SDL reports it
  int last_release = -1;    // likewise for a release
};

Keys& keys() {
  static Keys k;
  return k;
}

}  // namespace

void start() {
  keys() = Keys();
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void handle(const SDL_SysWMmsg* msg) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return;
  Keys& k = keys();
  const XEvent& x = msg->msg.x11.event;
  switch (x.type) {
    case FocusIn:
      k.focus_came = true;
      k.held.reset();
      break;
    case FocusOut:
      k.focus_came = false;
      k.held.reset();
      break;
    case KeymapNotify:
      if (!k.focus_came) break;
      k.focus_came = false;
      // Byte i holds keys 8i to 8i + 7, the lowest bit first.
      for (int key = 8; key < 256; ++key) {
        if (x.xkeymap.key_vector[key / 8] & (1 << (key % 8))) k.held.set(static_cast<size_t>(key));
      }
      break;
    case KeyPress:
      k.last_press = static_cast<int>(x.xkey.keycode);
      break;
    case KeyRelease:
      k.last_release = static_cast<int>(x.xkey.keycode);
      break;
    default:
      break;
  }
#else
  (void)msg;
#endif
}

bool press_is_held() {
  Keys& k = keys();
  const int key = k.last_press;
  k.last_press = -1;
  return key >= 0 && key < 256 && k.held.test(static_cast<size_t>(key));
}

void released() {
  Keys& k = keys();
  // SDL reports no release for the server's releases that only make up an
  // auto-repeat; the release it does report is the last one the server sent.
  if (k.last_release >= 0 && k.last_release < 256) k.held.reset(static_cast<size_t>(k.last_release));
  k.last_release = -1;
}

}  // namespace kit::x11_keys
