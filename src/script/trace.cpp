#include "script/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/files.h"
#include "kit/terminal.h"

namespace script {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

bool Trace::open(const std::string& path) {
  path_ = path == "-" ? "standard output" : kit::terminal::excerpt(path);
  if (path.empty()) return true;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return true;
  }
  std::string why;
  fd_ = kit::files::open_output(path, &why);
  if (fd_ < 0) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + why;
    return false;
  }
  owned_ = true;
  return true;
}

void Trace::open(std::function<void(const std::string& line)> sink) { sink_ = std::move(sink); }

Trace::~Trace() { close(); }

void Trace::fail(const char* what, int error_number) {
  if (error_.empty()) error_ = std::string(what) + " " + path_ + ": " + std::strerror(error_number);
}

void Trace::event(long long frame, const char* name, const std::vector<std::pair<std::string, std::string>>& fields) {
  if (!sink_ && (fd_ < 0 || failed())) return;
  std::string line = "{\"frame\":" + std::to_string(frame) + ",\"event\":" + json_string(name);
  for (const auto& [key, value] : fields) {
    line.append(",").append(json_string(key)).append(":").append(value);
  }
  line += "}";
  this->line(line);
}

void Trace::line(const std::string& text) {
  if (!sink_ && (fd_ < 0 || failed())) return;
  if (sink_) {
    sink_(text);
    return;
  }
  const std::string line = text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail("cannot write", n < 0 ? errno : ENOSPC);
      // A file keeps its whole lines only.
      struct stat st {};
      if (owned_ && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        if (ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
          // The error already reported is the one that matters.
        }
      }
      return;
    }
    done += static_cast<size_t>(n);
  }
  written_ += static_cast<long long>(line.size());
}

bool Trace::close() {
  if (owned_ && fd_ >= 0 && ::close(fd_) != 0) fail("cannot write", errno);
  fd_ = -1;
  owned_ = false;
  return !failed();
}

}  // namespace script
