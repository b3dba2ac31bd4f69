#include "setup/settei.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kit/files.h"
#include "kit/kit.h"
#include "kit/paths.h"
#include "kit/raster.h"
#include "kit/terminal.h"

namespace kz::setup {
namespace {

// Key codes and pad bits the window itself answers to, beside the game's
// own Escape and Z.
constexpr int kKeyReturn = 0x1C;
constexpr int kKeySpace = 0x39;
constexpr int kKeyPadEnter = 0x9C;
constexpr int kKeyUp = 0xC8;
constexpr int kKeyDown = 0xD0;
constexpr int kKeyLeft = 0xCB;
constexpr int kKeyRight = 0xCD;
constexpr int kPadDown = 0, kPadLeft = 1, kPadRight = 2, kPadUp = 3, kPadB = 6, kPadA = 7, kPadStart = 11;

// The game's palette.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kInk{0x18, 0x14, 0x25};
constexpr Rgb kNight{0x26, 0x2b, 0x44};
constexpr Rgb kSlate{0x3a, 0x44, 0x66};
constexpr Rgb kSteel{0x5a, 0x69, 0x88};
constexpr Rgb kGrey{0x8b, 0x9b, 0xb4};
constexpr Rgb kCream{0xea, 0xd4, 0xaa};
constexpr Rgb kGold{0xfe, 0xae, 0x34};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kRed{0xe4, 0x3b, 0x44};
constexpr Rgb kLime{0x63, 0xc7, 0x4d};

kit::Colour colour(Rgb c) { return kit::pack_colour(c.r, c.g, c.b); }

void box(int x, int y, int w, int h, Rgb fill, Rgb rim) {
  kit::fill_rect(x - 1, y - 1, x + w + 1, y + h + 1, colour(kInk), 1);
  kit::fill_rect(x, y, x + w, y + h, colour(rim), 1);
  kit::fill_rect(x + 2, y + 2, x + w - 2, y + h - 2, colour(fill), 1);
}

// The kit's log font at a whole scale, with an ink outline like the log's.
void text(int left, int top, const std::string& s, int scale, Rgb ink) {
  kit::for_each_text_pixel(s.c_str(), left, top, scale, [scale](int x, int y) {
    kit::fill_rect(x - scale, y, x + 2 * scale, y + scale, colour(kInk), 1);
    kit::fill_rect(x, y - scale, x + scale, y + 2 * scale, colour(kInk), 1);
  });
  kit::for_each_text_pixel(s.c_str(), left, top, scale,
                           [scale, ink](int x, int y) { kit::fill_rect(x, y, x + scale, y + scale, colour(ink), 1); });
}

int text_width(const std::string& s, int scale) { return static_cast<int>(s.size()) * kit::kTextAdvance * scale; }

constexpr int kTop = 66;
constexpr int kRowHeight = 26;

}  // namespace

C_settei::C_settei(const ButtonFile& loaded, const std::string& source, std::string target)
    : buttons_(loaded.buttons), tail_(loaded.tail), target_(std::move(target)) {
  const std::vector<std::string> bad = problems(buttons_);
  if (!bad.empty()) {
    status_ = "The game cannot use " + bad.front() + ". Change it or take the defaults.";
    status_is_error_ = true;
  } else if (loaded.found) {
    status_ = "Read " + source;
  } else {
    status_ = "No button file yet: the standard buttons.";
  }
}

void C_settei::update(const std::uint8_t keys[256], int pad_mask) {
  const int pad_pressed = pad_mask & ~prev_pad_;
  prev_pad_ = pad_mask;
  int key_pressed = -1;
  for (int i = 0; i < 256; ++i) {
    if (keys[i] != 0 && prev_keys_[i] == 0 && key_pressed < 0) key_pressed = i;
    prev_keys_[i] = keys[i];
  }
  // A pad's face button also strikes as a duel key on the keyboard; in a
  // frame with a new pad button, that button is what was pressed.
  if (pad_pressed != 0) key_pressed = -1;
  if (pad_pressed == 0 && key_pressed < 0) return;
  const auto pad = [pad_pressed](int bit) { return (pad_pressed >> bit) & 1; };

  if (capturing_) {
    capturing_ = false;
    if (key_pressed == kKeyEscape) {
      status_ = "Unchanged.";
    } else if (key_pressed >= 0) {
      buttons_.key[cursor_] = key_pressed;
      status_ = std::string(kButtonNames[cursor_]) + " is now the key " + key_name(key_pressed) + ". Save to keep it.";
    } else {
      int bit = 0;
      while (!pad(bit)) ++bit;
      buttons_.pad[cursor_] = bit;
      status_ = std::string(kButtonNames[cursor_]) + " is now the pad's " + pad_name(bit) + ". Save to keep it.";
    }
    status_is_error_ = false;
    return;
  }
  const auto is = [key_pressed](std::initializer_list<int> codes) {
    for (const int c : codes) {
      if (c == key_pressed) return true;
    }
    return false;
  };
  if (is({kKeyUp}) || pad(kPadUp)) {
    cursor_ = cursor_ >= kRowSave ? kButtons - 1 : (cursor_ + kRows - 1) % kRows;
    if (cursor_ == kRowQuit) cursor_ = kRowSave;
  } else if (is({kKeyDown}) || pad(kPadDown)) {
    cursor_ = cursor_ >= kRowSave ? 0 : cursor_ + 1;
  } else if ((is({kKeyLeft}) || pad(kPadLeft)) && cursor_ > kRowSave) {
    --cursor_;
  } else if ((is({kKeyRight}) || pad(kPadRight)) && cursor_ >= kRowSave && cursor_ < kRowQuit) {
    ++cursor_;
  } else if (is({kKeyReturn, kKeyPadEnter, kKeySpace, kKeyZ}) || pad(kPadA) || pad(kPadStart)) {
    pick();
  } else if (is({kKeyEscape}) || pad(kPadB)) {
    done_ = true;
  }
}

void C_settei::pick() {
  status_is_error_ = false;
  if (cursor_ < kButtons) {
    capturing_ = true;
    status_ = "Press the new key or pad button for " + std::string(kButtonNames[cursor_]) + " (Escape: back)";
  } else if (cursor_ == kRowSave) {
    save();
  } else if (cursor_ == kRowDefaults) {
    buttons_ = default_buttons();
    status_ = "The standard buttons. Save to keep them.";
  } else {
    done_ = true;
  }
}

void C_settei::save() {
  if (target_.empty()) {
    status_ = "Not saved: no config folder (HOME or XDG_CONFIG_HOME).";
    status_is_error_ = true;
    return;
  }
  // The file being replaced keeps whatever it holds past the 64 bytes; a new
  // one takes the tail of the file the buttons were read from.
  ButtonFile replaced = read_button_file(target_);
  if (!replaced.found && !replaced.too_long) replaced.tail = tail_;
  std::string error;
  if (write_button_file(target_, buttons_, replaced, &error)) {
    status_ = "Saved " + target_;
    status_is_error_ = false;
  } else {
    status_ = "Not saved: " + error;
    status_is_error_ = true;
  }
}

void C_settei::draw() const {
  kit::set_blend_mode(0, 255);
  kit::fill_rect(0, 0, kit::kScreenWidth, kit::kScreenHeight, colour(kNight), 1);
  kit::fill_rect(0, 0, kit::kScreenWidth, 40, colour(kInk), 1);
  const std::string title = "KAZANAMI  BUTTONS";
  text((kit::kScreenWidth - text_width(title, 2)) / 2, 10, title, 2, kGold);
  text(52, 50, "button", 1, kGrey);
  text(150, 50, "key", 1, kGrey);
  text(340, 50, "pad", 1, kGrey);
  for (int k = 0; k < kButtons; ++k) {
    const int y = kTop + k * kRowHeight;
    const bool here = cursor_ == k;
    box(40, y, 432, kRowHeight - 4, here ? kSlate : kNight, here ? kGold : kSteel);
    const Rgb ink = here ? kWhite : kCream;
    text(52, y + 1, kButtonNames[k], 2, ink);
    const bool key_ok = buttons_.key[k] >= 0 && buttons_.key[k] <= 255;
    const bool pad_ok = buttons_.pad[k] >= 0 && buttons_.pad[k] <= 15;
    if (here && capturing_) {
      text(150, y + 1, "press a key or button", 2, kGold);
    } else {
      text(150, y + 1, key_name(buttons_.key[k]), 2, key_ok ? ink : kRed);
      text(340, y + 1, pad_name(buttons_.pad[k]), 2, pad_ok ? ink : kRed);
    }
  }
  const char* actions[] = {"Save", "Defaults", "Quit"};
  for (int a = 0; a < 3; ++a) {
    const int x = 40 + a * 148;
    const int y = kTop + kButtons * kRowHeight + 4;
    const bool here = cursor_ == kRowSave + a;
    box(x, y, 136, 24, here ? kSlate : kNight, here ? kGold : kSteel);
    text(x + (136 - text_width(actions[a], 2)) / 2, y + 2, actions[a], 2, here ? kWhite : kCream);
  }
  const int status_y = kTop + kButtons * kRowHeight + 38;
  text(40, status_y, status_.substr(0, 72), 1, status_is_error_ ? kRed : kLime);
  if (status_.size() > 72) text(40, status_y + 12, status_.substr(72, 72), 1, status_is_error_ ? kRed : kLime);
  text(40, kit::kScreenHeight - 16, "Up/Down choose   Return or pad A change   Escape or pad B leave", 1, kGrey);
}

namespace {

constexpr const char* kProgram = "kazanami-setup";

int print_buttons() {
  const std::string source = kit::paths::button_file_to_read();
  const ButtonFile loaded = read_button_file(source);
  if (loaded.found) {
    std::printf("Buttons from %s:\n", kit::terminal::excerpt(source).c_str());
  } else {
    std::printf("No button file (%s): the standard buttons.\n", kit::terminal::excerpt(source).c_str());
  }
  std::fputs(describe(loaded.buttons).c_str(), stdout);
  if (!kit::terminal::output_written(kProgram)) return 1;
  const std::vector<std::string> bad = problems(loaded.buttons);
  for (const std::string& b : bad) std::fprintf(stderr, "%s: the game cannot use %s\n", kProgram, b.c_str());
  return bad.empty() ? 0 : 1;
}

int reset_buttons() {
  const std::string target = kit::paths::user_button_file();
  if (target.empty()) {
    std::fprintf(stderr, "%s: no config folder (set HOME or XDG_CONFIG_HOME)\n", kProgram);
    return 1;
  }
  std::string error;
  if (!write_button_file(target, default_buttons(), read_button_file(target), &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::printf("Wrote the standard buttons to %s\n", kit::terminal::excerpt(target).c_str());
  return kit::terminal::output_written(kProgram) ? 0 : 1;
}

int run_window() {
  const std::string source = kit::paths::button_file_to_read();
  C_settei settei(read_button_file(source), source, kit::paths::user_button_file());
  kit::set_window_mode(1);
  kit::set_graphics_mode(kit::kScreenWidth, kit::kScreenHeight, 16, 60);
  kit::set_window_title("Kazanami buttons");
  kit::set_window_icon(101);
  if (kit::init() != 0) return 1;
  kit::set_draw_target_back();
  int last = kit::clock_ms();
  while (!settei.done() && kit::process_messages() == 0) {
    kit::clear_screen();
    std::uint8_t keys[256] = {};
    kit::read_keyboard(keys);
    settei.update(keys, kit::read_joypad(1));
    settei.draw();
    kit::flip_screen();
    const int now = kit::clock_ms();
    const int spent = (now - last) & 0x7FFFFFFF;
    kit::sleep_ms(spent < 16 ? 16 - spent : 0);
    last = kit::clock_ms();
  }
  kit::end();
  return 0;
}

}  // namespace

int setup_main(int argc, char** argv) {
  if (!kit::terminal::standard_streams_open(kProgram)) return 2;
  const std::string arg = argc > 1 ? argv[1] : "";
  // A full disk, a size limit or a reader gone away is a write that failed
  // and is said so. A signal that ends the program takes the button file
  // being written with it; with the window open, SIGINT and SIGTERM close the
  // window instead, after a save in progress.
  kit::files::fail_writes_instead_of_signals();
  if (arg.empty()) {
    kit::files::remove_temporary_files_on_signals({SIGHUP});
  } else {
    kit::files::remove_temporary_files_on_signals({SIGINT, SIGTERM, SIGHUP});
  }
  if (argc > 2 || (!arg.empty() && arg != "--print" && arg != "--reset")) {
    const bool help = argc == 2 && (arg == "--help" || arg == "-h");
    std::fprintf(help ? stdout : stderr,
                 "Usage: kazanami-setup [--print | --reset]\n"
                 "  (no option)  a window for changing the game's buttons\n"
                 "  --print      print the buttons the game would use\n"
                 "  --reset      write the standard buttons\n"
                 "The buttons are read from %s when it is a file, else from configsave.dat\n"
                 "in the game's data folder, and saved to the former.\n",
                 kit::terminal::excerpt(kit::paths::user_button_file()).c_str());
    if (!help) return 2;
    return kit::terminal::output_written(kProgram) ? 0 : 1;
  }
  if (arg == "--print") return print_buttons();
  if (arg == "--reset") return reset_buttons();
  return run_window();
}

}  // namespace kz::setup
