/*
 * Pairs clients into rooms of two and passes their input across, frame by frame. A connection
 * enters through open, and receive hands its messages to the on_ handlers: Create makes a room,
 * Join fills it, Pongs measure the round trips, and maybe_start then begins the match. Input is
 * held until both sides have sent a frame, and digests of the two games are compared as they
 * arrive. tick enforces what depends on time passing, so it has to be called regularly. conns_ and
 * rooms_ own all the state; ending a room destroys it with its connections, so callers must touch
 * neither afterwards.
 */
#include "relay/relay.h"

#include <algorithm>
#include <array>
#include <optional>

namespace relay {
namespace {

using std::chrono::duration_cast;

// Side 0 is the client that created the room, side 1 the one that joined it.
const char* side_name(int side) { return side == 0 ? "left" : "right"; }

// Made to fit the 16-bit fields of the messages: 70 seconds becomes 65535 instead of wrapping
// round, and a negative duration becomes 0.
std::uint16_t clamp_ms(Clock::duration d) {
  const auto ms = duration_cast<Millis>(d).count();
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(ms, 0, UINT16_MAX));
}

std::string frame_text(std::int64_t frame) { return "frame " + std::to_string(frame); }

// One handler a message type, and no other: a type without its handler
// does not compile.
template <typename... Handler>
struct Handlers : Handler... {
  using Handler::operator()...;
};
// Lets the compiler work out the handler types from the list of lambdas in receive.
template <typename... Handler>
Handlers(Handler...) -> Handlers<Handler...>;

}  // namespace

// ---- Round trips -----------------------------------------------------------------

void RoundTrip::add(Clock::duration sample) {
  // A ring: once kKept samples are in, each new one replaces the oldest, so the figures follow the
  // connection as it is now.
  kept_[count_ % kKept] = sample;
  ++count_;
}

// Sorts a copy, because the ring's own order decides which sample is replaced next. With an even
// number it takes the upper of the middle two: 10, 20, 30 and 40 ms give 30. Without samples it is
// zero.
Clock::duration RoundTrip::median() const {
  const int n = std::min(count_, kKept);
  if (n == 0) return {};
  std::array<Clock::duration, kKept> sorted{};
  std::copy_n(kept_, n, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + n);
  return sorted[static_cast<std::size_t>(n / 2)];
}

// The mean distance from the median. For 40, 50 and 90 ms the median is 50 and the jitter (10 + 0
// + 40) / 3, about 16.7 ms.
Clock::duration RoundTrip::jitter() const {
  const int n = std::min(count_, kKept);
  if (n == 0) return {};
  const Clock::duration mid = median();
  Clock::duration sum{};
  for (int i = 0; i < n; ++i) sum += kept_[i] > mid ? kept_[i] - mid : mid - kept_[i];
  return sum / n;
}

// ---- The relay's state -----------------------------------------------------------

struct Relay::Conn {
  ConnId id = 0;
  // The key under which wrong codes are counted; connections with the same text here share one
  // count.
  std::string client;
  // tick ends a connection that is still in no room once limits_.hello has passed since this.
  Time opened{};
  // The last sign of life, against which tick measures silence.
  Time heard{};
  Room* room = nullptr;  // none until Create or Join took it in
  int side = -1;
  // Pings not yet answered, the oldest overwritten first.
  struct Outstanding {
    std::uint32_t nonce = 0;
    Time sent{};
    bool open = false;
  };
  std::array<Outstanding, 8> pings{};
  // Starts at random in open and goes up by one with each Ping.
  std::uint32_t next_nonce = 0;
  int next_slot = 0;
  Time last_ping{};
  RoundTrip rtt;
  // What it may still send now, refilled as time passes.
  double allowance = 0;
  // When allowance was last topped up. charge moves it on each time, so no stretch of time is
  // credited twice.
  Time refilled{};
};

