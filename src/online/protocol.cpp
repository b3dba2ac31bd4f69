#include "online/protocol.h"

#include <algorithm>
#include <cctype>

namespace online::proto {
namespace {

enum : std::uint8_t {
  kCreate = 0x01,
  kJoin = 0x02,
  kPong = 0x03,
  kInput = 0x04,
  kDigest = 0x05,
  kLeave = 0x06,
  kRoom = 0x81,
  kStart = 0x82,
  kPing = 0x83,
  kPeer = 0x84,
  kStatus = 0x85,
  kEnd = 0x86,
};

class Writer {
 public:
  explicit Writer(std::uint8_t type) { out_.push_back(static_cast<char>(type)); }
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void raw(const char* p, std::size_t n) { out_.append(p, n); }
  std::string take() { return std::move(out_); }

 private:
  void put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

// Reads fields in order; any read past the end marks the message malformed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes), at_(1) {}
  std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
  std::uint64_t u64() { return get(8); }
  bool raw(char* out, std::size_t n) {
    if (in_.size() - at_ < n) {
      bad_ = true;
      return false;
    }
    std::copy_n(in_.data() + at_, n, out);
    at_ += n;
    return true;
  }
  std::size_t left() const { return in_.size() - at_; }
  // True when every byte was read and none was missing.
  bool done() const { return !bad_ && at_ == in_.size(); }

 private:
  std::uint64_t get(int n) {
    if (in_.size() - at_ < static_cast<std::size_t>(n)) {
      bad_ = true;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_ + i])) << (8 * i);
    at_ += static_cast<std::size_t>(n);
    return v;
  }
  std::string_view in_;
  std::size_t at_;
  bool bad_ = false;
};

void write_inputs(Writer& w, std::uint32_t first, std::uint8_t count, const std::array<std::uint16_t, kMaxBatch>& bits) {
  w.u32(first);
  w.u8(count);
  for (int i = 0; i < count && i < kMaxBatch; ++i) w.u16(bits[static_cast<std::size_t>(i)]);
}

// Frame numbers start at 1, a batch holds 1 to kMaxBatch frames and never
// runs past the largest frame number.
template <typename T>
bool read_inputs(Reader& r, T* m) {
  m->first = r.u32();
  m->count = r.u8();
  if (m->first == 0 || m->count == 0 || m->count > kMaxBatch) return false;
  if (m->first > UINT32_MAX - m->count) return false;
  for (int i = 0; i < m->count; ++i) m->bits[static_cast<std::size_t>(i)] = r.u16();
  return true;
}

bool valid_code(const Code& code) {
  return std::all_of(code.begin(), code.end(), [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
}

// Every byte of a message must be read, none missing.
template <typename Message, typename T>
std::optional<Message> whole(const Reader& r, T&& m) {
  if (!r.done()) return std::nullopt;
  return Message(std::forward<T>(m));
}

}  // namespace

std::optional<Code> parse_code(std::string_view text) {
  if (text.size() != static_cast<std::size_t>(kCodeLength)) return std::nullopt;
  Code code{};
  for (int i = 0; i < kCodeLength; ++i) {
    code[static_cast<std::size_t>(i)] =
        static_cast<char>(std::toupper(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])));
  }
  if (!valid_code(code)) return std::nullopt;
  return code;
}

std::string to_string(const Code& code) { return std::string(code.begin(), code.end()); }

const char* describe(Reason reason) {
  switch (reason) {
    case Reason::kOpponentLeft: return "your opponent left the match";
    case Reason::kOpponentLost: return "the connection to your opponent was lost";
    case Reason::kDesync: return "the two games parted (a bug; both inputs were saved for a report)";
    case Reason::kRefused: return "the relay refused this game's messages";
    case Reason::kOpponentRefused: return "the relay refused your opponent's messages";
    case Reason::kTooSlow: return "this game fell too far behind the match's clock";
    case Reason::kNoSuchRoom: return "there is no room with that code";
    case Reason::kRoomFull: return "that room already has two players";
    case Reason::kWrongGame: return "the other side runs another version of the game";
    case Reason::kExpired: return "nobody joined the room in time";
    case Reason::kRelayBusy: return "the relay is full; try again later";
    case Reason::kRelayStopping: return "the relay is shutting down";
  }
  return "the match ended";
}

std::uint32_t game_identity(std::string_view game_version) {
  std::uint32_t h = 2166136261u;
  const auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  mix(static_cast<unsigned char>(kVersion & 0xFF));
  mix(static_cast<unsigned char>(kVersion >> 8));
  for (char c : game_version) mix(static_cast<unsigned char>(c));
  return h;
}

