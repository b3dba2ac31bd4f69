// The relay on the network: one port for WebSocket matches and the static
// site, on Boost.Beast and Boost.Asio, one thread. It only carries bytes
// between the sockets and the rules (relay.h), and keeps every connection
// within its bounds: connections per address and in all, the size of a
// message, the time to ask for something, what may wait to be sent. HTTP
// has a session of its own (http_session.h); a match's messages reach the
// rules through a conduit (conduit.h), straight in production.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relay/relay.h"
#include "relay/server_config.h"
#include "relay/site.h"

namespace relay {

// What the relay calls itself in its answers' Server header.
inline constexpr const char* kServerName = "kazanami-relay";
// Time limits and sizes of the transport; docs/online.md lists them.
inline constexpr Millis kHttpRequestTime{10'000};   // to send a request's header
inline constexpr Millis kHttpResponseTime{60'000};  // to take a whole response
inline constexpr Millis kHandshakeTime{5'000};      // the WebSocket handshake
inline constexpr Millis kClosingTime{2'000};        // a closing connection, then it is cut
// Frames read from a connection the rules are done with: its goodbye and
// the few messages under way. A peer that goes on sending is read no more
// for the rest of the closing time, and TCP holds it back.
inline constexpr std::uint64_t kMostClosingFrames = 256;
inline constexpr std::size_t kMostHeader = 8192;  // an HTTP request's header
// Bytes waiting to be sent to one connection: a match sends a side some
// 700 bytes a second, so this covers any stall that silence does not end.
inline constexpr std::size_t kMostQueued = 16 * 1024;
inline constexpr int kMostRequests = 100;     // HTTP requests on one connection
inline constexpr int kSendBuffer = 8 * 1024;  // the kernel's buffer for a match's connection
inline constexpr Millis kTickEvery{20};

class Server {
 public:
  using Finished = std::function<void(MatchRecord)>;
  // Serves `site` beside the matches, or no site.
  Server(boost::asio::io_context& io, const ServerConfig& config, std::optional<Site> site, Entropy& entropy,
         Finished finished);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; false with *error when it cannot.
  bool listen(std::string* error);
  // The port it listens on (the one given, or the one the system chose).
  int port() const;
  // Ends every match with End(kRelayStopping), lets what was sent go out,
  // and then stops the io_context (at the latest after kClosingTime).
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace relay