// One player's half of a room. Frames count from 1, so a last or known of 0 means none yet.
// forward raises known on both sides to the same frame, the newest that both have sent.
struct Relay::Side {
  ConnId conn = 0;         // 0 once the connection is gone
  std::int64_t last = 0;   // its last frame of input
  std::int64_t known = 0;  // the other side's frames it has been sent
  // Its frames the other side has not been sent yet: frames other.known + 1
  // to last. The window keeps this short.
  std::deque<std::uint16_t> unsent;
  // All of this side's input since the start, kept for the MatchRecord.
  InputLog log;
  // The frame its next digest must be for, a multiple of kDigestEvery.
  std::int64_t next_digest = proto::kDigestEvery;
  std::deque<std::uint64_t> digests;  // not yet compared with the other side's
  Clock::duration late{};             // how late its last input came, past its allowance
  Time last_status{};
};

// A room moves through its phases in order and never back. While it waits, only side 0 has a
// connection; seed and start mean something only once it is playing.
struct Relay::Room {
  enum Phase { kWaiting, kMeasuring, kPlaying };
  std::string code;
  std::uint32_t game = 0;
  Time created{};
  Phase phase = kWaiting;
  Time measuring_since{};
  Side sides[2];
  std::uint32_t seed = 0;
  // The zero of the match's clock: frame 1 is due at this moment.
  Time start{};
  std::vector<std::uint64_t> agreed;  // digests both sides sent alike
};

// The hourly limit becomes a rate per second; 360 an hour is 0.1. Dividing by 3600.0 keeps the
// fraction, which whole-number division would drop.
Relay::Relay(const Limits& limits, Entropy& entropy, Outside& outside)
    : limits_(limits),
      entropy_(entropy),
      outside_(outside),
      wrong_codes_(limits.wrong_code_burst, limits.wrong_codes_per_hour / 3600.0, kMostGuessers) {}

// Defined here because Conn and Room are complete types only in this file, and destroying the
// maps' unique_ptrs needs them complete.
Relay::~Relay() = default;

// Null for an id that was never opened or has already been ended.
Relay::Conn* Relay::find(ConnId id) {
  const auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : it->second.get();
}

int Relay::side_of(ConnId id) const {
  const auto it = conns_.find(id);
  return it == conns_.end() || it->second->room == nullptr ? -1 : it->second->side;
}

// Id 0 marks a side whose connection is gone, so callers may send to either side without checking
// first.
void Relay::send(ConnId to, const proto::RelayMessage& message) {
  if (to != 0) outside_.send(to, proto::encode(message));
}

std::uint32_t Relay::random_u32() {
  std::uint8_t bytes[4];
  entropy_.fill(bytes, sizeof bytes);
  // The top byte is made unsigned before the shift; shifted as an int, a value of 128 or more
  // would run into the sign bit.
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<std::uint32_t>(bytes[3])
                                                                                     << 24;
}

std::string Relay::new_code() {
  const std::size_t n = proto::kCodeAlphabet.size();
  // Bytes at or past the last whole multiple of the alphabet's size are
  // drawn again, so that every character is equally likely.
  const std::size_t limit = 256 / n * n;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string code;
    // The prefix counts towards kCodeLength, so a code with one has one random character fewer.
    if (limits_.code_prefix != 0) code += limits_.code_prefix;
    while (code.size() < static_cast<std::size_t>(proto::kCodeLength)) {
      std::uint8_t bytes[16];
      entropy_.fill(bytes, sizeof bytes);
      for (std::uint8_t b : bytes) {
        if (b < limit && code.size() < static_cast<std::size_t>(proto::kCodeLength))
          code += proto::kCodeAlphabet[b % n];
      }
    }
    // A code in use is drawn afresh, up to 16 times in all. After that the empty result makes
    // on_create answer that the relay is busy.
    if (rooms_.count(code) == 0) return code;
  }
  return "";
}

// ---- Connections -----------------------------------------------------------------

void Relay::open(ConnId id, Time now, const std::string& client) {
  if (stopping_) {
    send(id, proto::End{proto::Reason::kRelayStopping, 0, ""});
    outside_.close(id);
    return;
  }
  // 0 is taken to mean "no connection" in Side, so it can't be a real id. An id already open keeps
  // its state.
  if (id == 0 || conns_.count(id) != 0) return;
  auto conn = std::make_unique<Conn>();
  conn->id = id;
  conn->client = client;
  conn->opened = now;
  conn->heard = now;
  // Starts full, so a new client may send a whole burst at once.
  conn->allowance = limits_.message_burst;
  conn->refilled = now;
  conn->next_nonce = random_u32();
  conns_.emplace(id, std::move(conn));
}

