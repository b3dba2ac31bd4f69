// When a kit's frame wait ends, for the kits that pace frames on a real
// clock (the desktop kit, the web kit's play, the headless kit on the
// machine's clock). Kept apart from SDL and the browser so that the rule can
// be tested without a clock.
#pragma once

namespace kit {

// The frame loop reads the clock once after its wait and once before the
// next, then sleeps for what is left of the frame in whole milliseconds: the
// frame's length is the span between the earlier reading and the end of the
// wait. Counting that span from the exact nanosecond of the earlier reading
// (not from a millisecond tick) makes every frame last its full length, also
// one that began between two ticks, and no longer.
long long wake_deadline_ns(long long last_ms, long long prev_ms, long long prev_ns, int ms);

// A kit's clock_ms(): its last two readings, in whole milliseconds as the
// game gets them and to the nanosecond, which is what the rule above needs.
class FrameClock {
 public:
  // A reading taken at `ns`: the milliseconds clock_ms() gives, modulo 2^31.
  int read(long long ns);
  // Where a wait of `ms` begun after the last two readings ends.
  long long wake_deadline(int ms) const;
  long long last_ns() const { return last_ns_; }

 private:
  long long last_ms_ = 0;
  long long last_ns_ = 0;
  long long prev_ms_ = 0;
  long long prev_ns_ = 0;
};

// The machine's monotonic clock in nanoseconds.
long long monotonic_ns();

// Returns at `deadline_ns` on that clock: sleeps until `spin_ns` before it,
// then gives up the processor in turns until it comes, since the scheduler
// wakes a sleeper up to a millisecond or more late. With no spin it sleeps
// all the way, for a kit that may be a little late but must not burn a core.
void wait_until_ns(long long deadline_ns, long long spin_ns);

}  // namespace kit
