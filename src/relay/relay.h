// The rules of kazanami-relay, without any I/O: rooms and their codes, the
// order of a match's messages, the match's clock, the digests. The program
// around it feeds it the connections' messages and the time, and carries out
// what it asks through Outside; the tests feed it by hand.
//
// docs/online.md tells the rules; this is where they are kept.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "online/protocol.h"
#include "relay/buckets.h"
#include "relay/input_log.h"

namespace relay {

namespace proto = online::proto;

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Millis = std::chrono::milliseconds;
// One connection, as the program numbers them; never 0, never reused.
using ConnId = std::uint64_t;

// What the relay lets in, for how long it waits, and the codes it makes.
struct Limits {
  int max_rooms = 2000;  // rooms open at once, waiting or playing
  // A character of the code alphabet that begins every code this relay
  // makes, so that a proxy in front of several relays can send a join to the
  // one that holds the room; 0 for none. It costs the code that character's
  // share of the unguessable part.
  char code_prefix = 0;
  Millis hello{10'000};                                       // from connecting to Create or Join
  Millis room_wait{10 * 60'000};                              // a room nobody joins closes
  Millis silence{proto::kSilenceMs};                          // a side that sends nothing for this long has gone
  std::int64_t max_frames = 60LL * 60'000 / proto::kFrameMs;  // an hour of play
  // How long before the match's clock reads a frame its input may come. An
  // honest side sends a frame after it is read; it comes early only by what
  // its round trip has shrunk since the start. A side further ahead is
  // refused: the match's memory and its replay grow with the clock only.
  Millis lead{2'000};
  // Messages a connection may send, on average and in a burst: an honest
  // side sends some 65 a second (an Input a frame, a digest every 30, a
  // Pong every half second).
  int messages_per_second = 250;
  int message_burst = 500;
  // Joins that name no room, from one client (client_key): so many at once,
  // then so many an hour. A client past them is sent away before its code
  // is looked at, so that guessing costs the guesser and never a room; a
  // player who mistypes a code a few times never meets it.
  int wrong_code_burst = 10;
  int wrong_codes_per_hour = 180;
};

// The clock's rules, in the units the relay measures.
inline constexpr Millis kPingEvery{500};
inline constexpr Millis kStatusEvery{1000};
// A side's round trip is measured with this many answered Pings before the
// start, or with what came in this long after both sides were in.
inline constexpr int kStartSamples = 4;
inline constexpr Millis kMeasureAtMost{3000};
// A side that has answered no Ping this long after both sides were in never
// starts: its round trip is past anything a match could be played over, or
// it answers nothing it was asked.
inline constexpr Millis kMeasureLimit{proto::kSilenceMs};
// A frame may reach the relay its side's one-way delay, twice its jitter and
// two frames after the match's clock says it is read, at most this late...
inline constexpr Millis kMostAllowance{250};
inline constexpr int kAllowanceFrames = 2;
// ... and later than that by this much ends the match for that side.
inline constexpr Millis kMostLate{1000};
// A side must have sent the digest of every frame this far behind its input.
inline constexpr int kDigestSlack = proto::kWindow + 2 * proto::kDigestEvery;
// Clients whose wrong codes are counted; past that many at once the others
// are not (buckets.h says why).
inline constexpr std::size_t kMostGuessers = 100'000;

// A finished match, for the replay: everything needed to play it again and
// to check what the sides said of it.
struct MatchRecord {
  std::string room;
  std::uint32_t seed = 0;
  double seconds = 0;       // from the start to the end
  std::int64_t frames = 0;  // the last frame both sides play
  InputLog inputs[2];       // each side's input, from frame 1 (it may run past `frames`)
  // Each side's digests of frames digest_every, 2 x digest_every, ...
  std::vector<std::uint64_t> digests[2];
  std::string ending;  // how it ended, for the log
};

// What the relay asks of the program.
class Outside {
 public:
  virtual ~Outside() = default;
  // Sends one message; messages to a connection go in the order given.
  virtual void send(ConnId to, std::string bytes) = 0;
  // Closes the connection once what was sent to it has gone. The relay
  // forgets it at once and takes no more of its messages.
  virtual void close(ConnId who) = 0;
  // A match that started is over.
  virtual void finished(MatchRecord record) = 0;
};

// The unguessable part: room codes and seeds.
class Entropy {
 public:
  virtual ~Entropy() = default;
  virtual void fill(std::uint8_t* out, std::size_t n) = 0;
};

// The round trip to one side, from its answers to Ping.
class RoundTrip {
 public:
  void add(Clock::duration sample);
  int samples() const { return count_; }
  // The median of the recent samples, and their mean distance from it.
  Clock::duration median() const;
  Clock::duration jitter() const;

 private:
  static constexpr int kKept = 9;
  Clock::duration kept_[kKept]{};
  int count_ = 0;
};

class Relay {
 public:
  Relay(const Limits& limits, Entropy& entropy, Outside& outside);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // A WebSocket connection from `client` (client_key) is open; it must ask
  // for a room within the limit.
  void open(ConnId id, Time now, const std::string& client);
  // One message from it, as its bytes (a text message is given as no bytes,
  // which is never a message).
  void receive(ConnId id, std::string_view bytes, Time now);
  // `frames` WebSocket frames from it that carried no message of their own
  // (pings and pongs, which the program answers itself, and the fragments
  // of a message past its first): they cost the relay as much as messages
  // and count against the same limit, but are no sign of life.
  void control(ConnId id, int frames, Time now);
  // The connection is gone (closed by the other end, broken, or closed by
  // the program for its own reasons). Unknown ids are ignored.
  void closed(ConnId id, Time now);
  // Timers: pings, status, silence, the match's clock, rooms waiting too long.
  // Call it often (every few tens of milliseconds).
  void tick(Time now);
  // Ends every match and closes every connection: the relay stops.
  void stop(Time now);

  // Which side a connection plays, -1 while it has none.
  int side_of(ConnId id) const;
  std::size_t rooms() const { return rooms_.size(); }
  std::size_t connections() const { return conns_.size(); }

 private:
  struct Room;
  struct Conn;
  struct Side;

  Conn* find(ConnId id);
  void send(ConnId to, const proto::RelayMessage& message);
  void end_alone(Conn& conn, proto::Reason reason, const std::string& text);
  // Ends the room's match: End with each side's reason (none for a side
  // that gets nothing), both connections closed, the record handed over
  // when the match had started.
  void end_room(Room& room, const proto::Reason* reasons, std::int64_t frame, const std::string& text,
                const std::string& ending, Time now);
  void refuse(Conn& conn, const std::string& text, Time now);
  // Takes `n` from what the connection may still send, or refuses it (and
  // is false) when it has less.
  bool charge(Conn& conn, int n, Time now);
  void lost(Room& room, int side, const std::string& why, Time now);
  void too_slow(Room& room, int side, Time now);
  // Create and Join come once, in this relay's version of the protocol;
  // false when the connection was sent away.
  bool may_ask_for_room(Conn& conn, std::uint16_t version, const char* what, Time now);
  void on_create(Conn& conn, const proto::Create& m, Time now);
  void on_join(Conn& conn, const proto::Join& m, Time now);
  void on_pong(Conn& conn, const proto::Pong& m, Time now);
  void on_input(Conn& conn, const proto::Input& m, Time now);
  void on_digest(Conn& conn, const proto::Digest& m, Time now);
  void on_leave(Conn& conn, const proto::Leave& m, Time now);
  void ping(Conn& conn, Time now);
  void maybe_start(Room& room, Time now);
  void forward(Room& room);
  Millis allowance(const Conn& conn) const;
  // When the match's clock reads the frame.
  static Time due(const Room& room, std::int64_t frame);
  Clock::duration lateness(const Room& room, int side, std::int64_t frame, Time at) const;
  std::int64_t both_have(const Room& room) const;
  std::string new_code();
  // Four bytes of the entropy, little-endian: a seed or a nonce.
  std::uint32_t random_u32();

  Limits limits_;
  Entropy& entropy_;
  Outside& outside_;
  std::unordered_map<ConnId, std::unique_ptr<Conn>> conns_;
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms_;
  Buckets wrong_codes_;  // by client
  bool stopping_ = false;
};

}  // namespace relay