// For a connection in no room; one in a room must go through end_room, or its room would keep a
// dead id. The id is copied first because the erase destroys conn, which the caller must not use
// again.
void Relay::end_alone(Conn& conn, proto::Reason reason, const std::string& text) {
  const ConnId id = conn.id;
  send(id, proto::End{reason, 0, text});
  outside_.close(id);
  conns_.erase(id);
}

// Ends a room in any phase and destroys it together with the connections still in it. reasons has
// one entry a side, and frame goes into both the End message and the record.
void Relay::end_room(Room& room, const proto::Reason* reasons, std::int64_t frame, const std::string& text,
                     const std::string& ending, Time now) {
  for (int s = 0; s < 2; ++s) {
    const ConnId id = room.sides[s].conn;
    if (id == 0) continue;
    // A Reason{} closes that side without a word, as for one that left or was lost.
    if (reasons[s] != proto::Reason{}) send(id, proto::End{reasons[s], static_cast<std::uint32_t>(frame), text});
    outside_.close(id);
    conns_.erase(id);
  }
  // A room that never started a match leaves no record.
  if (room.phase == Room::kPlaying) {
    MatchRecord record;
    record.room = room.code;
    record.seed = room.seed;
    record.seconds = std::chrono::duration<double>(now - room.start).count();
    record.frames = frame;
    record.ending = ending;
    for (int s = 0; s < 2; ++s) {
      record.inputs[s] = std::move(room.sides[s].log);
      // The digests both agreed on come first, then those this side sent that were never matched.
      // After a desync the two lists are therefore equal up to the frame where the games parted
      // and differ there.
      record.digests[s] = room.agreed;
      record.digests[s].insert(record.digests[s].end(), room.sides[s].digests.begin(), room.sides[s].digests.end());
    }
    outside_.finished(std::move(record));
  }
  // A copy: the key in the room goes with it.
  rooms_.erase(std::string(room.code));
}

// Punishes a broken rule by ending the connection, and with it the whole room: the other side is
// told that its opponent was refused. Either way conn is gone on return.
void Relay::refuse(Conn& conn, const std::string& text, Time now) {
  if (conn.room == nullptr) {
    end_alone(conn, proto::Reason::kRefused, text);
    return;
  }
  Room& room = *conn.room;
  proto::Reason reasons[2]{};
  reasons[conn.side] = proto::Reason::kRefused;
  reasons[1 - conn.side] = proto::Reason::kOpponentRefused;
  // Only a playing room has frames to count; before that the match ended at 0.
  const std::int64_t frame = room.phase == Room::kPlaying ? both_have(room) : 0;
  end_room(room, reasons, frame, text, std::string("the ") + side_name(conn.side) + " side was refused: " + text, now);
}

// The lost side's entry stays Reason{}, so if its connection is still open it is closed without an
// End.
void Relay::lost(Room& room, int side, const std::string& why, Time now) {
  proto::Reason reasons[2]{};
  reasons[1 - side] = proto::Reason::kOpponentLost;
  const std::int64_t frame = room.phase == Room::kPlaying ? both_have(room) : 0;
  end_room(room, reasons, frame, "the other side " + why, std::string("the ") + side_name(side) + " side " + why, now);
}

void Relay::closed(ConnId id, Time now) {
  Conn* conn = find(id);
  if (conn == nullptr) return;
  // Copied out, since the erase below destroys conn.
  Room* room = conn->room;
  const int side = conn->side;
  conns_.erase(id);
  if (room == nullptr) return;
  // Keeps end_room from sending to, or closing, a connection that has already gone.
  room->sides[side].conn = 0;
  // Nobody else is in a waiting room, so there is no one to tell.
  if (room->phase == Room::kWaiting) {
    rooms_.erase(std::string(room->code));
    return;
  }
  lost(*room, side, "disconnected", now);
}

