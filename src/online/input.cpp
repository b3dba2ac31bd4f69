/*
 * Packs one side's devices into a 16-bit input and merges two such inputs into what the game
 * reads, keeping no state between calls.
 */
#include "online/input.h"

namespace online {
namespace {
// The duel's two strike keys, by their DirectInput codes.
constexpr int kKeyZ = 44;
constexpr int kKeyM = 50;
}  // namespace

std::uint16_t side_input(const std::uint8_t keys[256], int pad1, const ButtonMap& own) {
  std::uint16_t bits = 0;
  const auto mask = static_cast<std::uint32_t>(pad1);
  for (int b = 0; b < kButtons; ++b) {
    const std::int32_t key = own.key_slot[b];
    const std::int32_t pad = own.pad_slot[b];
    // The range is tested before the table is indexed, so an entry of -1 or 256 reads as not
    // pressed.
    const bool key_down = key >= 0 && key < 256 && keys[key] != 0;
    const bool pad_down = pad >= 0 && pad < 16 && ((mask >> pad) & 1u) != 0;
    if (key_down || pad_down) bits |= static_cast<std::uint16_t>(1u << b);
  }
  if (keys[kKeyZ] != 0) bits |= kStrikeBit;
  return bits;
}

Merged merge(std::uint16_t left, std::uint16_t right, const ButtonMap& game) {
  Merged m;
  m.keys[kKeyZ] = (left & kStrikeBit) != 0 ? 1 : 0;
  m.keys[kKeyM] = (right & kStrikeBit) != 0 ? 1 : 0;
  // Either side's press counts, and both pressing one button is a single press: 0x001 | 0x101
  // gives 0x01, with the strike bit masked off.
  const std::uint16_t buttons = static_cast<std::uint16_t>((left | right) & 0xFF);
  for (int b = 0; b < kButtons; ++b) {
    const std::int32_t pad = game.pad_slot[b];
    if ((buttons >> b) & 1u && pad >= 0 && pad < 16) m.pad1 |= 1 << pad;
  }
  return m;
}

}  // namespace online
