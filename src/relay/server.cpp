#include "relay/server.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iostream>
#include <unordered_map>
#include <utility>

#include "kit/net/frame_count.h"
#include "relay/admission.h"
#include "relay/conduit.h"
#include "relay/http_session.h"
#include "relay/impaired_conduit.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

class WsSession;

}  // namespace

struct Server::Impl : Outside, HttpSession::Host, std::enable_shared_from_this<Server::Impl> {
  Impl(asio::io_context& io_context, const ServerConfig& server_config, std::optional<Site> served_site,
       Entropy& entropy, Finished on_finished)
      : io(io_context),
        config(server_config),
        static_site(std::move(served_site)),
        admission(std::make_shared<Admission>(
            config.max_connections, config.per_address,
            Admission::Rate{std::max(1.0, config.connects_per_minute / 10.0), config.connects_per_minute / 60.0})),
        relay(config.limits, entropy, *this),
        conduits(config.impair ? ImpairedConduit::maker(io, *config.impair) : Straight::maker()),
        finished_match(std::move(on_finished)),
        acceptor(io),
        tick_timer(io),
        accept_timer(io),
        stop_timer(io) {}

  void send(ConnId to, std::string bytes) override;
  void close(ConnId who) override;
  void finished(MatchRecord record) override {
    if (finished_match) finished_match(std::move(record));
  }

  const Site* site() const override { return static_site ? &*static_site : nullptr; }
  void upgrade(beast::tcp_stream stream, HttpSession::Upgrade request,
               std::unique_ptr<Admission::Ticket> ticket) override;

  void accept();
  void on_accept(const error_code& ec, tcp::socket socket);
  void tick();
  void wait_for_sessions(Time deadline);
  // A session whose WebSocket handshake is done, and one that is gone.
  ConnId attach(const std::shared_ptr<WsSession>& session);
  void detach(ConnId id);

  asio::io_context& io;
  ServerConfig config;
  std::optional<Site> static_site;
  std::shared_ptr<Admission> admission;
  Relay relay;
  // How a match's connection reaches the rules: straight, or under --impair
  // through a bad network.
  Conduit::Maker conduits;
  Finished finished_match;
  tcp::acceptor acceptor;
  asio::steady_timer tick_timer;
  asio::steady_timer accept_timer;
  asio::steady_timer stop_timer;
  std::unordered_map<ConnId, std::shared_ptr<WsSession>> sessions;
  // Match connections not yet cut, also those the rules are done with that
  // still send their last messages: the relay stops when none is left.
  int open_sessions = 0;
  ConnId next_id = 1;
  bool stopping = false;
  Time last_accept_error{};
};

namespace {

// ---- A match's connection ---------------------------------------------------------

// A match's WebSocket, on a stream that counts every frame it reads.
using CountedStream = kit::net::FrameCountingStream<beast::tcp_stream>;

class WsSession : public std::enable_shared_from_this<WsSession>, public Conduit::Ends {
 public:
  WsSession(std::weak_ptr<Server::Impl> server, beast::tcp_stream&& stream, std::unique_ptr<Admission::Ticket> ticket)
      : server_(std::move(server)),
        ws_(CountedStream::Begins::kWithFrames, std::move(stream)),
        ticket_(std::move(ticket)),
        close_timer_(ws_.get_executor()) {}

  void start(http::request<http::empty_body> request, const Conduit::Maker& conduits) {
    conduit_ = conduits(shared_from_this());
    // Until it is in a room, a new connection may need its place.
    ticket_->on_evict([weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->cut();
    });
    upgrade_ = std::move(request);
    beast::get_lowest_layer(ws_).expires_never();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::send_buffer_size(kSendBuffer), ignored);
    ws_.set_option(websocket::stream_base::timeout{kHandshakeTime, websocket::stream_base::none(), false});
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
    ws_.read_message_max(proto::kMaxMessage);
    // Every frame costs as much to read as a message: the frames that carry
    // none of their own (pings, pongs, the fragments of a message past its
    // first) count against the same limit. Seen as they are read, handed
    // to the rules after the read, never from inside it.
    ws_.next_layer().on_frames([weak = weak_from_this()](std::size_t frames) {
      const auto self = weak.lock();
      if (!self) return;
      if (self->closing_) self->closing_frames_ += frames;
      if (std::exchange(self->frames_posted_, true)) return;
      asio::post(self->ws_.get_executor(), [self] { self->hand_on_frames(); });
    });
    ws_.binary(true);
    ws_.async_accept(upgrade_, [self = shared_from_this()](const error_code& ec) { self->on_accept(ec); });
  }

  // A message from the relay's rules.
  void send(std::string bytes) {
    if (dead_ || closing_) return;
    conduit_->down(std::move(bytes));
  }