// A bucket that fills with time, up to message_burst. With a burst of 60 and 30 a second, an
// allowance of 10 after 2 seconds would be 70 and is held at 60. False means that the sender has
// been refused and conn no longer exists.
bool Relay::charge(Conn& conn, int n, Time now) {
  conn.allowance = std::min<double>(
      limits_.message_burst,
      conn.allowance + std::chrono::duration<double>(now - conn.refilled).count() * limits_.messages_per_second);
  conn.refilled = now;
  if (conn.allowance < n) {
    refuse(conn, "more than " + std::to_string(limits_.messages_per_second) + " messages a second", now);
    return false;
  }
  conn.allowance -= n;
  return true;
}

// Draws on the same allowance as messages do, but doesn't count as a sign of life: heard stays as
// it was.
void Relay::control(ConnId id, int frames, Time now) {
  if (Conn* conn = find(id); conn != nullptr) charge(*conn, frames, now);
}

void Relay::receive(ConnId id, std::string_view bytes, Time now) {
  Conn* conn = find(id);
  // Charged before decoding, so malformed messages use up the allowance too.
  if (conn == nullptr || !charge(*conn, 1, now)) return;
  const std::optional<proto::ClientMessage> message = proto::decode_client(bytes);
  if (!message) {
    refuse(*conn, "a malformed message", now);
    return;
  }
  // A Pong is a sign of life only when it answers a Ping (on_pong); any
  // other message that the rules take is.
  if (!std::holds_alternative<proto::Pong>(*message)) conn->heard = now;
  // A handler may end the room and destroy conn, so heard is set before this and nothing touches
  // conn after it.
  std::visit(Handlers{
                 [&](const proto::Create& m) { on_create(*conn, m, now); },
                 [&](const proto::Join& m) { on_join(*conn, m, now); },
                 [&](const proto::Pong& m) { on_pong(*conn, m, now); },
                 [&](const proto::Input& m) { on_input(*conn, m, now); },
                 [&](const proto::Digest& m) { on_digest(*conn, m, now); },
                 [&](const proto::Leave& m) { on_leave(*conn, m, now); },
             },
             *message);
}

// ---- Rooms -----------------------------------------------------------------------

bool Relay::may_ask_for_room(Conn& conn, std::uint16_t version, const char* what, Time now) {
  // Goes through refuse, so a second Create or Join ends the match for both sides. When this
  // function returns false, conn is gone and the handler must return at once.
  if (conn.room != nullptr) {
    refuse(conn, std::string(what) + " in a room", now);
    return false;
  }
  if (version != proto::kVersion) {
    end_alone(conn, proto::Reason::kWrongGame,
              "protocol version " + std::to_string(version) + "; this relay speaks " + std::to_string(proto::kVersion));
    return false;
  }
  return true;
}

void Relay::on_create(Conn& conn, const proto::Create& m, Time now) {
  if (!may_ask_for_room(conn, m.version, "Create", now)) return;
  // A full relay and a failed draw of a code both end up as the empty code, with one answer for
  // the two.
  const std::string code = static_cast<int>(rooms_.size()) < limits_.max_rooms ? new_code() : "";
  if (code.empty()) {
    end_alone(conn, proto::Reason::kRelayBusy, "every room is taken");
    return;
  }
  auto room = std::make_unique<Room>();
  room->code = code;
  room->game = m.game;
  room->created = now;
  room->sides[0].conn = conn.id;
  // The pointer stays good after the move below: the map takes over the unique_ptr, while the Room
  // itself stays where it is.
  conn.room = room.get();
  conn.side = 0;
  rooms_.emplace(code, std::move(room));
  proto::Room answer;
  std::copy(code.begin(), code.end(), answer.code.begin());
  send(conn.id, answer);
  // Measuring starts while the creator still waits, so its round trip may be known by the time
  // someone joins.
  ping(conn, now);
}

