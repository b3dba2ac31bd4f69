// How many matches kazanami-relay holds on this machine: the relay runs in a
// process of its own, and this program plays ever more matches through it
// over loopback, each as two WebSocket connections that send one frame of
// input every 16 ms on the match's clock and a digest every 30 frames, and
// answer every Ping. At each level it prints the forwarding delay (from the
// later of the two sides' sends of a frame to the other side's receipt of
// it, which includes this program's own delays), the relay's processor time
// and its memory per match.
//
//   bench_relay [LEVEL...]       default 50 100 250 500 1000 matches
//
// Set KZ_BENCH_SECONDS to change the 5 seconds measured at each level.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "online/protocol.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace proto = online::proto;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// ---- The relay's process --------------------------------------------------------

struct Relay {
  pid_t pid = -1;
  int port = -1;
};

Relay start_relay() {
  Relay r;
  int out[2];
  if (pipe(out) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {
      KZ_RELAY_BINARY, "--port",        "0",     "--max-rooms",    "20000",  "--max-connections",
      "40000",         "--per-address", "40000", "--connect-rate", "1000000"};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&r.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // The first line gives the port.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const std::size_t space = line.rfind(' ');
  if (line.rfind("listening on ", 0) == 0 && space != std::string::npos) r.port = std::atoi(line.c_str() + space + 1);
  // Its match lines are not needed; a thread would only compete.
  close(out[0]);
  return r;
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The processor time the process used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  long ticks = 0;
  for (int i = 3; fields >> f && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::atol(f.c_str());
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- The matches -------------------------------------------------------------------

struct Stats {
  std::vector<std::int64_t> delays_us;  // forwarding delays in this window
  std::vector<std::int64_t> lag_us;     // how late this program sent frames
  bool measuring = false;
  int started = 0;
  int ended = 0;
  std::map<int, int> end_reasons;
};

class Match;

class Side : public std::enable_shared_from_this<Side> {
 public:
  Side(asio::io_context& io, Match& match, int side) : ws_(io), match_(match), side_(side) {}
  void connect(const tcp::endpoint& relay);
  void send(const std::string& bytes) {
    out_.push_back(bytes);
    if (out_.size() == 1) write();
  }

  Clock::time_point sent_at[64];  // when each of the last frames was sent, by frame % 64
  std::uint32_t received = 0;     // the other side's frames received

 private:
  void write() {
    ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (ec) return;
      self->out_.pop_front();
      if (!self->out_.empty()) self->write();
    });
  }
  void read();
  void on_message(const proto::RelayMessage& m);

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> out_;
  Match& match_;
  int side_;
};

class Match {
 public:
  Match(asio::io_context& io, Stats& stats) : stats_(stats), timer_(io) {
    sides_[0] = std::make_shared<Side>(io, *this, 0);
    sides_[1] = std::make_shared<Side>(io, *this, 1);
  }
  void begin(const tcp::endpoint& relay) {
    relay_ = relay;
    sides_[0]->connect(relay);
  }
  void connected(int side) {
    if (side == 0) sides_[0]->send(proto::encode(proto::ClientMessage(proto::Create{proto::kVersion, 1})));
  }
  void room(const proto::Code& code) {
    code_ = code;
    sides_[1]->connect(relay_);
  }
  void joined() { sides_[1]->send(proto::encode(proto::ClientMessage(proto::Join{proto::kVersion, 1, code_}))); }
  void started() {
    if (start_ != Clock::time_point{}) return;
    start_ = Clock::now();
    ++stats_.started;
    next_frame();
  }
  void ended(proto::Reason reason) {
    if (over_) return;
    over_ = true;
    ++stats_.ended;
    ++stats_.end_reasons[static_cast<int>(reason)];
    timer_.cancel();
  }
  // The other side's frames reached `side`.
  void peer(int side, std::uint32_t first, int count) {
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      const std::uint32_t f = first + static_cast<std::uint32_t>(i);
      const Clock::time_point sent = std::max(sides_[0]->sent_at[f % 64], sides_[1]->sent_at[f % 64]);
      if (stats_.measuring) stats_.delays_us.push_back(std::chrono::duration_cast<Micros>(now - sent).count());
    }
    Side& s = *sides_[side];
    const std::uint32_t before = s.received;
    s.received = first + static_cast<std::uint32_t>(count) - 1;
    for (std::uint32_t d = (before / 30 + 1) * 30; d <= s.received; d += 30) {
      s.send(proto::encode(proto::ClientMessage(proto::Digest{d, d * 2654435761u})));
    }
  }
  Stats& stats() { return stats_; }

 private:
  void next_frame() {
    if (over_) return;
    timer_.expires_at(start_ + std::chrono::milliseconds(proto::kFrameMs) * frame_);
    timer_.async_wait([this](const error_code& ec) {
      if (ec || over_) return;
      const Clock::time_point due = start_ + std::chrono::milliseconds(proto::kFrameMs) * frame_;
      const Clock::time_point now = Clock::now();
      if (stats_.measuring) stats_.lag_us.push_back(std::chrono::duration_cast<Micros>(now - due).count());
      ++frame_;
      proto::Input in;
      in.first = frame_;
      in.count = 1;
      in.bits[0] = static_cast<std::uint16_t>((frame_ / 40) % 2 == 0 ? 0 : 0x100);
      const std::string bytes = proto::encode(proto::ClientMessage(in));
      for (auto& s : sides_) {
        s->sent_at[frame_ % 64] = now;
        s->send(bytes);
      }
      next_frame();
    });
  }

  Stats& stats_;
  asio::steady_timer timer_;
  std::shared_ptr<Side> sides_[2];
  tcp::endpoint relay_;
  proto::Code code_{};
  Clock::time_point start_{};
  std::uint32_t frame_ = 0;
  bool over_ = false;
};

