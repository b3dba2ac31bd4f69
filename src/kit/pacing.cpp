/*
 * Paces frames: FrameClock keeps its last two readings, wake_deadline_ns() turns them into a
 * deadline, and wait_until_ns() sleeps towards it. The deadline is only right after two reads, on
 * the clock that monotonic_ns() reads.
 */
#include "kit/pacing.h"

#include <time.h>

#include <thread>

namespace kit {

long long wake_deadline_ns(long long last_ms, long long prev_ms, long long prev_ns, int ms) {
  // Readings at 10.7 and 14.2 ms with a wait of 12 give 10.7 + (14 + 12 - 10) = 26.7 ms.
  return prev_ns + (last_ms + ms - prev_ms) * 1000000LL;
}

int FrameClock::read(long long ns) {
  prev_ms_ = last_ms_;
  prev_ns_ = last_ns_;
  last_ns_ = ns;
  last_ms_ = ns / 1000000;
  return static_cast<int>(last_ms_ & 0x7FFFFFFF);
}

long long FrameClock::wake_deadline(int ms) const { return wake_deadline_ns(last_ms_, prev_ms_, prev_ns_, ms); }

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void wait_until_ns(long long deadline_ns, long long spin_ns) {
  // A signal can end nanosleep early, so each turn works out the rest anew.
  for (long long now = monotonic_ns(); now < deadline_ns - spin_ns; now = monotonic_ns()) {
    const long long rest = deadline_ns - spin_ns - now;
    timespec ts{static_cast<time_t>(rest / 1000000000LL), static_cast<long>(rest % 1000000000LL)};
    nanosleep(&ts, nullptr);
  }
  while (monotonic_ns() < deadline_ns) std::this_thread::yield();
}

}  // namespace kit
