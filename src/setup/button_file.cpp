#include "setup/button_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "input/buttons.h"
#include "kit/files.h"
#include "kit/paths.h"
#include "kit/terminal.h"

namespace kz::setup {
namespace {

// The game's own reading of the file leaves its result in the slots.
Buttons from_game_slots() {
  Buttons b{};
  std::copy(std::begin(kz::g_pad_slot), std::end(kz::g_pad_slot), b.pad);
  std::copy(std::begin(kz::g_key_slot), std::end(kz::g_key_slot), b.key);
  return b;
}

void write_le32(std::int32_t v, char* p) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

struct KeyName {
  int code;
  const char* name;
};

// The keys a player is likely to choose; any other shows its code.
constexpr KeyName kKeyNames[] = {
    {0x01, "Escape"},      {0x0C, "Minus"},     {0x0D, "Equals"},       {0x0E, "Backspace"},  {0x0F, "Tab"},
    {0x1A, "["},           {0x1B, "]"},         {0x1C, "Return"},       {0x1D, "Left Ctrl"},  {0x27, ";"},
    {0x28, "'"},           {0x29, "`"},         {0x2A, "Left Shift"},   {0x2B, "\\"},         {0x33, ","},
    {0x34, "."},           {0x35, "/"},         {0x36, "Right Shift"},  {0x37, "Keypad *"},   {0x38, "Left Alt"},
    {0x39, "Space"},       {0x3A, "Caps Lock"}, {0x47, "Keypad 7"},     {0x48, "Keypad 8"},   {0x49, "Keypad 9"},
    {0x4A, "Keypad -"},    {0x4B, "Keypad 4"},  {0x4C, "Keypad 5"},     {0x4D, "Keypad 6"},   {0x4E, "Keypad +"},
    {0x4F, "Keypad 1"},    {0x50, "Keypad 2"},  {0x51, "Keypad 3"},     {0x52, "Keypad 0"},   {0x53, "Keypad ."},
    {0x57, "F11"},         {0x58, "F12"},       {0x9C, "Keypad Enter"}, {0x9D, "Right Ctrl"}, {0xB5, "Keypad /"},
    {0xB8, "Right Alt"},   {0xC7, "Home"},      {0xC8, "Up arrow"},     {0xC9, "Page Up"},    {0xCB, "Left arrow"},
    {0xCD, "Right arrow"}, {0xCF, "End"},       {0xD0, "Down arrow"},   {0xD1, "Page Down"},  {0xD2, "Insert"},
    {0xD3, "Delete"},
};

// The letter rows of a PC keyboard by DirectInput code.
constexpr const char* kLetterRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr int kLetterRowStart[] = {0x10, 0x1E, 0x2C};

}  // namespace

const char* const kButtonNames[kButtons] = {"Left", "Right", "Up", "Down", "Decide", "Cancel", "C", "A"};

Buttons default_buttons() {
  kz::default_config();
  return from_game_slots();
}

ButtonFile read_button_file(const std::string& path) {
  ButtonFile out;
  out.buttons = default_buttons();
  const int fd = kit::files::open_regular(path);
  if (fd < 0) return out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
    out.mode = st.st_mode & 0777;
    out.group = static_cast<long>(st.st_gid);
  }
  // The 64 bytes, and the tail when it is short enough to keep: nothing more
  // is read, whatever the file's size.
  const bool tail_fits = static_cast<std::uint64_t>(st.st_size) <= kFileBytes + kMostTailBytes;
  std::string bytes;
  std::string why;
  const bool read = kit::files::read_up_to(fd, tail_fits ? kFileBytes + kMostTailBytes : kFileBytes, &bytes, &why);
  ::close(fd);
  if (bytes.size() < static_cast<size_t>(kFileBytes)) return out;
  out.too_long = !tail_fits || !read;
  kz::apply_config(reinterpret_cast<const unsigned char*>(bytes.data()), kFileBytes);
  out.buttons = from_game_slots();
  if (!out.too_long) out.tail = bytes.substr(kFileBytes);
  out.found = true;
  return out;
}

std::vector<std::string> problems(const Buttons& buttons) {
  std::vector<std::string> out;
  for (int k = 0; k < kButtons; ++k) {
    if (buttons.pad[k] < 0 || buttons.pad[k] > 15) {
      out.push_back(std::string(kButtonNames[k]) + ": pad bit " + std::to_string(buttons.pad[k]) +
                    " is outside 0 to 15");
    }
    if (buttons.key[k] < 0 || buttons.key[k] > 255) {
      out.push_back(std::string(kButtonNames[k]) + ": key code " + std::to_string(buttons.key[k]) +
                    " is outside 0 to 255");
    }
  }
  return out;
}

