/*
 * Turns each frame's input into text lines for the keys and pad bits that changed since the
 * previous call, and cuts that text at a chosen frame to make the script.
 */
#include "online/input_record.h"

#include <algorithm>

namespace online {
namespace {

std::string key_name(int code) {
  // The merged input holds the two strike keys only.
  return code == 44 ? "Z" : code == 50 ? "M" : "key" + std::to_string(code);
}

}  // namespace

void InputRecord::line(Frame f, const std::string& key, bool down) {
  // Noted before the text is appended, so the offset is where the frame's first line begins; its
  // later lines add no entry.
  if (starts_.empty() || starts_.back().first != f) starts_.emplace_back(f, lines_.size());
  lines_ += std::to_string(f) + " " + key + (down ? " down\n" : " up\n");
}

void InputRecord::frame(Frame f, const RawInput& input) {
  for (int k = 0; k < 256; ++k) {
    const bool down = input.keys[static_cast<size_t>(k)] != 0;
    if (down != (last_.keys[static_cast<size_t>(k)] != 0)) line(f, key_name(k), down);
  }
  for (int b = 0; b < 16; ++b) {
    const bool down = ((input.pad1 >> b) & 1) != 0;
    if (down != (((last_.pad1 >> b) & 1) != 0)) line(f, "pad" + std::to_string(b), down);
  }
  // The next call compares against this; the first one compares against nothing held, so keys
  // already down get a "down" line.
  last_ = input;
}

std::string InputRecord::script(std::uint32_t seed_number, const std::string& room, Frame last) const {
  const std::string seed = std::to_string(seed_number);
  // The search needs frames recorded in ascending order. With entries for frames 3, 7 and 9, a
  // `last` of 7 finds 9, whose offset ends the text after frame 7's lines.
  const auto later = std::upper_bound(starts_.begin(), starts_.end(), last,
                                      [](Frame f, const std::pair<Frame, std::size_t>& s) { return f < s.first; });
  const std::size_t end = later == starts_.end() ? lines_.size() : later->second;
  return "# Kazanami online match " + room + ": the merged input of both sides.\n" +
         "# Replay it with: kazanami-replay --seed " + seed + " --frames " + std::to_string(last) +
         " --input FILE\n# seed " + seed + "\n# frames " + std::to_string(last) + "\n" + lines_.substr(0, end);
}

}  // namespace online