void Relay::on_join(Conn& conn, const proto::Join& m, Time now) {
  if (!may_ask_for_room(conn, m.version, "Join", now)) return;
  // Asked before the code is looked at: past its wrong codes a client learns
  // nothing of any room, the right one included.
  if (!wrong_codes_.has(conn.client, now)) {
    end_alone(conn, proto::Reason::kRefused, "too many codes that name no room; wait a minute");
    return;
  }
  const std::optional<proto::Code> code = proto::parse_code(std::string_view(m.code.data(), m.code.size()));
  // Text that parses as no code is treated like a code that names no room.
  const auto it = code ? rooms_.find(proto::to_string(*code)) : rooms_.end();
  if (it == rooms_.end()) {
    // Only a miss costs an attempt; a full room or the wrong game does not.
    wrong_codes_.take(conn.client, now);
    end_alone(conn, proto::Reason::kNoSuchRoom, "");
    return;
  }
  Room& room = *it->second;
  if (room.phase != Room::kWaiting) {
    end_alone(conn, proto::Reason::kRoomFull, "");
    return;
  }
  if (m.game != room.game) {
    end_alone(conn, proto::Reason::kWrongGame, "the room was opened by another version of the game");
    return;
  }
  // From here on the two share their fate: whatever ends one connection ends the room.
  room.sides[1].conn = conn.id;
  conn.room = &room;
  conn.side = 1;
  room.phase = Room::kMeasuring;
  room.measuring_since = now;
  ping(conn, now);
  // The creator may have no Ping under way, and in this phase each Pong sets off the next Ping, so
  // this one gets the chain going. With enough samples already it needs none.
  if (Conn* creator = find(room.sides[0].conn); creator != nullptr && creator->rtt.samples() < kStartSamples) {
    ping(*creator, now);
  }
}

// Slots are used in turn. If the one taken was still open, its Ping is forgotten and a later
// answer to it matches nothing.
void Relay::ping(Conn& conn, Time now) {
  Conn::Outstanding& slot = conn.pings[static_cast<std::size_t>(conn.next_slot)];
  conn.next_slot = (conn.next_slot + 1) % static_cast<int>(conn.pings.size());
  slot = Conn::Outstanding{conn.next_nonce++, now, true};
  conn.last_ping = now;
  send(conn.id, proto::Ping{slot.nonce});
}

void Relay::on_pong(Conn& conn, const proto::Pong& m, Time now) {
  // An answer to no Ping of ours (a very late one, or made up) measures
  // nothing.
  for (Conn::Outstanding& slot : conn.pings) {
    if (!slot.open || slot.nonce != m.nonce) continue;
    // Closed at once, so the same Pong sent twice is measured once.
    slot.open = false;
    conn.heard = now;
    conn.rtt.add(now - slot.sent);
    if (conn.room != nullptr && conn.room->phase == Room::kMeasuring) {
      // Before the start the round trip is measured as fast as it comes.
      if (conn.rtt.samples() < kStartSamples) ping(conn, now);
      // May end the room and destroy conn, so it comes last.
      maybe_start(*conn.room, now);
    }
    return;
  }
}

// Starts the match once both sides have kStartSamples, or after kMeasureAtMost if each has at
// least one. Called on each Pong while measuring and also from tick, so that the time limits hold
// when no Pong comes. It may end the room.
void Relay::maybe_start(Room& room, Time now) {
  if (room.phase != Room::kMeasuring) return;
  Conn* conns[2] = {find(room.sides[0].conn), find(room.sides[1].conn)};
  if (conns[0] == nullptr || conns[1] == nullptr) return;
  // Past the limit a side with no sample at all is given up as lost; side 0 is looked at first, so
  // it takes the blame if both were mute.
  if (now - room.measuring_since >= kMeasureLimit) {
    for (int s = 0; s < 2; ++s) {
      if (conns[s]->rtt.samples() == 0) {
        lost(room, s, "answered no Ping before the start", now);
        return;
      }
    }
  }
  const int fewest = std::min(conns[0]->rtt.samples(), conns[1]->rtt.samples());
  if (fewest < kStartSamples && !(fewest >= 1 && now - room.measuring_since >= kMeasureAtMost)) return;
  room.seed = random_u32();
  room.phase = Room::kPlaying;
  room.start = now;
  // Both sides get the same seed and rules; only the side number and the one-way time differ. That
  // time is half the median round trip: 80 ms there and back gives 40.
  for (int s = 0; s < 2; ++s) {
    proto::Start start;
    start.seed = room.seed;
    start.side = static_cast<std::uint8_t>(s);
    start.window = proto::kWindow;
    start.slow_window = proto::kSlowWindow;
    start.digest_every = proto::kDigestEvery;
    start.one_way_ms = clamp_ms(conns[s]->rtt.median() / 2);
    start.frame_ms = proto::kFrameMs;
    send(conns[s]->id, start);
    room.sides[s].last_status = now;
  }
}

