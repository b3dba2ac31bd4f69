// The keyboard as the game samples it once a frame, built from the window's
// key and focus events. Nothing here depends on SDL or the browser: the
// desktop and web kits feed it the events they get.
//
// The game counts a press in the frame a key's sample goes from up to down,
// so what matters is what each read says between two reads:
// - A key that goes down and up again between two reads reads down once: no
//   tap is lost.
// - A key the game saw down that is released and pressed again before the
//   next read reads up once, then down: the new press counts.
// - A key is pressed only when the window sees it go down while it has the
//   focus. When the focus goes, the window hears no more of any key: every
//   key reads up from then on (a press it saw but the game has not yet read
//   is still read once). When the focus comes back, a key that is down then,
//   whatever happened while away (held through, or pressed in another
//   window), is held, not pressed: it counts once it has been released and
//   pressed again. A key that is up then and is pressed after is a press at
//   once. The kit tells which keys are down at the return (the desktop kit
//   reads the keyboard's state, which SDL brings up to date when the focus
//   comes in), or the keys tell by their own events (in the browser a key
//   held down announces itself only by its repeats, which are never a press).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kit {

class KeyLatch {
 public:
  static constexpr int kKeys = 256;

  // A key went down (`repeat` for the keyboard's own repeats) or up.
  void key_down(int key, bool repeat);
  void key_up(int key);
  // The window lost the keyboard focus: it hears no more of any key.
  void focus_lost();
  // The focus is back and `key` is down: held, not pressed, until it goes up.
  void held_at_focus(int key);
  // One sample: 1 for every key that reads down, 0 for the others.
  void read(std::uint8_t keys[kKeys]);
  // Every key up, as at the start.
  void reset();

 private:
  struct Key {
    bool down = false;       // seen going down, not yet up
    bool pressed = false;    // went down since the last read
    bool released = false;   // went up since the last read, which read it down
    bool read_down = false;  // what the last read said
    bool held = false;       // down since before the focus came back: its downs are no press
  };
  Key* at(int key) { return key >= 0 && key < kKeys ? &keys_[static_cast<std::size_t>(key)] : nullptr; }
  static void release(Key& k);

  std::array<Key, kKeys> keys_{};
};

// The keyboard as the display server itself reports it, by the server's own
// key numbers: which keys are down, and so whether a key going down is a new
// press or the server's auto-repeat of a key held. A window hears the keys
// only while it has them: a key let go while another window, or another
// program's grab of the keyboard, had them goes up unheard. The server's
// whole report of the keyboard, which follows each return of the keyboard,
// puts that right, and names the keys it lifts so that the game lets them
// go too. Nothing here depends on the server: the desktop kit feeds it.
class ServerKeys {
 public:
  static constexpr int kKeys = 256;

  // The server reports `key` down at `time` (its clock, in milliseconds):
  // true for a new press, false for the auto-repeat of a key already down.
  // A server that reports a held key by a release and a press at the same
  // moment is understood too: such a pair is an auto-repeat.
  bool press(int key, unsigned long time);
  // The server reports `key` up at `time`.
  void release(int key, unsigned long time);
  // The server's report of the whole keyboard: bit k % 8 of byte k / 8 is
  // key k. `lifted` is called for every key believed down that is up in it.
  template <typename Lifted>
  void report(const char (&bits)[32], Lifted&& lifted) {
    settle();
    for (int key = 0; key < kKeys; ++key) {
      const bool down = (static_cast<unsigned char>(bits[key / 8]) & (1U << (key % 8))) != 0;
      if (down_[static_cast<std::size_t>(key)] && !down) lifted(key);
      down_[static_cast<std::size_t>(key)] = down;
    }
  }

 private:
  void settle();

  std::array<bool, kKeys> down_{};
  int released_ = -1;  // a release that a press at the same moment may yet make a repeat
  unsigned long released_at_ = 0;
};

}  // namespace kit
