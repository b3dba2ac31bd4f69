// A WebSocket connection to a relay, for the desktop and headless kits.
//
// It is driven from the game's own thread: poll() does whatever connecting,
// reading and writing can be done at that moment, up to a bound, and never
// waits, so a frame never stalls on the network, not even under a relay
// that never stops sending. Messages are binary and whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kit::net {

// Where a relay is: host, port and path. Taken from "ws://HOST:PORT/PATH"
// or "http://HOST:PORT/PATH" (the page's own address, which is also the
// relay's); the port defaults to 80. HOST may be a name, an IPv4 address
// or an IPv6 address in brackets.
struct Address {
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";
  std::string query;  // after '?', without it; sent in the handshake's request
};
// Nothing, with *error saying why, for anything else (wss:// included: TLS
// is the business of a proxy in front of the relay).
std::optional<Address> parse_address(const std::string& url, std::string* error);

class Connection {
 public:
  enum class State { kConnecting, kOpen, kClosed };

  // Starts connecting; nothing waits until poll().
  explicit Connection(const Address& address);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Does what can be done now without waiting.
  void poll();
  // Queues a message; sent by the next polls, in order.
  void send(std::string message);
  // The next whole message received, if any.
  std::optional<std::string> receive();
  // The frames received since the last call that carried no message of
  // their own: control frames (pings, pongs) and the fragments of a
  // message past its first. They cost as much as messages to read, and a
  // relay that sends them without end must show in the client's count.
  std::uint64_t take_bare_frames();
  // Closes politely; the state goes to kClosed.
  void close();

  State state() const;
  // Why the connection closed, for the player; empty while it is open or
  // after close().
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit::net
