// Per-frame hold counters for every keyboard key and joypad bit, and the eight
// configurable logical buttons that tie a joypad bit to a key.
//
// A counter is 0 while its key is up and counts the frames it has been down,
// so 1 means "pressed in this frame". Each frame the key of every logical
// button is merged into its joypad bit, so readers of the joypad counters see
// the keyboard too.
//
// The counters are part of the game's state, so this room keeps none of its
// own: its functions work on the counters they are given, and the world holds
// the game's (engine/buttons.h names them for the rest of the game). Only the
// button configuration, which start-up reads once, lives here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kz {

inline constexpr int kKeyCount = 256;
inline constexpr int kPadBits = 16;
inline constexpr int kButtons = 8;

// Logical buttons, named by their default keys.
inline constexpr int kButtonLeft = 0;
inline constexpr int kButtonRight = 1;
inline constexpr int kButtonUp = 2;
inline constexpr int kButtonDown = 3;
inline constexpr int kButtonDecide = 4;  // Z
inline constexpr int kButtonCancel = 5;  // X
inline constexpr int kButtonC = 6;
inline constexpr int kButtonA = 7;

// DirectInput codes of the keys the game reads directly.
inline constexpr int kKeyEscape = 1;
inline constexpr int kKeyZ = 44;
inline constexpr int kKeyV = 47;
inline constexpr int kKeyM = 50;

// The hold counters of every key and every joypad bit. Plain numbers with no
// padding: the world's copy is hashed byte for byte and saved with each game.
struct ButtonCounters {
  std::int32_t keys[kKeyCount] = {};
  std::int32_t pads[kPadBits] = {};
};

// The pad bit and the key of each logical button: configuration, read once
// at start-up and shared by every set of counters.
extern std::int32_t g_pad_slot[kButtons];
extern std::int32_t g_key_slot[kButtons];

// Reads "configsave.dat" through the kit (pad bits, then key codes, 8
// little-endian 32-bit values each). A missing file or one shorter than 64
// bytes gives the defaults. Values out of range are kept: such a button
// reads as never pressed and reports "CheckPad error".
void load_config();
// The configuration from the bytes of a button file (the first 64 count).
void apply_config(const unsigned char* bytes, size_t size);
void default_config();

// Samples the keyboard into the key counters.
void sample_keyboard(ButtonCounters& counters);
// Samples joypad 1 into the pad counters and merges each logical button's
// key into its pad bit; the keys are sampled first.
void sample_pad(ButtonCounters& counters);

// The counter of joypad bit b; for a bit outside 0 to 15 prints
// "CheckPad error\n" and returns 0.
std::int32_t CheckPad(const ButtonCounters& counters, std::int32_t b);

}  // namespace kz
