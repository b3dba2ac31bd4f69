#include "replay/trace.h"

namespace replay {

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
  if (path.empty()) return true;
  if (path == "-") {
    out_ = stdout;
    return true;
  }
  out_ = std::fopen(path.c_str(), "w");
  owned_ = out_ != nullptr;
  return out_ != nullptr;
}

void Trace::open(std::function<void(const std::string& line)> sink) { sink_ = std::move(sink); }

Trace::~Trace() {
  if (owned_) std::fclose(out_);
  else if (out_ != nullptr) std::fflush(out_);
}

void Trace::event(long long frame, const char* name,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
  if (out_ == nullptr && !sink_) return;
  std::string line = "{\"frame\":" + std::to_string(frame) + ",\"event\":" + json_string(name);
  for (const auto& [key, value] : fields) {
    line.append(",").append(json_string(key)).append(":").append(value);
  }
  line += "}";
  if (sink_) {
    sink_(line);
    return;
  }
  line += "\n";
  std::fputs(line.c_str(), out_);
}

}  // namespace replay
