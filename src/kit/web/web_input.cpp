#include "kit/web/web_input.h"

#include <algorithm>

namespace kit::web_input {
namespace {

struct Named {
  std::string_view code;
  int dik;
};

// Every key the desktop kit names, by KeyboardEvent.code. Where browsers
// disagree on a name (older Firefox), both are listed.
constexpr Named kCodes[] = {
    {"Escape", 0x01},
    {"Digit1", 0x02},
    {"Digit2", 0x03},
    {"Digit3", 0x04},
    {"Digit4", 0x05},
    {"Digit5", 0x06},
    {"Digit6", 0x07},
    {"Digit7", 0x08},
    {"Digit8", 0x09},
    {"Digit9", 0x0A},
    {"Digit0", 0x0B},
    {"Minus", 0x0C},
    {"Equal", 0x0D},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},
    {"KeyQ", 0x10},
    {"KeyW", 0x11},
    {"KeyE", 0x12},
    {"KeyR", 0x13},
    {"KeyT", 0x14},
    {"KeyY", 0x15},
    {"KeyU", 0x16},
    {"KeyI", 0x17},
    {"KeyO", 0x18},
    {"KeyP", 0x19},
    {"BracketLeft", 0x1A},
    {"BracketRight", 0x1B},
    {"Enter", 0x1C},
    {"ControlLeft", 0x1D},
    {"KeyA", 0x1E},
    {"KeyS", 0x1F},
    {"KeyD", 0x20},
    {"KeyF", 0x21},
    {"KeyG", 0x22},
    {"KeyH", 0x23},
    {"KeyJ", 0x24},
    {"KeyK", 0x25},
    {"KeyL", 0x26},
    {"Semicolon", 0x27},
    {"Quote", 0x28},
    {"Backquote", 0x29},
    {"ShiftLeft", 0x2A},
    {"Backslash", 0x2B},
    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},
    {"KeyC", 0x2E},
    {"KeyV", 0x2F},
    {"KeyB", 0x30},
    {"KeyN", 0x31},
    {"KeyM", 0x32},
    {"Comma", 0x33},
    {"Period", 0x34},
    {"Slash", 0x35},
    {"ShiftRight", 0x36},
    {"NumpadMultiply", 0x37},
    {"AltLeft", 0x38},
    {"Space", 0x39},
    {"CapsLock", 0x3A},
    {"F1", 0x3B},
    {"F2", 0x3C},
    {"F3", 0x3D},
    {"F4", 0x3E},
    {"F5", 0x3F},
    {"F6", 0x40},
    {"F7", 0x41},
    {"F8", 0x42},
    {"F9", 0x43},
    {"F10", 0x44},
    {"NumLock", 0x45},
    {"ScrollLock", 0x46},
    {"Numpad7", 0x47},
    {"Numpad8", 0x48},
    {"Numpad9", 0x49},
    {"NumpadSubtract", 0x4A},
    {"Numpad4", 0x4B},
    {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},
    {"NumpadAdd", 0x4E},
    {"Numpad1", 0x4F},
    {"Numpad2", 0x50},
    {"Numpad3", 0x51},
    {"Numpad0", 0x52},
    {"NumpadDecimal", 0x53},
    {"IntlBackslash", 0x56},
    {"F11", 0x57},
    {"F12", 0x58},
    {"F13", 0x64},
    {"F14", 0x65},
    {"F15", 0x66},
    {"KanaMode", 0x70},
    {"IntlRo", 0x73},
    {"Convert", 0x79},
    {"NonConvert", 0x7B},
    {"IntlYen", 0x7D},
    {"NumpadEqual", 0x8D},
    {"MediaTrackPrevious", 0x90},
    {"MediaTrackNext", 0x99},
    {"NumpadEnter", 0x9C},
    {"ControlRight", 0x9D},
    {"AudioVolumeMute", 0xA0},
    {"VolumeMute", 0xA0},
    {"MediaPlayPause", 0xA2},
    {"MediaStop", 0xA4},
    {"AudioVolumeDown", 0xAE},
    {"VolumeDown", 0xAE},
    {"AudioVolumeUp", 0xB0},
    {"VolumeUp", 0xB0},
    {"NumpadComma", 0xB3},
    {"NumpadDivide", 0xB5},
    {"PrintScreen", 0xB7},
    {"AltRight", 0xB8},
    {"Pause", 0xC5},
    {"Home", 0xC7},
    {"ArrowUp", 0xC8},
    {"PageUp", 0xC9},
    {"ArrowLeft", 0xCB},
    {"ArrowRight", 0xCD},
    {"End", 0xCF},
    {"ArrowDown", 0xD0},
    {"PageDown", 0xD1},
    {"Insert", 0xD2},
    {"Delete", 0xD3},
    {"MetaLeft", 0xDB},
    {"OSLeft", 0xDB},
    {"MetaRight", 0xDC},
    {"OSRight", 0xDC},
    {"ContextMenu", 0xDD},
    {"Power", 0xDE},
    {"Sleep", 0xDF},
};

