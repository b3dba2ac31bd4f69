#include "kit/key_latch.h"

namespace kit {

void KeyLatch::release(Key& k) {
  k.unconfirmed = false;
  if (!k.down) return;
  k.down = false;
  if (k.read_down) k.released = true;
}

void KeyLatch::key_down(int key, bool repeat) {
  Key* k = at(key);
  if (k == nullptr) return;
  if (k->unconfirmed) {
    // Still held: the press the game already counts.
    k->unconfirmed = false;
    return;
  }
  // A repeat of a key not known to be down names no press.
  if (repeat || k->down) return;
  k->down = true;
  k->pressed = true;
}

void KeyLatch::key_up(int key) {
  Key* k = at(key);
  if (k != nullptr) release(*k);
}

void KeyLatch::focus_lost() {
  for (Key& k : keys_) {
    // SDL's releases of every held key come just before this; a key the
    // game counts as down, or has a press of waiting, is taken as held.
    if (k.read_down || k.pressed) {
      k.down = true;
      k.released = false;
      k.unconfirmed = true;
      k.deadline = 0;
    }
  }
}

void KeyLatch::focus_gained(std::uint64_t now_ms) {
  for (Key& k : keys_) {
    if (k.unconfirmed && k.deadline == 0) k.deadline = now_ms + kConfirmMs;
  }
}

void KeyLatch::read(std::uint8_t keys[kKeys], std::uint64_t now_ms) {
  for (int i = 0; i < kKeys; ++i) {
    Key& k = keys_[static_cast<std::size_t>(i)];
    if (k.unconfirmed && k.deadline != 0 && now_ms >= k.deadline) release(k);
    bool down = false;
    if (k.read_down && k.released && k.pressed) {
      // Released and pressed again since the last read: up now, and the new
      // press in the next read.
      k.released = false;
    } else {
      down = k.down || k.pressed;
      k.pressed = false;
      k.released = false;
    }
    k.read_down = down;
    keys[i] = down ? 1 : 0;
  }
}

void KeyLatch::reset() { keys_.fill(Key{}); }

}  // namespace kit
