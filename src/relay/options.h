// kazanami-relay's command line.
#pragma once

#include <optional>
#include <string>

#include "relay/impair.h"
#include "relay/relay.h"

namespace relay {

struct Options {
  std::string bind = "127.0.0.1";
  int port = 8000;  // 0 takes any free port (the relay prints which)
  std::string site;  // empty: no site
  std::string data;  // empty: found as the game finds it
  std::optional<Impairment> impair;
  Limits limits;
  int max_connections = 5000;
  int per_address = 16;
  bool help = false;
  bool version = false;
};

extern const char* const kUsage;

// Reads the command line into *out; an error message, or empty.
std::string parse_options(int argc, const char* const* argv, Options* out);

}  // namespace relay
