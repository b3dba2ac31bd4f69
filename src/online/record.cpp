#include "online/record.h"

#include <algorithm>

namespace online {
namespace {

std::string key_name(int code) {
  // The merged input holds the two strike keys only.
  return code == 44 ? "Z" : code == 50 ? "M" : "key" + std::to_string(code);
}

}  // namespace

std::string room_of(const Client& client) { return client.room() ? proto::to_string(*client.room()) : ""; }

void InputRecord::line(Frame f, const std::string& key, bool down) {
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
  last_ = input;
}

std::string InputRecord::script(const Client& client, Frame last) const {
  const std::string seed = std::to_string(client.seed());
  return "# Kazanami online match " + room_of(client) + ": the merged input of both sides.\n" +
         "# Replay it with: kazanami-replay --seed " + seed + " --frames " + std::to_string(last) +
         " --input FILE\n# seed " + seed + "\n# frames " + std::to_string(last) + "\n" + lines_;
}

void RecordingListener::happened(Frame frame, const GameSim::Event& event) {
  if (client != nullptr) client->happened(frame, event);
}

void RecordingListener::final_frame(Frame frame, const RawInput& input, const std::vector<std::string>& lines,
                                    std::size_t objects) {
  if (trace) {
    for (const std::string& l : lines) trace(l);
  }
  record.frame(frame, input);
  max_objects = std::max(max_objects, objects);
  last_final = frame;
}

std::string desync_report(const Client& c) {
  std::string out =
      "# Kazanami: the two sides of an online match parted. The seed and both\n"
      "# sides' input, frame by frame (bits 0-7 the buttons, 8 the strike).\n";
  out += "room " + (c.room() ? proto::to_string(*c.room()) : std::string("-")) + "\n";
  out += "seed " + std::to_string(c.seed()) + "\nside " + std::string(c.side() == 0 ? "left" : "right") + "\n";
  out += "# frame this-side other-side\n";
  const std::vector<std::uint16_t>& own = c.own_inputs();
  const std::vector<std::uint16_t>& other = c.other_inputs();
  for (size_t i = 0; i < std::max(own.size(), other.size()); ++i) {
    out += std::to_string(i + 1) + " " + (i < own.size() ? std::to_string(own[i]) : "-") + " " +
           (i < other.size() ? std::to_string(other[i]) : "-") + "\n";
  }
  return out;
}

}  // namespace online
