// The native kits' WebSocket (kit/net) as an online client's transport: the
// glue that the desktop game and the replay runner share.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "kit/net/websocket.h"
#include "online/client.h"

namespace online {

class SocketTransport : public Transport {
 public:
  explicit SocketTransport(const kit::net::Address& address) : connection_(address) {}
  void poll() override { connection_.poll(); }
  void send(std::string message) override { connection_.send(std::move(message)); }
  std::optional<std::string> receive() override { return connection_.receive(); }
  bool open() const override { return connection_.state() == kit::net::Connection::State::kOpen; }
  bool closed() const override { return connection_.state() == kit::net::Connection::State::kClosed; }
  std::string error() const override { return connection_.error(); }
  void close() override { connection_.close(); }

 private:
  kit::net::Connection connection_;
};

}  // namespace online
