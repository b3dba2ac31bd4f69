// What a side keeps of an online match for later: the merged input of its
// final frames as a script for the replay runner (which replays the match
// offline to the very same trace), and, when the two games parted, the seed
// and both sides' input for a bug report. Text only; the program writes it.
#pragma once

#include <string>

#include "online/client.h"
#include "online/game_sim.h"

namespace online {

class InputRecord {
 public:
  // The merged input of each final frame, in order.
  void frame(Frame f, const RawInput& input);
  // The script, with the seed and the last frame in comments.
  std::string script(const Client& client, Frame last) const;

 private:
  void line(Frame f, const std::string& key, bool down);
  RawInput last_;
  std::string lines_;
};

std::string desync_report(const Client& client);

// The room's code, or "" before there is one.
std::string room_of(const Client& client);

}  // namespace online
