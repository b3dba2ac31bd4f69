// The desktop kit's frame-wait rule, on readings made up by hand.
#include <gtest/gtest.h>

#include "kit/pacing.h"

namespace kit {
namespace {

constexpr long long kMs = 1000000;

TEST(Pacing, AFrameLastsItsWholeSpanFromTheEarlierReading) {
  struct Case {
    const char* what;
    long long prev_ms, prev_ns, last_ms;
    int ms;
    long long deadline_ns;
  } cases[] = {
      // The frame began 3 us after the 1000 ms tick; 4 ms of work: the wait
      // ends 16 ms after its beginning, not at the 1016 ms tick.
      {"steady frame", 1000, 1000 * kMs + 3000, 1004, 12, 1016 * kMs + 3000},
      // A slow frame ended at 1000.9 ms with no wait. The tick-based count
      // would end the next one 0.9 ms early.
      {"frame after a slow one", 1000, 1000 * kMs + 900000, 1004, 12, 1016 * kMs + 900000},
      // The reading before the wait fell on the next tick already.
      {"work across a tick", 1000, 1000 * kMs + 999000, 1005, 11, 1016 * kMs + 999000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wake_deadline_ns(c.last_ms, c.prev_ms, c.prev_ns, c.ms), c.deadline_ns) << c.what;
  }
}

}  // namespace
}  // namespace kit
