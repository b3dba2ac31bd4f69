// The messages of an online match between a client (one side of the match)
// and kazanami-relay, as bytes. Each message is one binary WebSocket message:
// a type byte, then its fields, little-endian. Nothing here does I/O.
//
// The relay owns the order of things: it picks the seed, it forwards one
// side's input for a frame only after the other side has sent its own for
// that frame, and it ends a match, with a reason, for anything outside the
// rules. docs/online.md tells the whole exchange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace online::proto {

// Bumped whenever a message changes: a client and a relay of different
// versions refuse each other at once instead of misreading.
inline constexpr std::uint16_t kVersion = 1;

// No message is longer; the relay reads nothing longer.
inline constexpr std::size_t kMaxMessage = 128;
// The most frames of input one message carries.
inline constexpr int kMaxBatch = 32;
// Room codes: six characters from an alphabet without look-alikes (no 0, O,
// 1, I or L), read without regard to case.
inline constexpr int kCodeLength = 6;
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

using Code = std::array<char, kCodeLength>;

// The rules of a match, which the relay sends in Start (docs/online.md):
// how far a side may run past the other's last known frame, past how many
// frames it slows, how often the sides send a digest, the frame's length.
inline constexpr int kWindow = 30;
inline constexpr int kSlowWindow = 20;
inline constexpr int kDigestEvery = 30;
inline constexpr int kFrameMs = 16;
// A side that sends nothing for this long has gone.
inline constexpr int kSilenceMs = 5000;

// A code as typed by a player, in the canonical upper case; nothing when it
// is not six characters of the alphabet.
std::optional<Code> parse_code(std::string_view text);
std::string to_string(const Code& code);

// ---- On the wire -------------------------------------------------------------------
// Each message below names its type byte (kType) and lists its fields once,
// in their order on the wire (fields(m)); the one encoder and the one decoder
// both walk that list, and a message type without it does not compile. A
// field goes by its C++ type: an unsigned integer in its own width, a Code as
// its six characters, a Reason as one byte (a known reason), a text as its
// length in one byte (at most kMaxText) and its bytes, and Frames as below.
// Rules that tie fields together are the message's valid().

// The run of input that Input and Peer carry: the first frame (4 bytes), the
// count (1 byte, 1 to kMaxBatch), then that many SideInputs (2 bytes each).
// Frame numbers start at 1, and a run never reaches past the largest one.
template <typename Run>
struct Frames {
  explicit Frames(Run& of) : run(of) {}
  Run& run;
};

// ---- Client to relay ------------------------------------------------------------

// Opens a room; the relay answers Room, later Start.
struct Create {
  static constexpr std::uint8_t kType = 0x01;
  std::uint16_t version = kVersion;
  std::uint32_t game = 0;  // the game's identity (version and data): both sides must match
  static auto fields(auto& m) { return std::tie(m.version, m.game); }
  bool operator==(const Create&) const = default;
};
// Joins the room `code`; the relay answers Start, or End with the reason.
struct Join {
  static constexpr std::uint8_t kType = 0x02;
  std::uint16_t version = kVersion;
  std::uint32_t game = 0;
  Code code{};
  static auto fields(auto& m) { return std::tie(m.version, m.game, m.code); }
  bool operator==(const Join&) const = default;
};
// The answer to Ping, with its nonce.
struct Pong {
  static constexpr std::uint8_t kType = 0x03;
  std::uint32_t nonce = 0;
  static auto fields(auto& m) { return std::tie(m.nonce); }
  bool operator==(const Pong&) const = default;
};
// This side's input for frames first .. first + count - 1, each a SideInput's
// bits (online/input.h). Frames follow each other with no gap from frame 1.
struct Input {
  static constexpr std::uint8_t kType = 0x04;
  std::uint32_t first = 0;
  std::uint8_t count = 0;
  std::array<std::uint16_t, kMaxBatch> bits{};
  static auto fields(auto& m) { return std::tuple(Frames{m}); }
  bool operator==(const Input&) const = default;
};
// The digest of this side's game once frame `frame` is confirmed.
struct Digest {
  static constexpr std::uint8_t kType = 0x05;
  std::uint32_t frame = 0;
  std::uint64_t digest = 0;
  static auto fields(auto& m) { return std::tie(m.frame, m.digest); }
  bool operator==(const Digest&) const = default;
};
// This side ends the match after frame `frame` (its last confirmed one).
struct Leave {
  static constexpr std::uint8_t kType = 0x06;
  std::uint32_t frame = 0;
  static auto fields(auto& m) { return std::tie(m.frame); }
  bool operator==(const Leave&) const = default;
};

// ---- Relay to client --------------------------------------------------------------

