// What a side keeps of an online match for later: the merged input of its
// final frames as a script for the replay runner (which replays the match
// offline to the very same trace), and, when the two games parted, the seed
// and both sides' input for a bug report. Text only; the program writes it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// What a front end that shows the match to a player keeps of it: the
// client hears of what this screen shows (for its figures), and each final
// frame goes into the record and, when `trace` is set, its trace lines there.
class RecordingListener : public GameSim::Listener {
 public:
  void happened(Frame frame, const GameSim::Event& event) override;
  void final_frame(Frame frame, const RawInput& input, const std::vector<std::string>& lines,
                   std::size_t objects) override;

  Client* client = nullptr;
  std::function<void(const std::string& line)> trace;
  InputRecord record;
  Frame last_final = 0;
  std::size_t max_objects = 0;
};

// The room's code, or "" before there is one.
std::string room_of(const Client& client);

}  // namespace online
