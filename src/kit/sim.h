// What a program that plays the game's frames itself asks of the kit.
//
// Online play keeps the game on two machines in step: it feeds both
// players' input to the game, keeps the game's state to go back to, plays
// past frames again without showing them, and decides which of their sounds
// are heard. The game never calls any of this and cannot tell: it reads its
// input, draws and plays sounds through kit.h as always. Every kit that
// shares kit/shared.h has it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/raster.h"
#include "kit/shared.h"

namespace kit::sim {

// The kit's part of a saved game: what the game's frames change inside the
// kit (the random source, the on-screen text log, the blend mode).
struct State {
  shared::Random random;
  bool random_fixed = false;
  int random_value = 0;
  TextLog log;
  int blend_mode = 0;
  int blend_param = 255;
};
State save();
void load(const State& state);
// A digest of the state, the same on every platform for the same game.
std::uint64_t digest(const State& state);

// While set, read_keyboard() gives these keys and read_joypad(1) this mask
// (other pads none), instead of what the devices say. clear_input() gives
// the devices back; read through kit.h meanwhile, they say what a frame of
// the game would have read.
void set_input(const std::uint8_t keys[256], int pad1);
void clear_input();

// While off, drawing changes nothing in the frame: a frame played again
// after a correction is not shown. The blend mode is kept either way.
void set_drawing(bool on);

// Every play and stop of a sound is put to the gate first, which says
// whether the kit carries it out; without a gate all are. The gate may call
// play_sound and stop_sound itself: they then pass.
struct SoundEvent {
  bool stop = false;
  int sound = 0;
  int type = 0;  // kPlayBack or kPlayLoop, for a play
};
using SoundGate = std::function<bool(const SoundEvent&)>;
void set_sound_gate(SoundGate gate);

// Online, the match's clock runs on whatever the window does: with this off
// a kit never waits inside process_messages() while its window is away
// (the player's keys then read as up, as the focus rule says).
void set_pause_when_away(bool on);

// A few lines ('\n' between them) the kit shows over the frame, never in
// it, as it shows "Paused": a room's code, a notice; empty for none.
void set_notice(const std::string& text);

// Told of every line the game prints on the screen.
void set_print_listener(std::function<void(const char* text)> listener);

// The path a sound handle was loaded from, empty for none.
const std::string& sound_path(int sound);

}  // namespace kit::sim
