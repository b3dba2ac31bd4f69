// The merged input of an online match's final frames as a script for the
// replay runner, which replays the match offline to the very same trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "online/input.h"
#include "online/session.h"

namespace online {

class InputRecord {
 public:
  // The merged input of each final frame, in order.
  void frame(Frame f, const RawInput& input);
  // The script of frames 1 to `last`, with the seed and the last frame in
  // comments. The record may hold later frames (the side that stays after
  // the other left can be a frame ahead of the match's end); a line of a
  // frame past `last` would be refused by the runner, so it is left out.
  std::string script(std::uint32_t seed, const std::string& room, Frame last) const;

 private:
  void line(Frame f, const std::string& key, bool down);
  RawInput last_;
  std::string lines_;
  // Where the lines of each frame that has any begin in lines_.
  std::vector<std::pair<Frame, std::size_t>> starts_;
};

}  // namespace online