std::string encode(const ClientMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Create>) {
          Writer w(kCreate);
          w.u16(m.version);
          w.u32(m.game);
          return w.take();
        } else if constexpr (std::is_same_v<T, Join>) {
          Writer w(kJoin);
          w.u16(m.version);
          w.u32(m.game);
          w.raw(m.code.data(), m.code.size());
          return w.take();
        } else if constexpr (std::is_same_v<T, Pong>) {
          Writer w(kPong);
          w.u32(m.nonce);
          return w.take();
        } else if constexpr (std::is_same_v<T, Input>) {
          Writer w(kInput);
          write_inputs(w, m.first, m.count, m.bits);
          return w.take();
        } else if constexpr (std::is_same_v<T, Digest>) {
          Writer w(kDigest);
          w.u32(m.frame);
          w.u64(m.digest);
          return w.take();
        } else {
          Writer w(kLeave);
          w.u32(m.frame);
          return w.take();
        }
      },
      message);
}

std::string encode(const RelayMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Room>) {
          Writer w(kRoom);
          w.raw(m.code.data(), m.code.size());
          return w.take();
        } else if constexpr (std::is_same_v<T, Start>) {
          Writer w(kStart);
          w.u32(m.seed);
          w.u8(m.side);
          w.u8(m.window);
          w.u8(m.slow_window);
          w.u8(m.digest_every);
          w.u16(m.one_way_ms);
          w.u16(m.frame_ms);
          return w.take();
        } else if constexpr (std::is_same_v<T, Ping>) {
          Writer w(kPing);
          w.u32(m.nonce);
          return w.take();
        } else if constexpr (std::is_same_v<T, Peer>) {
          Writer w(kPeer);
          write_inputs(w, m.first, m.count, m.bits);
          return w.take();
        } else if constexpr (std::is_same_v<T, Status>) {
          Writer w(kStatus);
          w.u16(m.rtt_ms);
          w.u16(m.opponent_rtt_ms);
          w.u16(m.late_ms);
          return w.take();
        } else {
          Writer w(kEnd);
          w.u8(static_cast<std::uint8_t>(m.reason));
          w.u32(m.frame);
          const std::size_t n = std::min(m.text.size(), kMaxText);
          w.u8(static_cast<std::uint8_t>(n));
          w.raw(m.text.data(), n);
          return w.take();
        }
      },
      message);
}

std::optional<ClientMessage> decode_client(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxMessage) return std::nullopt;
  Reader r(bytes);
  switch (static_cast<std::uint8_t>(bytes[0])) {
    case kCreate: {
      Create m;
      m.version = r.u16();
      m.game = r.u32();
      return whole<ClientMessage>(r, m);
    }
    case kJoin: {
      Join m;
      m.version = r.u16();
      m.game = r.u32();
      r.raw(m.code.data(), m.code.size());
      return whole<ClientMessage>(r, m);
    }
    case kPong: {
      Pong m{r.u32()};
      return whole<ClientMessage>(r, m);
    }
    case kInput: {
      Input m;
      if (!read_inputs(r, &m)) return std::nullopt;
      return whole<ClientMessage>(r, m);
    }
    case kDigest: {
      Digest m;
      m.frame = r.u32();
      m.digest = r.u64();
      return whole<ClientMessage>(r, m);
    }
    case kLeave: {
      Leave m{r.u32()};
      return whole<ClientMessage>(r, m);
    }
    default:
      return std::nullopt;
  }
}

// GCC 12 with the sanitizers on warns that the End moved into the result may
// be used uninitialized (a false positive in its std::variant; every member
// of End has an initializer), which -Werror would make a failed build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::optional<RelayMessage> decode_relay(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxMessage) return std::nullopt;
  Reader r(bytes);
  switch (static_cast<std::uint8_t>(bytes[0])) {
    case kRoom: {
      Room m;
      r.raw(m.code.data(), m.code.size());
      if (!valid_code(m.code)) return std::nullopt;
      return whole<RelayMessage>(r, m);
    }
    case kStart: {
      Start m;
      m.seed = r.u32();
      m.side = r.u8();
      m.window = r.u8();
      m.slow_window = r.u8();
      m.digest_every = r.u8();
      m.one_way_ms = r.u16();
      m.frame_ms = r.u16();
      if (m.side > 1 || m.window == 0 || m.slow_window > m.window || m.digest_every == 0 || m.frame_ms == 0) {
        return std::nullopt;
      }
      return whole<RelayMessage>(r, m);
    }
    case kPing: {
      Ping m{r.u32()};
      return whole<RelayMessage>(r, m);
    }
    case kPeer: {
      Peer m;
      if (!read_inputs(r, &m)) return std::nullopt;
      return whole<RelayMessage>(r, m);
    }
    case kStatus: {
      Status m;
      m.rtt_ms = r.u16();
      m.opponent_rtt_ms = r.u16();
      m.late_ms = r.u16();
      return whole<RelayMessage>(r, m);
    }
    case kEnd: {
      End m;
      const std::uint8_t reason = r.u8();
      if (reason < 1 || reason > static_cast<std::uint8_t>(Reason::kRelayStopping)) return std::nullopt;
      m.reason = static_cast<Reason>(reason);
      m.frame = r.u32();
      const std::uint8_t n = r.u8();
      if (n > kMaxText || r.left() != n) return std::nullopt;
      m.text.resize(n);
      r.raw(m.text.data(), n);
      return whole<RelayMessage>(r, m);
    }
    default:
      return std::nullopt;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace online::proto
