// What every kit has in common: the kit's state (the frame and its images,
// the text log, the random source, what a program playing the frames set)
// and the headers of its parts, each in a file of its own: the sheets
// (sheets.h), the sounds' rules (sounds.h), the log file (log_file.h), the
// random source (random.h) and the files the game opens (game_files.h). Nothing here depends on SDL or the
// browser. Only the kits include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/game_files.h"
#include "kit/log_file.h"
#include "kit/random.h"
#include "kit/raster.h"
#include "kit/sheets.h"
#include "kit/sounds.h"

namespace kit::shared {

// Graphic and sound handles are small offsets from fixed bases, so that a
// sound handle passed as a graphic (or 0, -1, garbage) is simply invalid.
inline constexpr int kGraphBase = 0x00100000;
inline constexpr int kSoundBase = 0x00200000;

struct State {
  Frame frame;
  std::vector<std::unique_ptr<Image>> images;  // by handle - kGraphBase; null while uncut
  std::vector<UncutFrame> uncut;               // the same indices
  std::size_t next_uncut = 0;                  // no frame before it is uncut
  long long cut_step_ns = kCutMarginNs;        // how long the last step of cutting in a wait took
  TextLog log;
  Random random;
  // Set when random-upto must return min(fixed, n) instead of a random value.
  bool random_fixed = false;
  int random_value = 0;
  // Told of every screen-print (the headless kit traces them).
  std::function<void(const char*)> print_listener;
  // What a program playing the frames itself set (kit/sim.h).
  bool input_set = false;
  std::uint8_t input_keys[256] = {};
  int input_pad = 0;
  bool drawing = true;
  std::function<bool(bool stop, int sound, int type)> sound_gate;
  bool in_sound_gate = false;
  std::vector<std::string> sound_paths;  // by handle - kSoundBase
  bool pause_when_away = true;
  std::string notice;  // shown over the frame by the kits that have a screen
};

State& state();

// For the kits' read_keyboard and read_joypad: true, with the input filled
// in, while a program feeds the game its input (kit/sim.h).
bool input_override(std::uint8_t keys[256]);
bool pad_override(int pad, int* mask);
// For the kits' play_sound and stop_sound, once the handle is known to be
// valid: whether to carry it out (kit/sim.h).
bool sound_allowed(bool stop, int sound, int type);
// For the kits' load_sound: the path of the handle it gives out.
void remember_sound(int sound, const char* path);

// The frame as flip_screen shows it: with the on-screen text log drawn over
// it (kit.h's screen_print).
Frame& frame_to_show();

// Lets the large, short-lived decode buffers of start-up be reused instead
// of mapped afresh each time; called by kit init.
void tune_allocator();

// Releases every image and open file (kit shutdown and tests).
void reset();

}  // namespace kit::shared
