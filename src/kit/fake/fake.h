// The recording fake kit for unit tests of the game logic.
//
// It draws nothing: every call is recorded with its arguments, input comes
// from fields the test sets, files come from memory, and sheets and sounds
// get predictable handles without touching the disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kit::fake {

struct Call {
  std::string op;            // the kit operation, e.g. "draw_rotated"
  std::vector<double> args;  // its numeric arguments in order
  std::string text;          // its text argument (path, title, printed text)
};

struct Fake {
  std::vector<Call> calls;
  // Cleared, nothing is recorded: for runs of many thousands of frames.
  bool recording = true;

  // Input the next read_keyboard / read_joypad returns.
  std::uint8_t keys[256] = {};
  int pad_mask = 0;

  // clock_ms() returns `clock`; sleep_ms(n) adds n to it.
  int clock = 100000;
  // process_messages() returns non-zero when set; init() fails when set.
  bool window_closed = false;
  bool init_fails = false;

  // Files file_open can find, by path.
  std::map<std::string, std::string> files;
  // Sheets and sounds whose loading fails, by path.
  std::vector<std::string> missing;

  // Handles given out: sheet frame handles count up from 1000, sounds from
  // 500, in load order.
  int next_graph = 1000;
  int next_sound = 500;

  int random_value = 0;  // random_upto(n) returns min(random_value, n)

  // Calls of one operation, in order.
  std::vector<Call> of(const std::string& op) const;
  // The number of calls of one operation.
  size_t count(const std::string& op) const;
};

// The one fake; reset() gives a fresh one.
Fake& get();
void reset();

}  // namespace kit::fake