  // The rules are done with this connection: what was sent goes out, then
  // the WebSocket closes, or the connection is cut after kClosingTime.
  void close_after_sends() {
    if (dead_ || closing_) return;
    closing_ = true;
    detach();
    close_timer_.expires_after(kClosingTime + conduit_->most_delay());
    close_timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (!ec) self->cut();
    });
    if (queue_.empty() && !conduit_->holding_down()) begin_close();
  }

  // Ends the connection at once.
  void cut() {
    if (dead_) return;
    dead_ = true;
    close_timer_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
    ws_.next_layer().release_held();
    conduit_->cut();
    detach();
    if (counted_) {
      counted_ = false;
      if (const auto server = server_.lock()) --server->open_sessions;
    }
  }

  // ---- What the conduit hands on ----

  void to_rules(const std::string& bytes) override {
    if (closing_) return;
    const auto server = server_.lock();
    if (!server || id_ == 0) return;
    server->relay.receive(id_, bytes, Clock::now());
    if (id_ != 0 && server->relay.side_of(id_) >= 0) ticket_->settle();
  }

  void to_socket(std::string bytes) override {
    if (!hold(bytes.size())) return;
    queue_.push_back(std::move(bytes));
    if (!writing_) write_next();
  }

  // What waits in the conduit and to be written stays within kMostQueued;
  // past it the connection is cut.
  bool hold(std::size_t bytes) override {
    if (queued_ + bytes > kMostQueued) {
      cut();
      return false;
    }
    queued_ += bytes;
    return true;
  }

  void release(std::size_t bytes) override { queued_ -= bytes; }

  void moved_down() override {
    if (closing_ && queue_.empty() && !conduit_->holding_down()) begin_close();
  }

  // The client it comes from (client_key).
  const std::string& client() const { return ticket_->client(); }

  int side() const override {
    const auto server = server_.lock();
    return server && id_ != 0 ? server->relay.side_of(id_) : -1;
  }

 private:
  void on_accept(const error_code& ec) {
    upgrade_ = {};
    if (ec) {
      cut();
      return;
    }
    const auto server = server_.lock();
    if (!server) return;
    counted_ = true;
    ++server->open_sessions;
    id_ = server->attach(shared_from_this());
    read();
  }

  void hand_on_frames() {
    frames_posted_ = false;
    if (dead_) return;
    // A connection the rules are done with is read no further than its
    // goodbye: past that, one that keeps sending is not read at all for the
    // rest of the closing time (TCP holds it back), and its last messages
    // still reach it.
    if (closing_) {
      if (closing_frames_ > kMostClosingFrames) ws_.next_layer().hold_reads();
      return;
    }
    // A message's first frame is seen before the message is whole: for a
    // while it counts as bare, and a later bare frame then goes uncounted
    // instead.
    const std::uint64_t frames = ws_.next_layer().frames();
    const std::uint64_t bare = frames > messages_ ? frames - messages_ : 0;
    if (bare <= bare_told_) return;
    const std::uint64_t news = bare - bare_told_;
    bare_told_ = bare;
    const auto server = server_.lock();
    if (!server || id_ == 0) return;
    server->relay.control(id_, static_cast<int>(std::min<std::uint64_t>(news, 1u << 30)), Clock::now());
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(const error_code& ec) {
    if (ec) {
      cut();
      return;
    }
    ++messages_;
    // A text message is never one of ours: it goes on as no bytes, which the
    // rules refuse.
    std::string bytes = ws_.got_binary() ? beast::buffers_to_string(buffer_.data()) : std::string();
    buffer_.consume(buffer_.size());
    if (closing_ || dead_) {
      read();
      return;
    }
    conduit_->up(std::move(bytes));
    if (!dead_) read();
  }

  void write_next() {
    writing_ = true;
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_write(ec); });
  }

  void on_write(const error_code& ec) {
    writing_ = false;
    if (ec || dead_) {
      cut();
      return;
    }
    queued_ -= queue_.front().size();
    queue_.pop_front();
    if (!queue_.empty()) {
      write_next();
    } else if (closing_ && !conduit_->holding_down()) {
      begin_close();
    }
  }

  void begin_close() {
    if (close_started_ || dead_ || writing_) return;
    close_started_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](const error_code&) { self->cut(); });
  }

  // The rules forget the connection: at once when they closed it, and
  // after what they are doing now when it went away by itself.
  void detach() {
    if (id_ == 0) return;
    const ConnId id = id_;
    id_ = 0;
    if (const auto server = server_.lock()) server->detach(id);
  }

  std::weak_ptr<Server::Impl> server_;
  websocket::stream<CountedStream> ws_;
  std::unique_ptr<Admission::Ticket> ticket_;
  std::unique_ptr<Conduit> conduit_;
  http::request<http::empty_body> upgrade_;
  beast::flat_buffer buffer_;
  ConnId id_ = 0;
  bool counted_ = false;  // in the server's open_sessions
  // Whole messages read, frames without one of their own already handed to
  // the rules, whether a hand-on is posted, frames read while closing.
  std::uint64_t messages_ = 0;
  std::uint64_t bare_told_ = 0;
  bool frames_posted_ = false;
  std::uint64_t closing_frames_ = 0;
  std::deque<std::string> queue_;  // written one after the other
  std::size_t queued_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool close_started_ = false;
  bool dead_ = false;
  asio::steady_timer close_timer_;
};

}  // namespace

