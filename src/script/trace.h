// The replay trace: one JSON object a line, each with "frame" and "event".
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace script {

// A JSON string literal for arbitrary bytes: quotes, backslashes and control
// characters escaped, UTF-8 passed through.
std::string json_string(const std::string& s);

class Trace {
 public:
  Trace() = default;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // "-" writes to standard output; an empty path writes nothing. False,
  // with the reason in error(), when the file cannot be opened.
  bool open(const std::string& path);
  // Hands every line, without its newline, to `sink` instead (the browser's
  // console).
  void open(std::function<void(const std::string& line)> sink);

  // Writes {"frame":F,"event":"E", then each field as "name":value (values
  // already in JSON form)}. Each line goes out whole, in one write, so that
  // the trace ends on a whole line however the program ends. After a failed
  // write nothing more is written: a file then ends on its last whole line.
  void event(long long frame, const char* name, const std::vector<std::pair<std::string, std::string>>& fields);

  // Writes a line that event() made elsewhere (through a sink), as it is.
  void line(const std::string& line);

  // Closes the file. False when a write or the close failed.
  bool close();
  bool failed() const { return !error_.empty(); }
  // What failed, naming the file.
  const std::string& error() const { return error_; }

 private:
  void fail(const char* what, int error_number);

  int fd_ = -1;
  std::function<void(const std::string&)> sink_;
  bool owned_ = false;
  std::string path_;
  long long written_ = 0;  // bytes of whole lines written
  std::string error_;
};

}  // namespace script
