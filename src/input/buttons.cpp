#include "input/buttons.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "kit/kit.h"

namespace kz {

std::int32_t g_pad_slot[kButtons];
std::int32_t g_key_slot[kButtons];

namespace {
// Counters saturate instead of overflowing after a key is held for a year.
std::int32_t held_one_more(std::int32_t c) { return c < INT32_MAX ? c + 1 : c; }

constexpr std::int32_t kDefaultPad[kButtons] = {1, 2, 3, 0, 7, 6, 4, 8};
constexpr std::int32_t kDefaultKey[kButtons] = {203, 205, 200, 208, 44, 45, 46, 30};
constexpr size_t kConfigBytes = 64;

std::int32_t read_le32(const unsigned char* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}
}  // namespace

void default_config() {
  std::copy(std::begin(kDefaultPad), std::end(kDefaultPad), g_pad_slot);
  std::copy(std::begin(kDefaultKey), std::end(kDefaultKey), g_key_slot);
}

void load_config() {
  // Through the kit's file reading, which knows where a player's own button
  // file lives on its platform.
  const int f = kit::file_open("configsave.dat");
  if (f == 0) {
    default_config();
    return;
  }
  unsigned char bytes[kConfigBytes];
  size_t got = 0;
  for (int c; got < kConfigBytes && (c = kit::file_getc(f)) >= 0; ++got) {
    bytes[got] = static_cast<unsigned char>(c);
  }
  kit::file_close(f);
  apply_config(bytes, got);
}

void apply_config(const unsigned char* bytes, size_t size) {
  // A short file would leave slots undefined; the defaults are the only
  // configuration that is known to work.
  if (bytes == nullptr || size < kConfigBytes) {
    default_config();
    return;
  }
  for (int k = 0; k < kButtons; ++k) {
    g_pad_slot[k] = read_le32(bytes + 4 * k);
    g_key_slot[k] = read_le32(bytes + 32 + 4 * k);
  }
}

void sample_keyboard(ButtonCounters& counters) {
  std::uint8_t keys[kKeyCount] = {};
  kit::read_keyboard(keys);
  for (int i = 0; i < kKeyCount; ++i) {
    counters.keys[i] = keys[i] != 0 ? held_one_more(counters.keys[i]) : 0;
  }
}

void sample_pad(ButtonCounters& counters) {
  const std::uint32_t mask = static_cast<std::uint32_t>(kit::read_joypad(1));
  for (int i = 0; i < kPadBits; ++i) {
    counters.pads[i] = (mask >> i) & 1u ? held_one_more(counters.pads[i]) : 0;
  }
  for (int k = 0; k < kButtons; ++k) {
    const std::int32_t p = g_pad_slot[k];
    const std::int32_t key = g_key_slot[k];
    if (p < 0 || p >= kPadBits || key < 0 || key >= kKeyCount) continue;
    counters.pads[p] = std::max(counters.pads[p], counters.keys[key]);
  }
}

std::int32_t CheckPad(const ButtonCounters& counters, std::int32_t b) {
  if (b >= 0 && b < kPadBits) return counters.pads[b];
  kit::screen_print("CheckPad error\n");
  return 0;
}

}  // namespace kz
