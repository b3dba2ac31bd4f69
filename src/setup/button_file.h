// The button file as the setup program reads and writes it: "configsave.dat",
// 64 bytes, the eight pad bits and then the eight key codes of the logical
// buttons, each a little-endian signed 32-bit value. Bytes past the 64 belong
// to no one we know of, so a rewrite keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/buttons.h"

namespace kz::setup {

inline constexpr int kFileBytes = 64;
// The most bytes past the 64 that a rewrite keeps. A file with more is no
// button file the game or this program wrote: it is read for its buttons,
// but not rewritten.
inline constexpr std::size_t kMostTailBytes = 64 * 1024;

struct Buttons {
  std::int32_t pad[kButtons];
  std::int32_t key[kButtons];
  bool operator==(const Buttons&) const = default;
};

// The standard set, the game's own defaults.
Buttons default_buttons();

// The names the setup window and --print use for the logical buttons.
extern const char* const kButtonNames[kButtons];

struct ButtonFile {
  Buttons buttons;
  std::string tail;    // bytes past the first 64, kept on a rewrite
  bool found = false;  // false: missing or short, so the defaults, as the game does
  // More than kMostTailBytes past the 64: the tail is not read, and the file
  // cannot be rewritten without losing it.
  bool too_long = false;
  // The permissions of the file read: a rewrite gives them to the new file,
  // so that no byte read from it reaches more readers than it had. 0600 for
  // a missing file, and for one that is not ours (read through a link).
  unsigned mode = 0600;
  long group = -1;  // its group, for the same reason; -1 for none
};

// Reads `path` as the game would: a missing file or one shorter than 64
// bytes gives the defaults, and so does anything there that is not a regular
// file (a folder, a FIFO, a device, a socket). Reads no more than the 64
// bytes and a tail of at most kMostTailBytes.
ButtonFile read_button_file(const std::string& path);

// What the game could not use, one line per value ("Decide: pad bit 20 is
// outside 0 to 15"); empty when all is well.
std::vector<std::string> problems(const Buttons& buttons);

// Writes the 64 bytes and `replaced`'s tail to `path` through a temporary
// file in the same folder that is renamed over it, so the file is whole or
// untouched; creates the folder. `replaced` is what read_button_file(path)
// gave: the new file takes its permissions. A link at `path` is replaced by
// the new file, its target left as it was. Refuses values the game could not
// use, and a file too long to keep whole. On failure false with the reason
// in *error.
bool write_button_file(const std::string& path, const Buttons& buttons, const ButtonFile& replaced, std::string* error);

// A key code's name ("Z", "Return", "Left arrow", "key 0x59").
std::string key_name(int code);
// A pad bit's name under the desktop kit's controller order ("A", "down").
std::string pad_name(int bit);

// The buttons as --print shows them, a line each.
std::string describe(const Buttons& buttons);

}  // namespace kz::setup
