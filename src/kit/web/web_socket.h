// The browser's own WebSocket, reached through the kit's JavaScript: whole
// binary messages, never waiting. The same shape as the native kits'
// connection (kit/net/websocket.h), so that an online match's transport is
// the same glue over either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kit::web {

class Connection {
 public:
  enum class State { kConnecting, kOpen, kClosed };

  // Starts connecting to `url` (ws:// or wss://); nothing waits.
  explicit Connection(const std::string& url);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The browser delivers messages between the game's frames by itself:
  // there is nothing to do here.
  void poll() {}
  void send(std::string message);
  // The next whole message received, if any.
  std::optional<std::string> receive();
  // The browser reads control frames and fragments itself, within its own
  // bounds, and shows the page none of them: none to count here.
  std::uint64_t take_bare_frames() { return 0; }
  // Closes politely; the state goes to kClosed.
  void close();

  State state() const;
  // Why the connection closed, for the player; empty while it is open or
  // after close().
  const std::string& error() const;

 private:
  int id_ = -1;
  bool closed_by_us_ = false;
  mutable std::string error_;
};

}  // namespace kit::web
