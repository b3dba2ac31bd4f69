/*
 * Turns handles into list indexes, volumes into amplitude factors, and successive plays into
 * buffer numbers that wrap round.
 */
#include "kit/sounds.h"

#include <algorithm>
#include <cmath>

#include "kit/shared.h"

namespace kit::shared {

long long sound_index(int handle, std::size_t count) {
  const long long i = static_cast<long long>(handle) - kSoundBase;
  return i >= 0 && i < static_cast<long long>(count) ? i : -1;
}

double volume_amplitude(int volume) { return std::sqrt(std::clamp(volume, 0, 255) / 255.0); }

BufferTurns::BufferTurns(int asked) : count_(std::clamp(asked, 1, kMost)) {}

int BufferTurns::take() {
  const int buffer = next_;
  // With three buffers take() gives 0, 1, 2, 0.
  next_ = (next_ + 1) % count_;
  return buffer;
}

}  // namespace kit::shared