// ---- The match -------------------------------------------------------------------

std::int64_t Relay::both_have(const Room& room) const { return std::min(room.sides[0].last, room.sides[1].last); }

// How late input may arrive before it counts as late; unrelated to Conn::allowance, which counts
// messages. A median of 80 ms and a jitter of 5 give 40 + 10 ms plus kAllowanceFrames frames,
// capped at kMostAllowance so that a slow connection can't earn unlimited patience.
Millis Relay::allowance(const Conn& conn) const {
  const Clock::duration a = conn.rtt.median() / 2 + 2 * conn.rtt.jitter() + Millis(kAllowanceFrames * proto::kFrameMs);
  return std::min(duration_cast<Millis>(a), kMostAllowance);
}

// Positive when late, negative with time in hand. A frame due at 1000 ms with 90 allowed is 60
// late at 1150. A side without a connection gets the largest allowance.
Clock::duration Relay::lateness(const Room& room, int side, std::int64_t frame, Time at) const {
  const auto it = conns_.find(room.sides[side].conn);
  const Millis allowed = it == conns_.end() ? kMostAllowance : allowance(*it->second);
  return at - due(room, frame) - allowed;
}

// Frame 1 is due at the start itself, hence the minus one; frame 11 is due ten frame lengths
// later.
Time Relay::due(const Room& room, std::int64_t frame) { return room.start + Millis(proto::kFrameMs) * (frame - 1); }

// Releases a frame only when both sides have sent theirs, so neither sees the other's input before
// giving its own. With last at 12 and 9 and known at 6, each side gets frames 7 to 9, and 10 to 12
// stay in the first side's unsent.
void Relay::forward(Room& room) {
  const std::int64_t upto = both_have(room);
  for (int s = 0; s < 2; ++s) {
    Side& to = room.sides[s];
    Side& from = room.sides[1 - s];
    while (to.known < upto) {
      proto::Peer peer;
      peer.first = static_cast<std::uint32_t>(to.known + 1);
      peer.count = static_cast<std::uint8_t>(std::min<std::int64_t>(proto::kMaxBatch, upto - to.known));
      for (int i = 0; i < peer.count; ++i) {
        // The front of unsent is frame to.known + 1, so popping and raising known by the same
        // count must stay together.
        peer.bits[static_cast<std::size_t>(i)] = from.unsent.front();
        from.unsent.pop_front();
      }
      to.known += peer.count;
      send(to.conn, peer);
    }
  }
}

// Ends the match for both: the side that fell behind hears kTooSlow, the other that it lost its
// opponent.
void Relay::too_slow(Room& room, int side, Time now) {
  proto::Reason reasons[2]{};
  reasons[side] = proto::Reason::kTooSlow;
  reasons[1 - side] = proto::Reason::kOpponentLost;
  end_room(room, reasons, both_have(room), "frames came too late for the match's clock",
           std::string("the ") + side_name(side) + " side fell behind the match's clock", now);
}

