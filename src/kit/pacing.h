// When the desktop kit's frame wait ends. Kept apart from SDL so that the
// rule can be tested without a clock.
#pragma once

namespace kit {

// The frame loop reads the clock once after its wait and once before the
// next, then sleeps for what is left of the frame in whole milliseconds: the
// frame's length is the span between the earlier reading and the end of the
// wait. Counting that span from the exact nanosecond of the earlier reading
// (not from a millisecond tick) makes every frame last its full length, also
// one that began between two ticks, and no longer.
long long wake_deadline_ns(long long last_ms, long long prev_ms, long long prev_ns, int ms);

}  // namespace kit
