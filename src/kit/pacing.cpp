#include "kit/pacing.h"

namespace kit {

long long wake_deadline_ns(long long last_ms, long long prev_ms, long long prev_ns, int ms) {
  return prev_ns + (last_ms + ms - prev_ms) * 1000000LL;
}

}  // namespace kit