void Relay::on_input(Conn& conn, const proto::Input& m, Time now) {
  if (conn.room == nullptr || conn.room->phase != Room::kPlaying) {
    refuse(conn, "input before the start", now);
    return;
  }
  Room& room = *conn.room;
  const int s = conn.side;
  Side& me = room.sides[s];
  const Side& other = room.sides[1 - s];
  const std::int64_t first = m.first;
  // A batch from frame 21 with a count of 3 ends at frame 23. Nothing is stored until all the
  // checks below have passed, so a refused batch leaves no trace in the log.
  const std::int64_t last = first + m.count - 1;
  // Batches must join up without gap or overlap, because log and unsent hold bare bits and a
  // frame's number is only its place in the row.
  if (first != me.last + 1) {
    refuse(conn,
           first <= me.last ? "input for " + frame_text(first) + " again after " + frame_text(me.last)
                            : "input skips from " + frame_text(me.last) + " to " + frame_text(first),
           now);
    return;
  }
  // Bounds how far one side may run ahead, and so how long unsent can grow.
  if (last > other.last + proto::kWindow) {
    refuse(conn,
           frame_text(last) + " is more than " + std::to_string(proto::kWindow) + " frames past the other side's " +
               frame_text(other.last),
           now);
    return;
  }
  // Looks at the frames received before this batch. The slack leaves time for a digest still to
  // come, yet a client can't go on playing without sending any.
  if (me.last > me.next_digest + kDigestSlack) {
    refuse(conn, "no digest of " + frame_text(me.next_digest), now);
    return;
  }
  // The last frame of a batch is the earliest of it.
  if (const Clock::duration early = due(room, last) - now; early > limits_.lead) {
    refuse(conn,
           frame_text(last) + " came " + std::to_string(duration_cast<Millis>(early).count()) +
               " ms before the match's clock reads it",
           now);
    return;
  }
  // Reaching the limit is nobody's fault, so both sides get kExpired and no one is refused.
  if (last > limits_.max_frames) {
    const proto::Reason reasons[2] = {proto::Reason::kExpired, proto::Reason::kExpired};
    const std::string text = "matches on this relay last at most " +
                             std::to_string(limits_.max_frames * proto::kFrameMs / 60'000) + " minutes";
    end_room(room, reasons, both_have(room), text,
             "the match reached the relay's limit of " + frame_text(limits_.max_frames), now);
    return;
  }
  // The first frame of a batch is the latest of it.
  const Clock::duration late = lateness(room, s, first, now);
  if (late > kMostLate) {
    too_slow(room, s, now);
    return;
  }
  // Remembered for the next Status; early input counts as 0.
  me.late = std::max(late, Clock::duration::zero());
  for (int i = 0; i < m.count; ++i) {
    const std::uint16_t bits = m.bits[static_cast<std::size_t>(i)];
    me.log.append(bits);
    me.unsent.push_back(bits);
  }
  me.last = last;
  // Must follow the new last, from which forward works out what both sides have.
  forward(room);
}

void Relay::on_digest(Conn& conn, const proto::Digest& m, Time now) {
  if (conn.room == nullptr || conn.room->phase != Room::kPlaying) {
    refuse(conn, "a digest before the start", now);
    return;
  }
  Room& room = *conn.room;
  Side& me = room.sides[conn.side];
  // Digests come strictly in turn, one for each multiple of kDigestEvery, so a digest's place in
  // the queue tells its frame.
  if (m.frame != me.next_digest) {
    refuse(conn, "a digest of " + frame_text(m.frame) + " where " + frame_text(me.next_digest) + " was due", now);
    return;
  }
  // A game can't have played a frame without both inputs: its own, counted by last, and the other
  // side's, counted by known.
  if (m.frame > std::min(me.last, me.known)) {
    refuse(conn, "a digest of " + frame_text(m.frame) + " before both inputs of it", now);
    return;
  }
  me.next_digest += proto::kDigestEvery;
  me.digests.push_back(m.digest);
  Side& left = room.sides[0];
  Side& right = room.sides[1];
  while (!left.digests.empty() && !right.digests.empty()) {
    // Both fronts belong to this frame, since digests leave the two queues in pairs. With 3 agreed
    // it is the fourth, 4 * kDigestEvery.
    const std::int64_t frame = static_cast<std::int64_t>(room.agreed.size() + 1) * proto::kDigestEvery;
    if (left.digests.front() != right.digests.front()) {
      const proto::Reason reasons[2] = {proto::Reason::kDesync, proto::Reason::kDesync};
      // The differing digests are still in their queues, so they go into the record.
      end_room(room, reasons, frame, "the games parted at " + frame_text(frame), "desync at " + frame_text(frame), now);
      return;
    }
    room.agreed.push_back(left.digests.front());
    left.digests.pop_front();
    right.digests.pop_front();
  }
}

void Relay::on_leave(Conn& conn, const proto::Leave& m, Time now) {
  // Leaving is no offence, so the connection is closed without an End.
  if (conn.room == nullptr) {
    outside_.close(conn.id);
    conns_.erase(conn.id);
    return;
  }
  Room& room = *conn.room;
  const int s = conn.side;
  if (room.phase == Room::kWaiting) {
    outside_.close(conn.id);
    conns_.erase(conn.id);
    rooms_.erase(std::string(room.code));
    return;
  }
  std::int64_t frame = 0;
  if (room.phase == Room::kPlaying) {
    const Side& me = room.sides[s];
    // The leaver says how far it played, and that becomes the record's frame count. The logs may
    // hold a few frames more.
    frame = m.frame;
    if (frame > std::min(me.last, me.known)) {
      refuse(conn, "leaving after " + frame_text(frame) + ", which it has not played with both inputs", now);
      return;
    }
  }
  proto::Reason reasons[2]{};
  reasons[1 - s] = proto::Reason::kOpponentLeft;
  end_room(room, reasons, frame, "", std::string("the ") + side_name(s) + " side left after " + frame_text(frame), now);
}

// ---- Time ------------------------------------------------------------------------

void Relay::tick(Time now) {
  // Collected first, because end_alone erases from conns_, which must not happen to the element a
  // loop is standing on.
  std::vector<ConnId> waiting;
  for (const auto& [id, conn] : conns_) {
    if (conn->room == nullptr && now - conn->opened >= limits_.hello) waiting.push_back(id);
  }
  for (ConnId id : waiting) {
    if (Conn* conn = find(id)) end_alone(*conn, proto::Reason::kRefused, "no Create or Join in time");
  }

  // Copies of the keys, for the same reason: ending a room takes it out of rooms_.
  std::vector<std::string> codes;
  codes.reserve(rooms_.size());
  for (const auto& entry : rooms_) codes.push_back(entry.first);
  for (const std::string& code : codes) {
    const auto it = rooms_.find(code);
    if (it == rooms_.end()) continue;
    Room& room = *it->second;
    if (room.phase == Room::kWaiting && now - room.created >= limits_.room_wait) {
      // Side 1 is empty while the room waits, so its reason is never used.
      const proto::Reason reasons[2] = {proto::Reason::kExpired, proto::Reason{}};
      end_room(room, reasons, 0, "", "the room expired", now);
      continue;
    }
    // Set once the room has been destroyed; the loop and maybe_start must then leave it alone.
    bool ended = false;
    for (int s = 0; s < 2 && !ended; ++s) {
      Conn* conn = find(room.sides[s].conn);
      if (conn == nullptr) continue;
      if (now - conn->heard >= limits_.silence) {
        lost(room, s, "fell silent", now);
        ended = true;
        break;
      }
      // Goes on in every phase. It keeps the round trip current and gives a quiet but living
      // client something to answer before limits_.silence runs out.
      if (now - conn->last_ping >= kPingEvery) ping(*conn, now);
      if (room.phase != Room::kPlaying) continue;
      Side& me = room.sides[s];
      // A side that sends nothing falls behind as surely as one that sends
      // late: its next frame is due.
      const Clock::duration waited = lateness(room, s, me.last + 1, now);
      if (waited > kMostLate) {
        too_slow(room, s, now);
        ended = true;
        break;
      }
      if (now - me.last_status >= kStatusEvery) {
        me.last_status = now;
        const Conn* other = find(room.sides[1 - s].conn);
        proto::Status status;
        status.rtt_ms = clamp_ms(conn->rtt.median());
        status.opponent_rtt_ms = other != nullptr ? clamp_ms(other->rtt.median()) : 0;
        // The worse of the last batch's lateness and the wait for the next frame, so a stall shows
        // before its input arrives.
        status.late_ms = clamp_ms(std::max(me.late, waited));
        send(conn->id, status);
      }
    }
    if (!ended) maybe_start(room, now);
  }
}

void Relay::stop(Time now) {
  // Set first, so that open turns away any connection that comes from now on.
  stopping_ = true;
  std::vector<std::string> codes;
  for (const auto& entry : rooms_) codes.push_back(entry.first);
  for (const std::string& code : codes) {
    Room& room = *rooms_.at(code);
    const proto::Reason reasons[2] = {proto::Reason::kRelayStopping, proto::Reason::kRelayStopping};
    end_room(room, reasons, room.phase == Room::kPlaying ? both_have(room) : 0, "", "the relay stopped", now);
  }
  // Ending the rooms took their connections along, so those left are in no room, as end_alone
  // requires.
  std::vector<ConnId> ids;
  for (const auto& entry : conns_) ids.push_back(entry.first);
  for (ConnId id : ids) end_alone(*conns_.at(id), proto::Reason::kRelayStopping, "");
}

}  // namespace relay
