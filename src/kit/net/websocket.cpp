#include "kit/net/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <deque>
#include <thread>

#include "kit/net/frame_count.h"
#include "kit/terminal.h"

namespace kit::net {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// A relay's messages are small; anything larger is not from a relay.
constexpr std::size_t kMostMessage = 4096;
// Connecting and the handshake may take this long.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
// Messages received and not yet taken: past this many the connection stops
// reading, and the relay's own sending waits on it.
constexpr std::size_t kMostWaiting = 1024;
// Bytes queued to send: a relay that takes none of them for this long is
// not a relay to wait for.
constexpr std::size_t kMostUnsent = 256 * 1024;
// Handlers one poll() runs at most. A relay that sends without end (empty
// frames, pings) keeps a handler ready at every moment, and a poll that
// ran all there are would never return; this many carry a few hundred
// messages, more than a frame ever waits for.
constexpr int kMostHandlers = 512;
// What an address may be: a host name is at most 253 characters, and no
// relay's address comes near the length of a browser's.
constexpr std::size_t kMostUrl = 2048;
constexpr std::size_t kMostHost = 253;

// A byte an address never holds as it is: it goes into the handshake's
// request line and Host header, where a control character, a space or a
// byte past ASCII would end or split them.
bool unsafe_in_url(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u >= 0x7F;
}

// A host as a name (letters, digits, '-', '.', '_') or as the inside of an
// IPv6 address's brackets (hex digits, ':', '.').
bool valid_host(const std::string& host, bool bracketed) {
  return std::all_of(host.begin(), host.end(), [bracketed](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (bracketed) return std::isxdigit(u) != 0 || c == ':' || c == '.';
    return std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_';
  });
}
}  // namespace

std::optional<Address> parse_address(const std::string& url, std::string* error) {
  if (url.size() > kMostUrl) {
    *error = "the address is longer than " + std::to_string(kMostUrl) + " characters";
    return std::nullopt;
  }
  if (std::any_of(url.begin(), url.end(), unsafe_in_url)) {
    *error = "an address holds no spaces, control characters or bytes past ASCII ('" + kit::terminal::excerpt(url, 64) +
             "')";
    return std::nullopt;
  }
  std::string rest;
  for (const char* scheme : {"ws://", "http://"}) {
    if (url.rfind(scheme, 0) == 0) rest = url.substr(std::string(scheme).size());
  }
  if (rest.empty()) {
    *error = url.rfind("wss://", 0) == 0 || url.rfind("https://", 0) == 0
                 ? "secure addresses are not supported here; give the relay's own ws:// address"
                 : "expected ws://HOST:PORT/ or http://HOST:PORT/";
    return std::nullopt;
  }
  Address a;
  const std::size_t slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (target[0] == '?') target = "/" + target;
  const std::size_t q = target.find('?');
  if (q != std::string::npos) {
    a.query = target.substr(q + 1);
    target.resize(q);
  }
  a.path = target;
  std::string port;
  const bool bracketed = !authority.empty() && authority[0] == '[';
  if (bracketed) {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) {
      *error = "an IPv6 address needs its closing ']'";
      return std::nullopt;
    }
    a.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        *error = "expected ':' and a port after the address";
        return std::nullopt;
      }
      port = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    a.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (a.host.empty()) {
    *error = "the address names no host";
    return std::nullopt;
  }
  if (a.host.size() > kMostHost || !valid_host(a.host, bracketed)) {
    *error = "'" + kit::terminal::excerpt(a.host, 64) + "' is not a host name or address";
    return std::nullopt;
  }
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      *error = "bad port '" + kit::terminal::excerpt(port, 8) + "'";
      return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(value);
  }
  return a;
}

struct Connection::Impl {
  explicit Impl(const Address& a) : address(a), resolver(io), ws(FrameCounter::Begins::kWithHttpAnswer, io) {}

  // Runs what handlers are ready, at most kMostHandlers; how many ran.
  std::size_t run_some() {
    std::size_t ran = 0;
    while (ran < kMostHandlers && io.poll_one() > 0) ++ran;
    io.restart();
    return ran;
  }

