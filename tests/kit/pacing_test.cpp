// The frame-wait rule of the kits on a real clock, on readings made up by
// hand.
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

// The kits' clock keeps its readings for the rule: the wait counts from the
// exact time of the reading before the last one, and the game gets whole
// milliseconds that wrap at 2^31.
TEST(Pacing, TheClockCountsTheWaitFromItsEarlierReadingToTheNanosecond) {
  FrameClock clock;
  EXPECT_EQ(clock.read(1000 * kMs + 3000), 1000);
  EXPECT_EQ(clock.read(1004 * kMs + 700000), 1004);
  EXPECT_EQ(clock.last_ns(), 1004 * kMs + 700000);
  EXPECT_EQ(clock.wake_deadline(12), 1016 * kMs + 3000);
  // A third reading makes the second the earlier one.
  EXPECT_EQ(clock.read(1016 * kMs + 9000), 1016);
  EXPECT_EQ(clock.wake_deadline(0), 1016 * kMs + 700000);

  const long long wrap_ms = 1LL << 31;
  FrameClock late;
  EXPECT_EQ(late.read((wrap_ms - 1) * kMs), 0x7FFFFFFF);
  EXPECT_EQ(late.read((wrap_ms + 5) * kMs), 5);
  EXPECT_EQ(late.wake_deadline(10), (wrap_ms + 15) * kMs);
}

}  // namespace
}  // namespace kit
