// The real kazanami-relay in a process of its own, and small clients that
// speak its protocol (not the game) over real loopback connections.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/protocol.h"

namespace relay::test {

namespace proto = online::proto;
using Millis = std::chrono::milliseconds;

// kazanami-relay started with `args` (and --port 0); it has printed the
// port it listens on when the constructor returns. Stopped, if still
// running, when destroyed.
class RelayProcess {
 public:
  explicit RelayProcess(const std::vector<std::string>& args);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  // The first line of standard output that contains `text`, waiting for it.
  std::optional<std::string> await_line(const std::string& text, Millis timeout);
  std::string stderr_text();
  // Sends the signal and waits for the exit code (-1 when it had to be killed).
  int stop(int signal, Millis timeout = Millis(10'000));

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = -1;
};

// A WebSocket client on a thread of its own that keeps every message the
// relay sends it and, unless told not to, answers each Ping at once.
class TestClient {
 public:
  struct Options {
    std::string source = "127.0.0.1";  // the local address to connect from
    bool answer_pings = true;
    bool reads_after_start = true;  // false: stops reading at Start (a slow reader)
    int receive_buffer = 0;         // the socket's receive buffer, when not 0
  };
  TestClient();
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Connects and does the WebSocket handshake; false when either fails.
  bool connect(int port, const Options& options);
  bool connect(int port) { return connect(port, Options{}); }
  void send(const proto::ClientMessage& message);
  void send_bytes(const std::string& bytes, bool binary = true);
  // `count` WebSocket pings, one after the other.
  void send_pings(int count);

  // Everything received so far, in order.
  std::vector<proto::RelayMessage> messages();
  // Waits until `done` holds for what was received, or the timeout.
  bool wait(const std::function<bool(const std::vector<proto::RelayMessage>&)>& done, Millis timeout);
  // The last message of the type, waiting for one at most `timeout`.
  template <typename T>
  std::optional<T> await(Millis timeout) {
    std::optional<T> out;
    wait(
        [&out](const std::vector<proto::RelayMessage>& ms) {
          for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
            if (const T* t = std::get_if<T>(&*it)) {
              out = *t;
              return true;
            }
          }
          return false;
        },
        timeout);
    return out;
  }
  // The other side's input received so far, frame 1 first, and how many
  // frames of it.
  std::vector<std::uint16_t> peer_frames();
  std::size_t peer_known();
  bool await_peer_known(std::size_t frames, Millis timeout);
  // True once the relay closed the connection (or it broke).
  bool closed();
  bool await_closed(Millis timeout);
  // Messages that could not be decoded.
  int undecodable();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A TCP connection to the relay from the local address `source`: its
// descriptor, or -1 when it could not be made.
int connect_from(int port, const std::string& source);

// Sends raw bytes on a fresh TCP connection from `source` and reads what
// comes back until the relay closes it or `timeout` passes.
struct RawExchange {
  bool connected = false;
  bool closed = false;  // the relay closed the connection
  std::string reply;
};
RawExchange raw_exchange(int port, const std::string& bytes, Millis timeout, const std::string& source = "127.0.0.1");

// A WebSocket connection made by hand from `source`, for frames no library
// would send: the handshake's request sent and its answer read; the
// descriptor, or -1 when either fails.
int raw_websocket(int port, const std::string& source = "127.0.0.1");
// One frame from a client, masked (with a key of zeros), of `opcode` and a
// payload shorter than 126 bytes; `fin` false for a fragment that more
// follow.
std::string masked_frame(int opcode, const std::string& payload, bool fin = true);
// Writes all of `bytes`; false when the connection broke first.
bool send_all(int fd, const std::string& bytes);
// What the relay sends on a raw WebSocket, read until it ends the
// connection or `timeout` passes: its binary messages, decoded, and whether
// the connection ended.
struct RawReading {
  std::vector<proto::RelayMessage> messages;
  bool ended = false;
};
RawReading read_relay(int fd, Millis timeout);

// The status code of an HTTP reply ("HTTP/1.1 404 ..."), 0 for none, and a
// header's value.
int http_status(const std::string& reply);
std::string http_header(const std::string& reply, const std::string& name);
std::string http_body(const std::string& reply);

}  // namespace relay::test
