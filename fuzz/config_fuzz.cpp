// The button file: any bytes as configsave.dat.
//
// The input is the file. Only its first 64 bytes configure the buttons; the
// bytes after them, and after those a generator seeded from the whole input,
// choose the keys and joypad bits held in each of a few frames. Every frame
// samples the input and reads every logical button and every joypad bit, so
// a slot that points outside the counters is indexed if anything does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "engine/buttons.h"
#include "kit/fake/fake.h"

namespace {

constexpr int kFrames = 6;
constexpr size_t kFileBytes = 64;

void fail(const char* what) {
  std::fprintf(stderr, "config fuzz: %s\n", what);
  std::abort();
}

// Bytes of the input after the file part, then a generator's.
class Feed {
 public:
  Feed(const std::uint8_t* data, size_t size) : data_(data), size_(size), pos_(std::min(size, kFileBytes)) {
    for (size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ULL;
  }
  std::uint8_t next() {
    if (pos_ < size_) return data_[pos_++];
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint8_t>(state_ >> 56);
  }

 private:
  const std::uint8_t* data_;
  size_t size_;
  size_t pos_;
  std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

bool valid_slot(int k) {
  return kz::g_pad_slot[k] >= 0 && kz::g_pad_slot[k] < kz::kPadBits && kz::g_key_slot[k] >= 0 &&
         kz::g_key_slot[k] < kz::kKeyCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  kit::fake::reset();
  std::fill(std::begin(kz::g_key_counters), std::end(kz::g_key_counters), 0);
  std::fill(std::begin(kz::g_pad_counters), std::end(kz::g_pad_counters), 0);

  kz::apply_config(data, size);
  // A file of 64 bytes or more gives its first 64 as they are; a shorter one
  // is refused whole for the defaults, never applied in part.
  std::int32_t pads[kz::kButtons];
  std::int32_t keys[kz::kButtons];
  if (size >= kFileBytes) {
    for (int k = 0; k < kz::kButtons; ++k) {
      pads[k] = le32(data + 4 * k);
      keys[k] = le32(data + 32 + 4 * k);
    }
  } else {
    kz::default_config();
    std::copy(std::begin(kz::g_pad_slot), std::end(kz::g_pad_slot), pads);
    std::copy(std::begin(kz::g_key_slot), std::end(kz::g_key_slot), keys);
    kz::apply_config(data, size);
  }
  if (!std::equal(std::begin(pads), std::end(pads), kz::g_pad_slot) ||
      !std::equal(std::begin(keys), std::end(keys), kz::g_key_slot)) {
    fail("the slots are not what the file says");
  }

  kit::fake::Fake& kit = kit::fake::get();
  Feed feed(data, size);
  for (int frame = 1; frame <= kFrames; ++frame) {
    // Each configured key down or up, a few other keys, any joypad bits.
    std::fill(std::begin(kit.keys), std::end(kit.keys), 0);
    const std::uint8_t chosen = feed.next();
    for (int k = 0; k < kz::kButtons; ++k) {
      const std::int32_t key = kz::g_key_slot[k];
      if (key >= 0 && key < kz::kKeyCount) kit.keys[key] = (chosen >> k) & 1u;
    }
    for (int extra = feed.next() % 4; extra > 0; --extra) kit.keys[feed.next()] = 1;
    kit.pad_mask =
        static_cast<int>(feed.next()) | (static_cast<int>(feed.next()) << 8) | (static_cast<int>(feed.next()) << 24);

    kz::sample_keyboard();
    kz::sample_pad();

    for (int k = 0; k < kz::kButtons; ++k) {
      const std::int32_t held = kz::button(k);
      if (held < 0 || held > frame) fail("button counter out of range");
      if (valid_slot(k) && held < kz::g_key_counters[kz::g_key_slot[k]]) fail("key not merged into its bit");
      if (kz::g_pad_slot[k] < 0 || kz::g_pad_slot[k] >= kz::kPadBits) {
        if (held != 0) fail("a slot beyond the bits reads as held");
        if (kit.calls.empty() || kit.calls.back().text != "CheckPad error\n") fail("a bad slot not reported");
      }
    }
    for (std::int32_t b = -2; b < kz::kPadBits + 2; ++b) {
      const std::int32_t held = kz::CheckPad(b);
      if (held < 0 || held > frame) fail("pad counter out of range");
    }
  }
  return 0;
}
