#include "relay/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <set>

namespace relay {

const char* const kUsage =
    "usage: kazanami-relay [--bind ADDR] [--port N] [--site DIR] [--data DIR]\n"
    "                      [--max-rooms N] [--max-connections N] [--per-address N]\n"
    "                      [--match-minutes N] [--code-prefix C] [--impair LIST]\n"
    "                      [--help] [--version]\n";

namespace {

bool parse_int(const std::string& text, long low, long high, long* out) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  *out = v;
  return true;
}

bool is_address(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

std::string parse_options(int argc, const char* const* argv, Options* out) {
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      continue;
    }
    if (arg == "--version") {
      out->version = true;
      continue;
    }
    if (i + 1 >= argc) return "missing value after " + arg;
    const std::string value = argv[++i];
    if (!given.insert(arg).second) return arg + " given twice";
    const std::string bad = "bad " + arg + " '" + value + "'";
    long n = 0;
    if (arg == "--bind") {
      if (!is_address(value)) return bad + ": expected an IPv4 or IPv6 address";
      out->bind = value;
    } else if (arg == "--port") {
      if (!parse_int(value, 0, 65535, &n)) return bad + ": expected 0 to 65535";
      out->port = static_cast<int>(n);
    } else if (arg == "--site" || arg == "--data") {
      if (value.empty()) return bad + ": expected a folder";
      (arg == "--site" ? out->site : out->data) = value;
    } else if (arg == "--max-rooms") {
      if (!parse_int(value, 1, 1'000'000, &n)) return bad + ": expected 1 to 1000000";
      out->limits.max_rooms = static_cast<int>(n);
    } else if (arg == "--max-connections") {
      if (!parse_int(value, 1, 1'000'000, &n)) return bad + ": expected 1 to 1000000";
      out->max_connections = static_cast<int>(n);
    } else if (arg == "--per-address") {
      if (!parse_int(value, 1, 1'000'000, &n)) return bad + ": expected 1 to 1000000";
      out->per_address = static_cast<int>(n);
    } else if (arg == "--match-minutes") {
      if (!parse_int(value, 1, 24 * 60, &n)) return bad + ": expected 1 to 1440";
      out->limits.max_frames = n * 60'000 / proto::kFrameMs;
    } else if (arg == "--code-prefix") {
      // As the codes are written: in upper case.
      if (value.size() != 1 || proto::kCodeAlphabet.find(value[0]) == std::string_view::npos) {
        return bad + ": expected one character of " + std::string(proto::kCodeAlphabet);
      }
      out->limits.code_prefix = value[0];
    } else if (arg == "--impair") {
      std::string error;
      out->impair = parse_impairment(value, &error);
      if (!out->impair) return "--impair: " + error;
    } else {
      return "unknown option " + arg;
    }
  }
  return "";
}

}  // namespace relay
