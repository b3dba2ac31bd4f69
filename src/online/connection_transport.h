// A kit's connection as an online client's transport: the glue is the same
// for every kit whose connection carries whole messages without waiting
// (the native kits' socket, the browser's WebSocket).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "online/client.h"

namespace online {

template <typename Connection>
class ConnectionTransport : public Transport {
 public:
  template <typename Where>
  explicit ConnectionTransport(const Where& where) : connection_(where) {}
  void poll() override { connection_.poll(); }
  void send(std::string message) override { connection_.send(std::move(message)); }
  std::optional<std::string> receive() override { return connection_.receive(); }
  std::uint64_t take_bare_frames() override { return connection_.take_bare_frames(); }
  bool open() const override { return connection_.state() == Connection::State::kOpen; }
  bool closed() const override { return connection_.state() == Connection::State::kClosed; }
  std::string error() const override { return connection_.error(); }
  void close() override { connection_.close(); }

 private:
  Connection connection_;
};

}  // namespace online