bool write_button_file(const std::string& path, const Buttons& buttons, const ButtonFile& replaced,
                       std::string* error) {
  const std::vector<std::string> bad = problems(buttons);
  if (!bad.empty()) {
    *error = "not saved, the game could not use " + bad.front();
    return false;
  }
  const std::string shown = kit::terminal::excerpt(path);
  if (replaced.too_long) {
    *error = shown + " holds more than a button file (its first " + std::to_string(kFileBytes) +
             " bytes are the buttons, and more than " + std::to_string(kMostTailBytes) +
             " follow); it is left as it is: move it away first";
    return false;
  }
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !kit::paths::make_dirs(path.substr(0, slash))) {
    *error = "cannot create the folder " + kit::terminal::excerpt(path.substr(0, slash)) + ": " + std::strerror(errno);
    return false;
  }
  std::string bytes(kFileBytes, '\0');
  for (int k = 0; k < kButtons; ++k) {
    write_le32(buttons.pad[k], &bytes[4 * static_cast<size_t>(k)]);
    write_le32(buttons.key[k], &bytes[32 + 4 * static_cast<size_t>(k)]);
  }
  bytes += replaced.tail;
  // The new file starts private (0600); it is widened below only to the
  // permissions of the file it replaces.
  kit::files::NewFile file(path, 0600);
  if (file.fd() < 0) {
    *error = "cannot write in the folder of " + shown + ": " + std::strerror(errno);
    return false;
  }
  // The group of the replaced file, or none of its group's permissions.
  mode_t mode = static_cast<mode_t>(replaced.mode & 0777);
  if (replaced.group >= 0 && static_cast<gid_t>(replaced.group) != getegid() &&
      fchown(file.fd(), static_cast<uid_t>(-1), static_cast<gid_t>(replaced.group)) != 0) {
    mode &= ~static_cast<mode_t>(0070);
  }
  // Whole or not at all: the bytes reach the disk before the new name does.
  bool ok = fchmod(file.fd(), mode) == 0 && file.write(bytes) && fsync(file.fd()) == 0;
  const int saved_errno = errno;
  ok = file.close() && ok;
  if (!ok || !file.place()) {
    *error = "cannot write " + shown + ": " + std::strerror(ok ? errno : saved_errno);
    return false;
  }
  return true;
}

std::string key_name(int code) {
  for (const KeyName& k : kKeyNames) {
    if (k.code == code) return k.name;
  }
  for (int row = 0; row < 3; ++row) {
    const int offset = code - kLetterRowStart[row];
    if (offset >= 0 && offset < static_cast<int>(std::strlen(kLetterRows[row]))) {
      return std::string(1, kLetterRows[row][offset]);
    }
  }
  if (code >= 0x02 && code <= 0x0B) return std::string(1, "1234567890"[code - 0x02]);
  if (code >= 0x3B && code <= 0x44) return "F" + std::to_string(code - 0x3B + 1);
  char buf[16];
  std::snprintf(buf, sizeof buf, "key 0x%02X", static_cast<unsigned>(code) & 0xFFu);
  return code >= 0 && code <= 255 ? buf : "key " + std::to_string(code);
}

std::string pad_name(int bit) {
  static const char* const kNames[16] = {"down", "left", "right", "up",    "X",       "Y",       "B",  "A",
                                         "LB",   "RB",   "Back",  "Start", "L stick", "R stick", "LT", "RT"};
  if (bit < 0 || bit > 15) return "bit " + std::to_string(bit);
  return kNames[bit];
}

std::string describe(const Buttons& buttons) {
  std::string out;
  for (int k = 0; k < kButtons; ++k) {
    char line[160];
    std::snprintf(line, sizeof line, "%-7s key %-13s (code %3d)   pad %-8s (bit %2d)\n", kButtonNames[k],
                  key_name(buttons.key[k]).c_str(), static_cast<int>(buttons.key[k]), pad_name(buttons.pad[k]).c_str(),
                  static_cast<int>(buttons.pad[k]));
    out += line;
  }
  return out;
}

}  // namespace kz::setup
