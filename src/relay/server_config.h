// How kazanami-relay's server runs: where it listens, the bounds it keeps
// and, for tests, the bad network it makes. The command line fills it in
// (options.h); the defaults here are the program's.
#pragma once

#include <optional>
#include <string>

#include "relay/impair.h"
#include "relay/relay.h"

namespace relay {

struct ServerConfig {
  std::string bind = "127.0.0.1";
  int port = 8000;  // 0 takes any free port (the relay prints which)
  std::optional<Impairment> impair;
  Limits limits;
  int max_connections = 5000;
  int per_address = 16;
  // New connections one client may open a minute; a tenth of them at once.
  int connects_per_minute = 300;
};

}  // namespace relay