void Side::connect(const tcp::endpoint& relay) {
  beast::get_lowest_layer(ws_).async_connect(relay, [self = shared_from_this()](const error_code& ec) {
    if (ec) {
      self->match_.ended(proto::Reason::kOpponentLost);
      return;
    }
    beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true));
    self->ws_.async_handshake("127.0.0.1", "/", [self](const error_code& e) {
      if (e) {
        self->match_.ended(proto::Reason::kOpponentLost);
        return;
      }
      self->ws_.binary(true);
      self->read();
      self->match_.connected(self->side_);
      if (self->side_ == 1) self->match_.joined();
    });
  });
}

void Side::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (ec) {
      self->match_.ended(proto::Reason::kOpponentLost);
      return;
    }
    const auto m = proto::decode_relay(beast::buffers_to_string(self->buffer_.data()));
    self->buffer_.consume(self->buffer_.size());
    if (m) self->on_message(*m);
    self->read();
  });
}

void Side::on_message(const proto::RelayMessage& m) {
  if (const auto* ping = std::get_if<proto::Ping>(&m)) {
    send(proto::encode(proto::ClientMessage(proto::Pong{ping->nonce})));
  } else if (const auto* room = std::get_if<proto::Room>(&m)) {
    match_.room(room->code);
  } else if (std::holds_alternative<proto::Start>(m)) {
    match_.started();
  } else if (const auto* peer = std::get_if<proto::Peer>(&m)) {
    match_.peer(side_, peer->first, peer->count);
  } else if (const auto* end = std::get_if<proto::End>(&m)) {
    match_.ended(end->reason);
  }
}

std::int64_t percentile(std::vector<std::int64_t>& v, double p) {
  if (v.empty()) return -1;
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// Runs the io_context for a while.
void run_for(asio::io_context& io, Clock::duration span) {
  io.restart();
  io.run_for(span);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> levels;
  for (int i = 1; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {50, 100, 250, 500, 1000};
  const char* seconds_text = std::getenv("KZ_BENCH_SECONDS");
  const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 5.0;

  const Relay relay = start_relay();
  if (relay.pid < 0 || relay.port <= 0) {
    std::cerr << "bench_relay: the relay did not start\n";
    return 1;
  }
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(relay.port));
  asio::io_context io(1);
  Stats stats;
  std::vector<std::unique_ptr<Match>> matches;
  run_for(io, std::chrono::milliseconds(300));
  const long base_kb = rss_kb(relay.pid);
  std::printf("relay: process %d, %ld kB resident before any match\n", static_cast<int>(relay.pid), base_kb);
  std::fflush(stdout);
  std::printf("%8s %8s %10s %10s %10s %10s %12s %8s\n", "matches", "held", "p50 us", "p99 us", "max us", "lag p99 us",
              "relay cpu %", "kB/match");
  for (int level : levels) {
    // Ramp up in groups, so that the handshakes do not all come at once.
    while (static_cast<int>(matches.size()) < level) {
      const int group = std::min(25, level - static_cast<int>(matches.size()));
      for (int i = 0; i < group; ++i) {
        matches.push_back(std::make_unique<Match>(io, stats));
        matches.back()->begin(endpoint);
      }
      run_for(io, std::chrono::milliseconds(40));
    }
    // Let the last ones start and settle.
    const Clock::time_point settle = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < settle) run_for(io, std::chrono::milliseconds(50));
    stats.delays_us.clear();
    stats.lag_us.clear();
    stats.measuring = true;
    const double cpu_before = cpu_seconds(relay.pid);
    const Clock::time_point from = Clock::now();
    run_for(io, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    const double cpu = (cpu_seconds(relay.pid) - cpu_before) / wall * 100;
    stats.measuring = false;
    const long kb = rss_kb(relay.pid);
    const int held = stats.started - stats.ended;
    std::int64_t max_us =
        stats.delays_us.empty() ? -1 : *std::max_element(stats.delays_us.begin(), stats.delays_us.end());
    std::printf("%8d %8d %10lld %10lld %10lld %10lld %12.0f %8.1f\n", level, held,
                static_cast<long long>(percentile(stats.delays_us, 0.50)),
                static_cast<long long>(percentile(stats.delays_us, 0.99)), static_cast<long long>(max_us),
                static_cast<long long>(percentile(stats.lag_us, 0.99)), cpu,
                static_cast<double>(kb - base_kb) / std::max(1, level));
    std::fflush(stdout);
  }
  if (stats.ended > 0) {
    std::printf("matches ended early:");
    for (const auto& [reason, n] : stats.end_reasons) std::printf(" %d x reason %d", n, reason);
    std::printf("\n");
  }
  kill(relay.pid, SIGKILL);
  waitpid(relay.pid, nullptr, 0);
  return 0;
}
