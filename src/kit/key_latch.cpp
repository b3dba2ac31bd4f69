#include "kit/key_latch.h"

namespace kit {

void KeyLatch::release(Key& k) {
  k.held = false;
  if (!k.down) return;
  k.down = false;
  if (k.read_down) k.released = true;
}

void KeyLatch::key_down(int key, bool repeat) {
  Key* k = at(key);
  // A key held since before the focus returned, a repeat of a key not known
  // to be down, and a key already down name no press.
  if (k == nullptr || k->held || repeat || k->down) return;
  k->down = true;
  k->pressed = true;
}

void KeyLatch::key_up(int key) {
  Key* k = at(key);
  if (k != nullptr) release(*k);
}

void KeyLatch::focus_lost() {
  for (Key& k : keys_) release(k);
}

void KeyLatch::held_at_focus(int key) {
  Key* k = at(key);
  if (k == nullptr) return;
  release(*k);
  k->held = true;
}

void KeyLatch::read(std::uint8_t keys[kKeys]) {
  for (int i = 0; i < kKeys; ++i) {
    Key& k = keys_[static_cast<std::size_t>(i)];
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

void ServerKeys::settle() {
  if (released_ >= 0) down_[static_cast<std::size_t>(released_)] = false;
  released_ = -1;
}

bool ServerKeys::press(int key, unsigned long time) {
  if (key < 0 || key >= kKeys) return false;
  if (key == released_ && time == released_at_) {
    released_ = -1;
    return false;
  }
  settle();
  bool& down = down_[static_cast<std::size_t>(key)];
  const bool fresh = !down;
  down = true;
  return fresh;
}

void ServerKeys::release(int key, unsigned long time) {
  settle();
  if (key < 0 || key >= kKeys) return;
  released_ = key;
  released_at_ = time;
}

}  // namespace kit
