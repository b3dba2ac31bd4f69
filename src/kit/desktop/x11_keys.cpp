// The keys as the X server reports them, beside SDL's own account. SDL's
// account has gaps: it brings only the modifier keys up to date when the
// focus comes in, so a letter held since before reaches the window by the
// server's auto-repeat as what SDL takes for a fresh press; it reports the
// release of a key only when it believed the key down, so a key that went
// down while another window or another program's grab of the keyboard (a
// desktop menu, a window switcher, a screenshot tool) had the keys, and comes
// up in the window, is never let go; and it pays no heed to the focus going
// and coming back around such a grab. The server reports the whole keyboard
// right after it gives a window the keys, a grab's end included (a
// KeymapNotify event), and each key event carries the server's own key
// number; SDL asks the server to report a held key by its presses alone. So
// every press is known for a new press or a repeat by the server's word, and
// a key let go unheard is let go at the next report. SDL hands the server's
// events to the kit as SDL_SYSWMEVENT, each just before its own event made
// from it. Elsewhere (another video driver) nothing is known this way.
#include <SDL.h>
#include <SDL_syswm.h>

#include <array>
#include <cstring>

#include "kit/desktop/desktop_parts.h"
#include "kit/key_latch.h"

namespace kit::x11_keys {
namespace {

struct Keys {
  bool x11 = false;  // the server's events come
  ServerKeys server;
  // The server's last press, until SDL makes its key event of it: the key,
  // or -1, and whether it was a new press.
  int press = -1;
  bool fresh = false;
  // SDL's scancode of each server key number, as learnt from the presses.
  std::array<SDL_Scancode, ServerKeys::kKeys> scancode{};
};

Keys& keys() {
  static Keys k;
  return k;
}

}  // namespace

void start() {
  keys() = Keys();
  const char* driver = SDL_GetCurrentVideoDriver();
  keys().x11 = driver != nullptr && std::strcmp(driver, "x11") == 0;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void handle(const SDL_SysWMmsg* msg, const std::function<void(SDL_Scancode)>& lifted) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return;
  Keys& k = keys();
  // The server's events are what counts, whatever the driver is called.
  k.x11 = true;
  const XEvent& x = msg->msg.x11.event;
  // Only the event right after a press is SDL's key event of it.
  k.press = -1;
  switch (x.type) {
    case KeymapNotify:
      k.server.report(x.xkeymap.key_vector, [&](int key) {
        const SDL_Scancode sc = k.scancode[static_cast<size_t>(key)];
        if (sc != SDL_SCANCODE_UNKNOWN) lifted(sc);
      });
      break;
    case KeyPress:
      k.press = static_cast<int>(x.xkey.keycode);
      k.fresh = k.server.press(k.press, x.xkey.time);
      break;
    case KeyRelease:
      k.server.release(static_cast<int>(x.xkey.keycode), x.xkey.time);
      break;
    default:
      break;
  }
#else
  (void)msg;
  (void)lifted;
#endif
}

Press press(SDL_Scancode scancode) {
  Keys& k = keys();
  if (!k.x11) return Press::kUnknown;
  const int key = k.press;
  k.press = -1;
  // SDL makes key events of its own, with no press from the server, for the
  // keys down as the focus comes in: those are held.
  if (key < 0 || key >= ServerKeys::kKeys) return Press::kRepeat;
  k.scancode[static_cast<size_t>(key)] = scancode;
  return k.fresh ? Press::kNew : Press::kRepeat;
}

}  // namespace kit::x11_keys
