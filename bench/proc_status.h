// What the kernel says of this process's memory, for the benchmarks' figures.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A field of /proc/self/status in kilobytes ("VmHWM:" is the peak resident
// memory, "VmRSS:" the current one), or -1.
inline long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string name = field;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  }
  return -1;
}

}  // namespace bench