// The room is open; tell the friend its code.
struct Room {
  static constexpr std::uint8_t kType = 0x81;
  Code code{};
  static auto fields(auto& m) { return std::tie(m.code); }
  // A code as the relay makes them: of the alphabet, in upper case.
  bool valid() const;
  bool operator==(const Room&) const = default;
};
// The match starts. Frame 1 is read `one_way_ms` before the client received
// this message (the relay's estimate of the delay to the client), frame f
// frame_ms * (f - 1) later: both sides keep the relay's clock.
struct Start {
  static constexpr std::uint8_t kType = 0x82;
  std::uint32_t seed = 0;         // the game's random seed
  std::uint8_t side = 0;          // 0 the left duellist, 1 the right
  std::uint8_t window = 0;        // frames a side may run past its last confirmed one
  std::uint8_t slow_window = 0;   // past this many it slows when it may
  std::uint8_t digest_every = 0;  // frames between digests
  std::uint16_t one_way_ms = 0;
  std::uint16_t frame_ms = 0;
  static auto fields(auto& m) {
    return std::tie(m.seed, m.side, m.window, m.slow_window, m.digest_every, m.one_way_ms, m.frame_ms);
  }
  // Two sides, a window, slowing inside it, and digests and frames that come.
  bool valid() const { return side <= 1 && window != 0 && slow_window <= window && digest_every != 0 && frame_ms != 0; }
  bool operator==(const Start&) const = default;
};
// The relay measures the delay to each side; it answers with Pong.
struct Ping {
  static constexpr std::uint8_t kType = 0x83;
  std::uint32_t nonce = 0;
  static auto fields(auto& m) { return std::tie(m.nonce); }
  bool operator==(const Ping&) const = default;
};
// The other side's input, under the same rules as Input.
struct Peer {
  static constexpr std::uint8_t kType = 0x84;
  std::uint32_t first = 0;
  std::uint8_t count = 0;
  std::array<std::uint16_t, kMaxBatch> bits{};
  static auto fields(auto& m) { return std::tuple(Frames{m}); }
  bool operator==(const Peer&) const = default;
};
// The connection as the relay measures it, for the players to see.
struct Status {
  static constexpr std::uint8_t kType = 0x85;
  std::uint16_t rtt_ms = 0;           // this side's round trip to the relay
  std::uint16_t opponent_rtt_ms = 0;  // the other side's
  std::uint16_t late_ms = 0;  // how far behind the match's clock this side's last frame came, past its allowance
  static auto fields(auto& m) { return std::tie(m.rtt_ms, m.opponent_rtt_ms, m.late_ms); }
  bool operator==(const Status&) const = default;
};

// Why a match ended (or never started).
enum class Reason : std::uint8_t {
  kOpponentLeft = 1,  // the other side ended the match (its player quit, or its last frame)
  kOpponentLost = 2,  // the other side disconnected or fell silent
  kDesync = 3,        // the two games parted: a bug, reported with both inputs
  kRefused = 4,       // this side broke a rule (the text says which)
  kOpponentRefused = 5,
  kTooSlow = 6,  // this side's frames came too late for the match's clock
  kNoSuchRoom = 7,
  kRoomFull = 8,
  kWrongGame = 9,   // the other side runs another version of the game
  kExpired = 10,    // nobody joined the room in time
  kRelayBusy = 11,  // the relay holds all the rooms or connections it may
  kRelayStopping = 12,
};
// Reasons run from 1 to this one; a new reason comes after it and takes its place here.
inline constexpr Reason kLastReason = Reason::kRelayStopping;
// The match is over; the relay closes the connection after it.
struct End {
  static constexpr std::uint8_t kType = 0x86;
  Reason reason = Reason::kRefused;
  std::uint32_t frame = 0;  // the last frame both sides play, 0 before the start
  std::string text;         // at most kMaxText bytes, for the player
  static auto fields(auto& m) { return std::tie(m.reason, m.frame, m.text); }
  bool operator==(const End&) const = default;
};
inline constexpr std::size_t kMaxText = 96;

// A short sentence for a reason, the same on every client.
const char* describe(Reason reason);

// The identity of a game build that Create and Join carry: a hash of the
// protocol's and the game's versions.
std::uint32_t game_identity(std::string_view game_version);

using ClientMessage = std::variant<Create, Join, Pong, Input, Digest, Leave>;
using RelayMessage = std::variant<Room, Start, Ping, Peer, Status, End>;

std::string encode(const ClientMessage& message);
std::string encode(const RelayMessage& message);

// The message in `bytes`, or nothing when it is not exactly one well-formed
// message of its direction (unknown type, wrong length, a count out of
// range, a version field but no other field checked here).
std::optional<ClientMessage> decode_client(std::string_view bytes);
std::optional<RelayMessage> decode_relay(std::string_view bytes);

}  // namespace online::proto