// ---- The server ------------------------------------------------------------------

void Server::Impl::upgrade(beast::tcp_stream stream, HttpSession::Upgrade request,
                           std::unique_ptr<Admission::Ticket> ticket) {
  auto session = std::make_shared<WsSession>(weak_from_this(), std::move(stream), std::move(ticket));
  session->start(std::move(request), conduits);
}

void Server::Impl::send(ConnId to, std::string bytes) {
  const auto it = sessions.find(to);
  if (it == sessions.end()) return;
  const std::shared_ptr<WsSession> session = it->second;
  session->send(std::move(bytes));
}

void Server::Impl::close(ConnId who) {
  const auto it = sessions.find(who);
  if (it == sessions.end()) return;
  const std::shared_ptr<WsSession> session = it->second;
  session->close_after_sends();
}

ConnId Server::Impl::attach(const std::shared_ptr<WsSession>& session) {
  const ConnId id = next_id++;
  sessions.emplace(id, session);
  relay.open(id, Clock::now(), session->client());
  return id;
}

void Server::Impl::detach(ConnId id) {
  sessions.erase(id);
  // Told later, never inside a call from the rules themselves.
  asio::post(io, [weak = weak_from_this(), id] {
    if (const auto self = weak.lock()) self->relay.closed(id, Clock::now());
  });
}

void Server::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
    self->on_accept(ec, std::move(socket));
  });
}

void Server::Impl::on_accept(const error_code& ec, tcp::socket socket) {
  if (stopping || !acceptor.is_open()) return;
  if (ec) {
    // Out of descriptors or memory: try again shortly rather than spin.
    const Time now = Clock::now();
    if (now - last_accept_error >= std::chrono::seconds(1)) {
      std::cerr << "kazanami-relay: accept: " << ec.message() << std::endl;
      last_accept_error = now;
    }
    accept_timer.expires_after(Millis(100));
    accept_timer.async_wait([self = shared_from_this()](const error_code& e) {
      if (!e) self->accept();
    });
    return;
  }
  error_code address_error;
  const tcp::endpoint peer = socket.remote_endpoint(address_error);
  std::unique_ptr<Admission::Ticket> ticket =
      address_error ? nullptr : admission->admit(client_key(peer.address()), Clock::now(), network_key(peer.address()));
  if (ticket) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<HttpSession>(weak_from_this(), std::move(socket), std::move(ticket))->read();
  } else {
    error_code ignored;
    socket.close(ignored);
  }
  accept();
}

void Server::Impl::tick() {
  relay.tick(Clock::now());
  tick_timer.expires_after(kTickEvery);
  tick_timer.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec) self->tick();
  });
}

void Server::Impl::wait_for_sessions(Time deadline) {
  if (open_sessions == 0 || Clock::now() >= deadline) {
    io.stop();
    return;
  }
  stop_timer.expires_after(Millis(10));
  stop_timer.async_wait(
      [self = shared_from_this(), deadline](const error_code&) { self->wait_for_sessions(deadline); });
}

Server::Server(asio::io_context& io, const ServerConfig& config, std::optional<Site> site, Entropy& entropy,
               Finished finished)
    : impl_(std::make_shared<Impl>(io, config, std::move(site), entropy, std::move(finished))) {}

Server::~Server() = default;

bool Server::listen(std::string* error) {
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(impl_->config.bind, ec);
  if (ec) {
    *error = "bad address " + impl_->config.bind;
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(impl_->config.port));
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error =
        "cannot listen on " + impl_->config.bind + " port " + std::to_string(impl_->config.port) + ": " + ec.message();
    return false;
  }
  impl_->accept();
  impl_->tick();
  return true;
}

int Server::port() const {
  error_code ec;
  const tcp::endpoint endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? -1 : endpoint.port();
}

void Server::stop() {
  Impl& impl = *impl_;
  if (impl.stopping) return;
  impl.stopping = true;
  impl.relay.stop(Clock::now());
  error_code ignored;
  impl.acceptor.close(ignored);
  impl.tick_timer.cancel();
  impl.accept_timer.cancel();
  impl.wait_for_sessions(Clock::now() + kClosingTime);
}

}  // namespace relay
