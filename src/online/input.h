// One side's input in an online match, and both sides' input as the game
// reads it.
//
// A side sends what its player does, not its keyboard: its eight logical
// buttons as its own button file names them, and its strike (the key Z, or
// a pad face button, which the kits read as Z). Both games then read the
// same merged input, whatever either player's keys: the menus take both
// sides' buttons, as pad bits, so either may steer; the duel reads only the
// strikes, the left side's as Z and the right side's as M, so no side can
// strike for the other. Escape, V and every other key stay on their own
// machine.
#pragma once

#include <array>
#include <cstdint>

namespace online {

inline constexpr int kButtons = 8;
// Bits 0 to 7 are the logical buttons in the game's order (left, right, up,
// down, decide, cancel, C, A); bit 8 the strike.
inline constexpr std::uint16_t kStrikeBit = 1u << 8;
inline constexpr std::uint16_t kInputBits = 0x1FF;

// Which key and which pad bit each logical button is (a button file's two
// tables). An entry out of range is a button that reads as never pressed,
// as it is for the game.
struct ButtonMap {
  std::int32_t pad_slot[kButtons];
  std::int32_t key_slot[kButtons];
};

// The side's input from what its kit read this frame: 256 key bytes and
// the mask of pad 1.
std::uint16_t side_input(const std::uint8_t keys[256], int pad1, const ButtonMap& own);

// What the game reads in a frame of the match.
struct Merged {
  std::array<std::uint8_t, 256> keys{};
  int pad1 = 0;
};

// One frame's input as the game reads it.
struct RawInput {
  std::array<std::uint8_t, 256> keys{};
  int pad1 = 0;
};

// `game` is the button map the game itself was started with, the same on
// both machines.
Merged merge(std::uint16_t left, std::uint16_t right, const ButtonMap& game);

}  // namespace online
