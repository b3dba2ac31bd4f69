// The replay trace: one JSON object a line, each with "frame" and "event".
#pragma once

#include <cstdio>
#include <functional>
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
  // Hands every line, without its newline, to `sink` instead (the browser's
  // console).
  void open(std::function<void(const std::string& line)> sink);
  ~Trace();

  // Writes {"frame":F,"event":"E", then each field as "name":value (values
  // already in JSON form)}.
  void event(long long frame, const char* name,
             const std::vector<std::pair<std::string, std::string>>& fields);

 private:
  std::FILE* out_ = nullptr;
  std::function<void(const std::string&)> sink_;
  bool owned_ = false;
};

}  // namespace replay
