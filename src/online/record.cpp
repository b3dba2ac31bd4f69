/*
 * Turns a match into text, either a script that stops at the frame match_end gives or a table of
 * both sides' raw input.
 */
#include "online/record.h"

#include <algorithm>

namespace online {

std::string room_of(const Client& client) { return client.room() ? proto::to_string(*client.room()) : ""; }

std::string match_script(const InputRecord& record, const Client& client, Frame last) {
  return record.script(client.seed(), room_of(client), last);
}

Frame match_end(const Client& client, Frame last_final) {
  const std::optional<Ending>& ending = client.ending();
  // Without an ending, or with one at frame 0, this side's own last final frame stands.
  if (!ending || ending->frame <= 0) return last_final;
  // With 120 frames final, an ending at 118 gives 118 and one at 125 gives 120.
  return std::min(ending->frame, last_final);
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
  // Index 0 is frame 1. The longer list sets the rows: 3 own inputs against 2 end with a "-" for
  // the other side.
  for (size_t i = 0; i < std::max(own.size(), other.size()); ++i) {
    out += std::to_string(i + 1) + " " + (i < own.size() ? std::to_string(own[i]) : "-") + " " +
           (i < other.size() ? std::to_string(other[i]) : "-") + "\n";
  }
  return out;
}

}  // namespace online
