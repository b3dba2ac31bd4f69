// The replay trace: one JSON object a line, each with "frame" and "event".
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace replay {

// A JSON string literal for arbitrary bytes: quotes, backslashes and control
// characters escaped, UTF-8 passed through.
std::string json_string(const std::string& s);

class Trace {
 public:
  // "-" writes to stdout; an empty path writes nothing.
  bool open(const std::string& path);
  ~Trace();

  // Writes {"frame":F,"event":"E", then each field as "name":value (values
  // already in JSON form)}.
  void event(long long frame, const char* name,
             const std::vector<std::pair<std::string, std::string>>& fields);

 private:
  std::FILE* out_ = nullptr;
  bool owned_ = false;
};

}  // namespace replay