  void fail(const std::string& what, const beast::error_code& ec) {
    if (state == State::kClosed) return;
    state = State::kClosed;
    error = what + (ec ? ": " + ec.message() : "");
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  void start() {
    beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
    resolver.async_resolve(address.host, std::to_string(address.port),
                           [this](const beast::error_code& ec, const tcp::resolver::results_type& results) {
                             if (ec) return fail("cannot find " + address.host, ec);
                             beast::get_lowest_layer(ws).async_connect(
                                 results, [this](const beast::error_code& e, const tcp::endpoint&) {
                                   if (e) return fail("cannot connect to " + address.host, e);
                                   handshake();
                                 });
                           });
  }

  void handshake() {
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    ws.read_message_max(kMostMessage);
    ws.binary(true);
    const std::string host = address.host + ":" + std::to_string(address.port);
    const std::string target = address.query.empty() ? address.path : address.path + "?" + address.query;
    ws.async_handshake(host, target, [this](const beast::error_code& ec) {
      if (ec) return fail("the relay did not answer as a relay", ec);
      // From now on the WebSocket's own pings keep the connection honest.
      beast::get_lowest_layer(ws).expires_never();
      websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
      ws.set_option(t);
      state = State::kOpen;
      reading = true;
      read();
      write();
    });
  }

  void read() {
    ws.async_read(buffer, [this](const beast::error_code& ec, std::size_t) {
      if (ec) {
        return fail(ec == websocket::error::closed ? "the relay closed the connection" : "the connection was lost",
                    ec == websocket::error::closed ? beast::error_code() : ec);
      }
      received.push_back(beast::buffers_to_string(buffer.data()));
      ++messages;
      buffer.consume(buffer.size());
      // A relay that sends faster than the game takes waits for it: what is
      // kept here stays bounded, and TCP holds the rest back.
      if (received.size() < kMostWaiting) {
        read();
      } else {
        reading = false;
      }
    });
  }

  // Reads again once the game has taken what held the reading back.
  void resume() {
    if (reading || state != State::kOpen || received.size() >= kMostWaiting) return;
    reading = true;
    read();
  }

  void write() {
    if (writing || outbox.empty() || state != State::kOpen) return;
    writing = true;
    ws.async_write(asio::buffer(outbox.front()), [this](const beast::error_code& ec, std::size_t) {
      writing = false;
      if (ec) return fail("the connection was lost", ec);
      unsent -= outbox.front().size();
      outbox.pop_front();
      write();
    });
  }

  Address address;
  asio::io_context io;
  tcp::resolver resolver;
  websocket::stream<FrameCountingStream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  std::uint64_t messages = 0;      // whole messages received
  std::uint64_t frames_taken = 0;  // frames without a message of their own, told so far
  std::deque<std::string> outbox;
  std::deque<std::string> received;
  std::size_t unsent = 0;  // the bytes in outbox
  bool writing = false;
  bool reading = false;  // a read is under way
  State state = State::kConnecting;
  std::string error;
};

Connection::Connection(const Address& address) : impl_(std::make_unique<Impl>(address)) { impl_->start(); }

Connection::~Connection() {
  // Closed also after close(), whose goodbye a relay may never have
  // answered: a socket left open would keep the handlers below busy for as
  // long as such a relay sends.
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  impl_->state = State::kClosed;
  // Let the handlers see their cancellation before the stream goes.
  impl_->io.poll();
}

void Connection::poll() { impl_->run_some(); }

void Connection::send(std::string message) {
  Impl& i = *impl_;
  if (i.state == State::kClosed) return;
  if (i.unsent + message.size() > kMostUnsent) {
    return i.fail("the relay takes nothing that is sent to it", beast::error_code());
  }
  i.unsent += message.size();
  impl_->outbox.push_back(std::move(message));
  impl_->write();
  poll();
}

std::optional<std::string> Connection::receive() {
  if (impl_->received.empty()) return std::nullopt;
  std::string m = std::move(impl_->received.front());
  impl_->received.pop_front();
  impl_->resume();
  return m;
}

void Connection::close() {
  Impl& i = *impl_;
  if (i.state != State::kOpen) {
    i.state = State::kClosed;
    return;
  }
  // What was sent goes out before the close, within a short wait: the last
  // message is often the one that says goodbye.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (i.state == State::kOpen && (i.writing || !i.outbox.empty()) && std::chrono::steady_clock::now() < until) {
    if (i.run_some() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (i.state != State::kOpen) return;
  i.state = State::kClosed;
  i.error.clear();
  i.ws.async_close(websocket::close_code::normal, [](const beast::error_code&) {});
  // A short wait for the relay to hear of it; never longer than that. A
  // relay that has not answered by then is not waited for: the socket
  // closes, and what it still sends goes nowhere.
  while (i.ws.is_open() && std::chrono::steady_clock::now() < until) {
    if (i.run_some() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  beast::error_code ignored;
  beast::get_lowest_layer(i.ws).socket().close(ignored);
}

std::uint64_t Connection::take_bare_frames() {
  Impl& i = *impl_;
  // A message's first frame comes before the message is whole: for a while
  // it counts as bare, and a later bare frame then goes uncounted instead.
  const std::uint64_t frames = i.ws.next_layer().frames();
  const std::uint64_t bare = frames > i.messages ? frames - i.messages : 0;
  if (bare <= i.frames_taken) return 0;
  const std::uint64_t news = bare - i.frames_taken;
  i.frames_taken = bare;
  return news;
}

Connection::State Connection::state() const { return impl_->state; }
const std::string& Connection::error() const { return impl_->error; }

}  // namespace kit::net
