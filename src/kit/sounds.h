// The rules every kit's sounds follow, whatever plays them: which sound a
// handle names, how loud a volume is, and how a sound's playback buffers
// take turns.
#pragma once

#include <cstddef>

namespace kit::shared {

// The index of sound handle `handle` among a kit's `count` sounds, in the
// order they were loaded; -1 for anything else.
long long sound_index(int handle, std::size_t count);

// The amplitude factor of a 0 to 255 volume, 0 to 1: the square root of its
// share of 255 (kit.h's set_sound_volume).
double volume_amplitude(int volume);

// A sound's playback buffers (kit.h's load_sound), used in turn, so that a
// playing beyond their number restarts the oldest.
class BufferTurns {
 public:
  static constexpr int kMost = 8;
  // As many buffers as asked for, 1 to kMost.
  explicit BufferTurns(int asked = 1);
  int count() const { return count_; }
  // The buffer the next playing takes.
  int take();

 private:
  int count_ = 1;
  int next_ = 0;
};

}  // namespace kit::shared