bool is_letter_position(std::string_view code) {
  return code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z';
}

// The letter a key event produces, lower case, or 0 when it is not exactly
// one Latin letter.
char latin_letter(std::string_view key) {
  if (key.size() != 1) return 0;
  const char c = key[0];
  if (c >= 'a' && c <= 'z') return c;
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return 0;
}

}  // namespace

int dik_of_code(std::string_view code) {
  for (const Named& n : kCodes) {
    if (n.code == code) return n.dik;
  }
  return 0;
}

std::array<bool, 256> named_codes() {
  std::array<bool, 256> named{};
  for (const Named& n : kCodes) named[static_cast<size_t>(n.dik)] = true;
  return named;
}

int dik_of_event(std::string_view code, std::string_view key) {
  if (is_letter_position(code)) {
    const char letter = latin_letter(key);
    if (letter != 0) {
      const char name[] = {'K', 'e', 'y', static_cast<char>(letter - 'a' + 'A')};
      return dik_of_code(std::string_view(name, 4));
    }
  }
  return dik_of_code(code);
}

void Keyboard::press(const std::string& source, int dik, bool repeat) {
  if (dik <= 0 || dik > 255) return;
  // A repeat of a position already down changes nothing.
  if (held_.count(source) != 0) return;
  // A position first heard of by its repeat was down before the page had the
  // focus: it holds nothing until it is let go.
  if (repeat || held_back_.count(source) != 0) {
    held_back_.insert(source);
    return;
  }
  held_[source] = dik;
  // Another source holding the code already made it down.
  if (holders_[static_cast<size_t>(dik)]++ == 0) latch_.key_down(dik, repeat);
}

void Keyboard::lift(const std::string& source) {
  if (held_back_.erase(source) != 0) return;
  const auto it = held_.find(source);
  // A position pressed before the focus went is known to no source any more.
  if (it == held_.end()) return;
  const int dik = it->second;
  held_.erase(it);
  if (--holders_[static_cast<size_t>(dik)] == 0) latch_.key_up(dik);
}

void Keyboard::key_down(std::string_view code, std::string_view key, bool repeat) {
  press(std::string(code), dik_of_event(code, key), repeat);
}

void Keyboard::key_up(std::string_view code, std::string_view) { lift(std::string(code)); }

void Keyboard::hold(const std::string& source, int dik, bool down) {
  polled_.insert(source);
  if (down) {
    // Pressed while the page has not the focus: no press, now or later.
    if (!focused_ && held_.count(source) == 0) held_back_.insert(source);
    press(source, dik, false);
  } else {
    lift(source);
  }
}

void Keyboard::focus_lost() {
  focused_ = false;
  latch_.focus_lost();
  held_back_.clear();
  // The sources that are polled are seen as they are at the next poll: one
  // held now is held back until it is let go.
  for (const auto& [source, dik] : held_) {
    if (polled_.count(source) != 0) held_back_.insert(source);
  }
  held_.clear();
  holders_.fill(0);
}

void Keyboard::focus_gained() { focused_ = true; }

void Keyboard::read(std::uint8_t keys[256]) { latch_.read(keys); }

void Keyboard::reset() {
  latch_.reset();
  held_.clear();
  held_back_.clear();
  holders_.fill(0);
  focused_ = true;
}

int pad_mask(const Pad& pad) {
  constexpr double kHalf = 0.5;
  int mask = 0;
  if (pad.pressed[13] || pad.axis[1] > kHalf) mask |= 1 << 0;
  if (pad.pressed[14] || pad.axis[0] < -kHalf) mask |= 1 << 1;
  if (pad.pressed[15] || pad.axis[0] > kHalf) mask |= 1 << 2;
  if (pad.pressed[12] || pad.axis[1] < -kHalf) mask |= 1 << 3;
  // Mask bit 4 upward, by standard button: X, Y, B, A, left and right
  // shoulder, back, start, left and right stick press.
  constexpr int kButtonOfBit[] = {2, 3, 1, 0, 4, 5, 8, 9, 10, 11};
  for (int i = 0; i < 10; ++i) {
    if (pad.pressed[kButtonOfBit[i]]) mask |= 1 << (4 + i);
  }
  if (pad.value[6] > kHalf) mask |= 1 << 14;
  if (pad.value[7] > kHalf) mask |= 1 << 15;
  return mask;
}

bool face_down(const Pad& pad) {
  return std::any_of(pad.pressed, pad.pressed + 4, [](bool b) { return b; });
}

}  // namespace kit::web_input
