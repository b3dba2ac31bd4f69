#include "online/protocol.h"

#include <algorithm>
#include <cctype>
#include <concepts>
#include <type_traits>

namespace online::proto {
namespace {

// Writes a message's fields in order, each as its type says (protocol.h).
class Writer {
 public:
  explicit Writer(std::uint8_t type) { out_.push_back(static_cast<char>(type)); }
  template <std::unsigned_integral T>
  void field(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      out_.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
    }
  }
  void field(const Code& code) { out_.append(code.data(), code.size()); }
  void field(Reason reason) { field(static_cast<std::uint8_t>(reason)); }
  // A longer text goes cut to kMaxText.
  void field(const std::string& text) {
    const std::size_t n = std::min(text.size(), kMaxText);
    field(static_cast<std::uint8_t>(n));
    out_.append(text.data(), n);
  }
  // The count goes as given; no more SideInputs than a batch holds follow it.
  template <typename Run>
  void field(const Frames<Run>& frames) {
    field(frames.run.first);
    field(frames.run.count);
    for (int i = 0; i < frames.run.count && i < kMaxBatch; ++i) field(frames.run.bits[static_cast<std::size_t>(i)]);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads a message's fields in order; each read is false when the bytes run
// out or the field breaks its own rules.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes.substr(1)) {}
  template <std::unsigned_integral T>
  bool field(T& v) {
    if (in_.size() < sizeof(T)) return false;
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      x |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[i])) << (8 * i);
    v = static_cast<T>(x);
    in_.remove_prefix(sizeof(T));
    return true;
  }
  bool field(Code& code) { return bytes(code.data(), code.size()); }
  bool field(Reason& reason) {
    std::uint8_t v = 0;
    if (!field(v) || v < 1 || v > static_cast<std::uint8_t>(kLastReason)) return false;
    reason = static_cast<Reason>(v);
    return true;
  }
  bool field(std::string& text) {
    std::uint8_t n = 0;
    if (!field(n) || n > kMaxText) return false;
    text.resize(n);
    return bytes(text.data(), n);
  }
  // Frame numbers start at 1, a batch holds 1 to kMaxBatch frames and never
  // runs past the largest frame number.
  template <typename Run>
  bool field(Frames<Run> frames) {
    Run& m = frames.run;
    if (!field(m.first) || !field(m.count)) return false;
    if (m.first == 0 || m.count == 0 || m.count > kMaxBatch || m.first > UINT32_MAX - m.count) return false;
    for (int i = 0; i < m.count; ++i) {
      if (!field(m.bits[static_cast<std::size_t>(i)])) return false;
    }
    return true;
  }
  // True when every byte was read.
  bool done() const { return in_.empty(); }

 private:
  bool bytes(char* out, std::size_t n) {
    if (in_.size() < n) return false;
    std::copy_n(in_.data(), n, out);
    in_.remove_prefix(n);
    return true;
  }
  std::string_view in_;
};

// What the codec needs of every message type: a type byte and its fields.
template <typename M>
concept Described = requires(M& m, const M& c) {
  { M::kType } -> std::convertible_to<std::uint8_t>;
  M::fields(m);
  M::fields(c);
};

template <typename Direction>
struct Types;
template <typename... M>
struct Types<std::variant<M...>> {
  static constexpr bool described = (Described<M> && ...);
  static constexpr std::array<std::uint8_t, sizeof...(M)> bytes{M::kType...};
};

static_assert(Types<ClientMessage>::described && Types<RelayMessage>::described,
              "every message type names its type byte (kType) and lists its fields (fields(m))");

// A type byte names one message of one direction: a message sent the wrong
// way is refused, never misread.
constexpr bool types_differ() {
  constexpr auto& client = Types<ClientMessage>::bytes;
  constexpr auto& relay = Types<RelayMessage>::bytes;
  std::array<std::uint8_t, client.size() + relay.size()> all{};
  std::copy(client.begin(), client.end(), all.begin());
  std::copy(relay.begin(), relay.end(), all.begin() + client.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (all[i] == all[j]) return false;
    }
  }
  return true;
}
static_assert(types_differ(), "two message types share a type byte");

bool valid_code(const Code& code) {
  return std::all_of(code.begin(), code.end(), [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
}

// The rules that tie a message's fields together, for those that have some.
template <typename M>
bool within_rules(const M& m) {
  if constexpr (requires { m.valid(); }) {
    return m.valid();
  } else {
    return true;
  }
}

template <typename M>
std::string write(const M& m) {
  Writer w(M::kType);
  std::apply([&w](const auto&... field) { (w.field(field), ...); }, M::fields(m));
  return w.take();
}

// The message of type M in `bytes` into *out, or *out left empty when the
// bytes are not exactly one M within its rules.
template <typename M, typename Direction>
void read(std::string_view bytes, std::optional<Direction>* out) {
  Reader r(bytes);
  M& m = std::get<M>(out->emplace(std::in_place_type<M>));
  const bool read_all = std::apply([&r](auto&&... field) { return (r.field(field) && ...); }, M::fields(m));
  if (!read_all || !r.done() || !within_rules(m)) out->reset();
}

template <typename... M>
std::optional<std::variant<M...>> decode(std::string_view bytes, std::type_identity<std::variant<M...>>) {
  std::optional<std::variant<M...>> out;
  if (bytes.empty() || bytes.size() > kMaxMessage) return out;
  const auto type = static_cast<std::uint8_t>(bytes[0]);
  // The one type of this direction with that byte reads it; any other byte
  // leaves nothing.
  (void)((type == M::kType ? (read<M>(bytes, &out), true) : false) || ...);
  return out;
}

}  // namespace

bool Room::valid() const { return valid_code(code); }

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
    case Reason::kOpponentLeft:
      return "your opponent left the match";
    case Reason::kOpponentLost:
      return "the connection to your opponent was lost";
    case Reason::kDesync:
      return "the two games parted (a bug; both inputs were saved for a report)";
    case Reason::kRefused:
      return "the relay refused this game's messages";
    case Reason::kOpponentRefused:
      return "the relay refused your opponent's messages";
    case Reason::kTooSlow:
      return "this game fell too far behind the match's clock";
    case Reason::kNoSuchRoom:
      return "there is no room with that code";
    case Reason::kRoomFull:
      return "that room already has two players";
    case Reason::kWrongGame:
      return "the other side runs another version of the game";
    case Reason::kExpired:
      return "nobody joined the room in time";
    case Reason::kRelayBusy:
      return "the relay is full; try again later";
    case Reason::kRelayStopping:
      return "the relay is shutting down";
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
  return std::visit([](const auto& m) { return write(m); }, message);
}

std::string encode(const RelayMessage& message) {
  return std::visit([](const auto& m) { return write(m); }, message);
}

std::optional<ClientMessage> decode_client(std::string_view bytes) {
  return decode(bytes, std::type_identity<ClientMessage>{});
}

std::optional<RelayMessage> decode_relay(std::string_view bytes) {
  return decode(bytes, std::type_identity<RelayMessage>{});
}

}  // namespace online::proto
