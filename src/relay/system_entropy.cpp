/*
 * Fills a buffer from getrandom(), carrying on after short reads and interrupting signals, and
 * turns to the device file for the rest on other failures.
 */
#include "relay/system_entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace relay {

void SystemEntropy::fill(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // A kernel without getrandom(): the device gives the same bytes.
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    // Bytes already obtained are kept; a failed open counts as zero read and throws below.
    const std::size_t read = f != nullptr ? std::fread(out + got, 1, n - got, f) : 0;
    if (f != nullptr) std::fclose(f);
    if (read != n - got) throw std::runtime_error("no random bytes from the system");
    return;
  }
}

}  // namespace relay
