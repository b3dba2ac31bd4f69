// The game's buttons: the input room's sampling and reading (input/buttons.h)
// on the world's own counters, under the names the frame loop, the duel and
// the screens use.
//
// The counters are members of the world (engine/world.h), so a saved game
// holds them and putting it back restores what every key was doing. The
// input room knows nothing of the world; the engine, which owns it, hands it
// the counters here.
#pragma once

#include <cstdint>

#include "input/buttons.h"

namespace kz {

// Members of the world (engine/world.h).
extern std::int32_t (&g_key_counters)[kKeyCount];
extern std::int32_t (&g_pad_counters)[kPadBits];

// The keyboard and joypad 1 into the world's counters, keyboard first: what
// every frame does before its step.
void sample_keyboard();
void sample_pad();

// The world's counter of joypad bit b; for a bit outside 0 to 15 prints
// "CheckPad error\n" and returns 0.
std::int32_t CheckPad(std::int32_t b);

// Logical button k as the screens read it: its pad bit through CheckPad.
inline std::int32_t button(int k) { return CheckPad(g_pad_slot[k]); }

}  // namespace kz
