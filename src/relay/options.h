// kazanami-relay's command line.
#pragma once

#include <string>

#include "relay/server_config.h"

namespace relay {

struct Options {
  ServerConfig server;
  std::string site;  // empty: no site
  std::string data;  // empty: found as the game finds it
  bool help = false;
  bool version = false;
};

// The usage text, every option in it.
std::string usage();

// Reads the command line into *out; an error message, or empty.
std::string parse_options(int argc, const char* const* argv, Options* out);

}  // namespace relay
