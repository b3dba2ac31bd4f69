// The relay's rules driven by hand: two sides on a simulated clock, whose
// answers to Ping come back after a chosen round trip, and everything the
// relay sends kept per connection, decoded.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "relay/relay.h"

namespace relay::test {

// Bytes from a counter: codes and seeds are known in advance.
class CountingEntropy : public Entropy {
 public:
  void fill(std::uint8_t* out, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) out[i] = next_.empty() ? counter_++ : take();
  }
  // These bytes come first.
  void queue(std::vector<std::uint8_t> bytes) { next_.insert(next_.end(), bytes.begin(), bytes.end()); }

 private:
  std::uint8_t take() {
    const std::uint8_t b = next_.front();
    next_.erase(next_.begin());
    return b;
  }
  std::vector<std::uint8_t> next_;
  std::uint8_t counter_ = 0;
};

inline constexpr std::uint32_t kGame = 0x5EED1234;
inline constexpr ConnId kLeft = 1;
inline constexpr ConnId kRight = 2;

class Harness : public Outside {
 public:
  explicit Harness(const Limits& limits = Limits{}) : relay(limits, entropy, *this) {}

  void send(ConnId to, std::string bytes) override {
    const std::optional<proto::RelayMessage> m = proto::decode_relay(bytes);
    ASSERT_TRUE(m.has_value()) << "the relay sent a message it cannot decode itself";
    got[to].push_back(*m);
    if (std::holds_alternative<proto::Start>(*m)) start_time[to] = now;
    if (const auto* ping = std::get_if<proto::Ping>(&*m); ping != nullptr && rtt.count(to) != 0) {
      answers.emplace(now + rtt[to], std::make_pair(to, proto::encode(proto::ClientMessage(proto::Pong{ping->nonce}))));
    }
  }
  void close(ConnId who) override { closed.insert(who); }
  void finished(MatchRecord record) override { records.push_back(std::move(record)); }

  // Moves the clock on, delivering the answers to Ping in their time and
  // ticking every 20 ms.
  void advance(Millis span) {
    const Time until = now + span;
    while (now < until) {
      Time next = std::min(until, last_tick + Millis(20));
      if (!answers.empty() && answers.begin()->first < next) next = answers.begin()->first;
      now = next;
      while (!answers.empty() && answers.begin()->first <= now) {
        const auto [to, bytes] = answers.begin()->second;
        answers.erase(answers.begin());
        if (closed.count(to) == 0) relay.receive(to, bytes, now);
      }
      if (now - last_tick >= Millis(20)) {
        last_tick = now;
        relay.tick(now);
      }
    }
  }

  void message(ConnId from, const proto::ClientMessage& m) { relay.receive(from, proto::encode(m), now); }
  void input(ConnId from, std::uint32_t first, int count, std::uint16_t bits = 0) {
    proto::Input m;
    m.first = first;
    m.count = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) m.bits[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(bits + i);
    message(from, m);
  }

  // A connection from `client`, by default an address of its own.
  void open(ConnId id, const std::string& client = "") {
    relay.open(id, now, client.empty() ? "127.0.0." + std::to_string(id) : client);
  }

  // Opens a room for kLeft; its code.
  std::string create(std::uint32_t game = kGame) {
    open(kLeft);
    message(kLeft, proto::Create{proto::kVersion, game});
    const auto* room = last<proto::Room>(kLeft);
    return room == nullptr ? "" : proto::to_string(room->code);
  }
  void join(ConnId who, const std::string& code, std::uint32_t game = kGame, const std::string& client = "") {
    open(who, client);
    proto::Join m{proto::kVersion, game, {}};
    std::copy_n(code.begin(), std::min<std::size_t>(code.size(), 6), m.code.begin());
    message(who, m);
  }
  // Both sides in, answering Pings after their round trips, until the start.
  void start(int left_rtt_ms = 20, int right_rtt_ms = 20) {
    rtt[kLeft] = Millis(left_rtt_ms);
    rtt[kRight] = Millis(right_rtt_ms);
    const std::string code = create();
    join(kRight, code);
    for (int i = 0; i < 400 && last<proto::Start>(kRight) == nullptr; ++i) advance(Millis(10));
    ASSERT_NE(last<proto::Start>(kLeft), nullptr);
    ASSERT_NE(last<proto::Start>(kRight), nullptr);
    started = now;
  }

  template <typename T>
  const T* last(ConnId who) const {
    const auto it = got.find(who);
    if (it == got.end()) return nullptr;
    for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) {
      if (const T* t = std::get_if<T>(&*m)) return t;
    }
    return nullptr;
  }
  std::optional<proto::End> end_of(ConnId who) const {
    const proto::End* e = last<proto::End>(who);
    return e == nullptr ? std::nullopt : std::optional<proto::End>(*e);
  }
  // The other side's input as this side received it, frame 1 first; a gap
  // or a repeat fails the test.
  std::vector<std::uint16_t> peer_frames(ConnId who) const {
    std::vector<std::uint16_t> out;
    const auto it = got.find(who);
    if (it == got.end()) return out;
    for (const proto::RelayMessage& m : it->second) {
      const auto* peer = std::get_if<proto::Peer>(&m);
      if (peer == nullptr) continue;
      EXPECT_EQ(peer->first, out.size() + 1) << "Peer out of order";
      out.insert(out.end(), peer->bits.begin(), peer->bits.begin() + peer->count);
    }
    return out;
  }

  CountingEntropy entropy;
  Relay relay;
  Time now = Time{} + std::chrono::hours(1);
  Time last_tick = now;
  Time started{};
  std::map<ConnId, Millis> rtt;  // sides that answer Ping, and after how long
  std::multimap<Time, std::pair<ConnId, std::string>> answers;
  std::map<ConnId, std::vector<proto::RelayMessage>> got;
  std::map<ConnId, Time> start_time;
  std::set<ConnId> closed;
  std::vector<MatchRecord> records;
};

}  // namespace relay::test
