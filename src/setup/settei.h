// The setup window: the eight buttons with their key and pad button, chosen
// with the arrows (or the d-pad) and changed by pressing the new key or pad
// button; "Save", "Defaults" and "Quit" below. Drawn into the kit's frame with
// the game's palette and the kit's own font, so it looks like the game.
#pragma once

#include <cstdint>
#include <string>

#include "setup/button_file.h"

namespace kz::setup {

class C_settei {
 public:
  static constexpr int kRowSave = kButtons;
  static constexpr int kRowDefaults = kButtons + 1;
  static constexpr int kRowQuit = kButtons + 2;
  static constexpr int kRows = kButtons + 3;

  // `source` is where the buttons were read from (for the status line),
  // `target` where Save writes.
  C_settei(const ButtonFile& loaded, const std::string& source, std::string target);

  // One frame of input: the kit's 256 key bytes and pad 1's mask.
  void update(const std::uint8_t keys[256], int pad_mask);
  void draw() const;

  bool done() const { return done_; }
  const Buttons& buttons() const { return buttons_; }
  int cursor() const { return cursor_; }
  bool capturing() const { return capturing_; }
  const std::string& status() const { return status_; }

 private:
  void pick();
  void save();

  Buttons buttons_;
  std::string tail_;
  std::string target_;
  std::string status_;
  bool status_is_error_ = false;
  int cursor_ = 0;
  bool capturing_ = false;
  bool done_ = false;
  std::uint8_t prev_keys_[256] = {};
  int prev_pad_ = 0;
};

// The program: with --print, --reset or --help the text answer; otherwise
// the window until Quit, Escape or a close. The exit status.
int setup_main(int argc, char** argv);

}  // namespace kz::setup
