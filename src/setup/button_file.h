// The button file as the setup program reads and writes it: "configsave.dat",
// 64 bytes, the eight pad bits and then the eight key codes of the logical
// buttons, each a little-endian signed 32-bit value. Bytes past the 64 belong
// to no one we know of, so a rewrite keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/buttons.h"

namespace kz::setup {

inline constexpr int kFileBytes = 64;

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
  std::string tail;      // bytes past the first 64, kept on a rewrite
  bool found = false;    // false: missing or short, so the defaults, as the game does
};

// Reads `path` as the game would: a missing file or one shorter than 64
// bytes gives the defaults.
ButtonFile read_button_file(const std::string& path);

// What the game could not use, one line per value ("Decide: pad bit 20 is
// outside 0 to 15"); empty when all is well.
std::vector<std::string> problems(const Buttons& buttons);

// Writes the 64 bytes and `tail` to `path` through a temporary file in the
// same folder that is renamed over it, so the file is whole or untouched;
// creates the folder. Refuses values the game could not use. On failure
// false with the reason in *error.
bool write_button_file(const std::string& path, const Buttons& buttons, const std::string& tail,
                       std::string* error);

// A key code's name ("Z", "Return", "Left arrow", "key 0x59").
std::string key_name(int code);
// A pad bit's name under the desktop kit's controller order ("A", "down").
std::string pad_name(int bit);

// The buttons as --print shows them, a line each.
std::string describe(const Buttons& buttons);

}  // namespace kz::setup
