// The system's cryptographic random source, for room codes and seeds.
#pragma once

#include "relay/relay.h"

namespace relay {

class SystemEntropy : public Entropy {
 public:
  // Throws std::runtime_error when the system gives no random bytes: a
  // relay whose codes could be guessed must not run.
  void fill(std::uint8_t* out, std::size_t n) override;
};

}  // namespace relay
