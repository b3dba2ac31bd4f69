// One side's input over a whole match, kept as runs: a player's buttons stay
// the same for many frames at a time, so an hour of play usually fits in a
// few kilobytes. At worst (a change every frame) a run costs four bytes a
// frame.
#pragma once

#include <cstdint>
#include <vector>

namespace relay {

class InputLog {
 public:
  void append(std::uint16_t bits) {
    if (runs_.empty() || runs_.back().bits != bits || runs_.back().length == UINT16_MAX) {
      runs_.push_back(Run{bits, 0});
    }
    ++runs_.back().length;
    ++frames_;
  }
  std::int64_t frames() const { return frames_; }
  // Every frame's input in order, frame 1 first.
  std::vector<std::uint16_t> expand() const {
    std::vector<std::uint16_t> out;
    out.reserve(static_cast<std::size_t>(frames_));
    for (const Run& r : runs_) out.insert(out.end(), r.length, r.bits);
    return out;
  }
  std::size_t bytes() const { return runs_.capacity() * sizeof(Run); }

 private:
  struct Run {
    std::uint16_t bits;
    std::uint16_t length;
  };
  std::vector<Run> runs_;
  std::int64_t frames_ = 0;
};

}  // namespace relay
