// The protocol's messages as bytes: every message comes back as it went, and
// anything that is not exactly one well-formed message is refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "online/protocol.h"

namespace online::proto {
namespace {

// Runs the client's and the relay's messages through encode and the two decoders, in three ways:
// there and back, against bytes written by hand, and damaged so that the decoder must return
// nothing. Input_of builds the input batches for this and does not check their size, so a list
// must fit in bits. The tables from client_wire and relay_wire feed both the byte comparison and
// the sweep over cut, lengthened and retyped messages, so a row added there is covered by both.
// Room codes and the game identity are checked last, on their own.
Input input_of(std::uint32_t first, std::initializer_list<std::uint16_t> bits) {
  Input m;
  m.first = first;
  for (std::uint16_t b : bits) m.bits[m.count++] = b;
  return m;
}

TEST(Protocol, EveryClientMessageComesBackAsItWent) {
  const Code code = *parse_code("K7M2QZ");
  const std::vector<ClientMessage> messages = {
      Create{kVersion, 0xDEADBEEF},         Join{kVersion, 7, code},           Pong{0x01020304}, input_of(1, {0x100}),
      input_of(4000000000u, {1, 2, 0x1FF}), Digest{30, 0x0123456789ABCDEFULL}, Leave{9000},
  };
  for (const ClientMessage& m : messages) {
    const std::string bytes = encode(m);
    ASSERT_LE(bytes.size(), kMaxMessage);
    const std::optional<ClientMessage> back = decode_client(bytes);
    // This has to be an ASSERT, because the next check dereferences back and an empty optional has
    // no value to read.
    ASSERT_TRUE(back) << "type " << m.index();
    // Encoding the decoded message again shows any member lost on the way, since its bytes would
    // differ. The layout itself is held by the hand-written tables further down.
    EXPECT_EQ(encode(*back), bytes);
    EXPECT_FALSE(decode_relay(bytes)) << "a client's message read as the relay's, type " << m.index();
  }
}

TEST(Protocol, EveryRelayMessageComesBackAsItWent) {
  Peer peer;
  peer.first = 31;
  peer.count = kMaxBatch;
  // Each frame gets its own value, 0, 7, 14 and so on, so an entry that is dropped or shifted
  // changes the bytes.
  for (int i = 0; i < kMaxBatch; ++i) peer.bits[static_cast<size_t>(i)] = static_cast<std::uint16_t>(i * 7);
  const std::vector<RelayMessage> messages = {
      Room{*parse_code("23456Z")},
      Start{4294967295u, 1, kWindow, kSlowWindow, kDigestEvery, 125, kFrameMs},
      Ping{5},
      peer,
      Status{40, 250, 0},
      End{Reason::kDesync, 120, "digests differ at frame 120"},
      End{Reason::kNoSuchRoom, 0, ""},
      End{Reason::kRefused, 3, std::string(kMaxText, 'x')},
  };
  for (const RelayMessage& m : messages) {
    const std::string bytes = encode(m);
    ASSERT_LE(bytes.size(), kMaxMessage);
    const std::optional<RelayMessage> back = decode_relay(bytes);
    ASSERT_TRUE(back) << "type " << m.index();
    EXPECT_EQ(encode(*back), bytes);
  }
}

TEST(Protocol, AnythingButOneWholeMessageIsRefused) {
  // Ten bytes: the type at [0], the first frame at [1] to [4], the count at [5], then two bytes
  // for each of the two frames. The edits below rely on these offsets.
  const std::string input = encode(ClientMessage{input_of(1, {1, 2})});
  std::string zero_count = input;
  zero_count[5] = 0;
  std::string too_many = encode(ClientMessage{input_of(1, {1})});
  too_many[5] = static_cast<char>(kMaxBatch + 1);
  // The one frame already there and kMaxBatch more make kMaxBatch + 1, as the count says, so the
  // message is not refused merely for being cut short.
  too_many += std::string(2 * kMaxBatch, '\0');
  std::string frame_zero = input;
  frame_zero[1] = frame_zero[2] = frame_zero[3] = frame_zero[4] = 0;
  // 0xFFFFFFFF plus the count of 1 wraps to 0 in 32 bits. A large first frame alone is no fault:
  // 4000000000 is accepted in the test above.
  std::string past_the_last_frame = encode(ClientMessage{input_of(0xFFFFFFFFu, {1})});
  // The unknown type is given its length of 3, as the string would otherwise end at the first zero
  // byte. The join is 13 bytes when whole, so cutting it to 10 leaves three of its six code
  // characters.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"unknown type", std::string("\x7F\x00\x00", 3)},
      {"cut short", input.substr(0, input.size() - 1)},
      {"a byte too many", input + "x"},
      {"no frames", zero_count},
      {"more frames than a batch holds", too_many},
      {"frame 0", frame_zero},
      {"frames past the largest number", past_the_last_frame},
      {"longer than any message", std::string(1, '\x04') + std::string(kMaxMessage, '\x01')},
      {"a join with a short code", encode(ClientMessage{Join{kVersion, 1, *parse_code("ABCDEF")}}).substr(0, 10)},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_client(c.bytes)) << c.what;

  std::string end_text_cut = encode(RelayMessage{End{Reason::kRefused, 1, "twelve bytes"}});
  // The length byte still says 12 while only eleven characters follow.
  end_text_cut.pop_back();
  std::string end_bad_reason = encode(RelayMessage{End{Reason::kRefused, 1, ""}});
  end_bad_reason[1] = 99;
  std::string start_bad_side = encode(RelayMessage{Start{1, 0, kWindow, kSlowWindow, kDigestEvery, 0, kFrameMs}});
  start_bad_side[5] = 2;
  std::string room_bad_code = encode(RelayMessage{Room{*parse_code("ABCDEF")}});
  // The code fills [1] to [6], so this replaces its third character, C, with a digit that codes do
  // not use.
  room_bad_code[3] = '0';
  // A Start's bytes with one of them changed: [5] side, [6] window,
  // [7] slow window, [8] digest interval, [11] the frame's length.
  const auto start_with = [](std::size_t at, char value) {
    std::string bytes = encode(RelayMessage{Start{1, 0, kWindow, kSlowWindow, kDigestEvery, 0, kFrameMs}});
    // The frame's length is 16, sent low byte first as 10 00, so a zero at [11] alone makes the
    // whole number 0.
    bytes[at] = value;
    return bytes;
  };
  std::string end_reason_zero = end_bad_reason;
  end_reason_zero[1] = 0;
  std::string end_reason_past = end_bad_reason;
  end_reason_past[1] = static_cast<char>(static_cast<int>(Reason::kRelayStopping) + 1);
  std::string end_text_too_long = encode(RelayMessage{End{Reason::kRefused, 1, ""}});
  // With an empty text the last byte is the text's length. It is raised to one past the limit and
  // that many characters are added, so length and text agree and only the limit is broken.
  end_text_too_long.back() = static_cast<char>(kMaxText + 1);
  end_text_too_long += std::string(kMaxText + 1, 't');
  std::string room_lower_case = encode(RelayMessage{Room{*parse_code("ABCDEF")}});
  // On the wire a code must already be in capitals, although parse_code accepts a player's lower
  // case and raises it.
  room_lower_case[2] = 'b';
  Peer one_frame;
  one_frame.first = 1;
  one_frame.count = 1;
  std::string peer_no_frames = encode(RelayMessage{one_frame});
  peer_no_frames[5] = 0;
  one_frame.first = 0;
  // encode writes frame 0 without complaint; the refusal is the decoder's.
  const std::string peer_frame_zero = encode(RelayMessage{one_frame});
  for (const auto& [what, bytes] :
       {std::pair{"end text cut short", end_text_cut}, std::pair{"unknown reason", end_bad_reason},
        std::pair{"reason 0", end_reason_zero}, std::pair{"a reason past the last", end_reason_past},
        std::pair{"a text longer than any", end_text_too_long}, std::pair{"a third side", start_bad_side},
        std::pair{"no window", start_with(6, 0)}, std::pair{"slowing past the window", start_with(7, kWindow + 1)},
        std::pair{"no digests", start_with(8, 0)}, std::pair{"frames of no length", start_with(11, 0)},
        std::pair{"a code with a look-alike", room_bad_code}, std::pair{"a code in lower case", room_lower_case},
        std::pair{"a peer's batch of no frames", peer_no_frames}, std::pair{"a peer's frame 0", peer_frame_zero}}) {
    EXPECT_FALSE(decode_relay(bytes)) << what;
  }
  // The edges that are still inside the rules.
  for (const auto& [what, bytes] :
       {std::pair{"slowing at the window", start_with(7, kWindow)},
        std::pair{"the last reason", encode(RelayMessage{End{Reason::kRelayStopping, 0, ""}})}}) {
    EXPECT_TRUE(decode_relay(bytes)) << what;
  }
}

// The bytes of one message of every type, written out by hand from the
// layout docs/online.md gives: what a relay or a client of this version
// sends and reads, and what recordings hold. A message comes back from its
// bytes equal, member for member.
std::string hex(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Spaces may stand only between pairs. Inside a pair, a space would be taken as the second
    // digit and shift all that follows.
    if (digits[i] == ' ') continue;
    out += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    ++i;
  }
  return out;
}

// One row of a table: a name for failure messages, the message, and the bytes it must encode to
// and decode from.
template <typename Message>
struct Wire {
  const char* what;
  Message message;
  std::string bytes;
};

// Numbers go low byte first: 4000000000 is 0xEE6B2800 and is written 00 28 6B EE. The 0100 in
// Create and Join is kVersion as 1, so a new version number means editing these rows.
std::vector<Wire<ClientMessage>> client_wire() {
  return {
      {"Create", Create{kVersion, 0xDEADBEEF}, hex("01 0100 EFBEADDE")},
      {"Join", Join{kVersion, 7, *parse_code("K7M2QZ")}, hex("02 0100 07000000") + "K7M2QZ"},
      {"Pong", Pong{0x01020304}, hex("03 04030201")},
      {"Input", input_of(4000000000u, {1, 2, 0x1FF}), hex("04 00286BEE 03 0100 0200 FF01")},
      {"Digest", Digest{30, 0x0123456789ABCDEFULL}, hex("05 1E000000 EFCDAB8967452301")},
      {"Leave", Leave{9000}, hex("06 28230000")},
  };
}

// The Start row spells out the shared constants: 1E, 14 and 1E are a window of 30, a slow window
// of 20 and a digest every 30 frames. Changing one of them fails here until the bytes are changed
// too. Peer sends only its first count entries, two in this case.
std::vector<Wire<RelayMessage>> relay_wire() {
  Peer peer;
  peer.first = 31;
  peer.count = 2;
  peer.bits[0] = 0x0100;
  peer.bits[1] = 0x0003;
  return {
      {"Room", Room{*parse_code("23456Z")}, hex("81") + "23456Z"},
      {"Start", Start{0x01020304, 1, kWindow, kSlowWindow, kDigestEvery, 125, kFrameMs},
       hex("82 04030201 01 1E 14 1E 7D00 1000")},
      {"Ping", Ping{5}, hex("83 05000000")},
      {"Peer", peer, hex("84 1F000000 02 0001 0300")},
      {"Status", Status{40, 250, 7}, hex("85 2800 FA00 0700")},
      {"End", End{Reason::kDesync, 120, "parted"}, hex("86 03 78000000 06") + "parted"},
  };
}

TEST(Protocol, EveryMessageTypeHasItsBytes) {
  for (const auto& [what, message, bytes] : client_wire()) {
    EXPECT_EQ(encode(message), bytes) << what;
    const std::optional<ClientMessage> back = decode_client(bytes);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(*back == message) << what;
  }
  for (const auto& [what, message, bytes] : relay_wire()) {
    EXPECT_EQ(encode(message), bytes) << what;
    const std::optional<RelayMessage> back = decode_relay(bytes);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(*back == message) << what;
  }
  // Every type of both directions is in the tables, each once.
  std::set<std::size_t> client_types, relay_types;
  for (const auto& w : client_wire()) client_types.insert(w.message.index());
  for (const auto& w : relay_wire()) relay_types.insert(w.message.index());
  // A type added to either variant fails here until its table has a row for it.
  EXPECT_EQ(client_types.size(), std::variant_size_v<ClientMessage>);
  EXPECT_EQ(relay_types.size(), std::variant_size_v<RelayMessage>);
}

// Of every type: each shorter piece of its bytes, its bytes and one more,
// its body behind any type byte that is not one of its direction, and its
// bytes read as the other direction's.
template <typename Message, typename Decode, typename Other>
void expect_only_whole_messages(const std::vector<Wire<Message>>& table, Decode decode, Other other) {
  std::set<unsigned char> known;
  for (const auto& w : table) known.insert(static_cast<unsigned char>(w.bytes[0]));
  for (const auto& [what, message, bytes] : table) {
    // n starts at 0, so the empty string is tried too, and stops one short of the whole message.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(decode(bytes.substr(0, n))) << what << " cut to " << n;
    for (const char more : {'\0', 'x'}) EXPECT_FALSE(decode(bytes + more)) << what << " and a byte more";
    for (int type = 0; type < 256; ++type) {
      // Another known type can have a body of the same shape: Pong and Leave are both a type byte
      // and four more, so one's body behind the other's type is a valid message.
      if (known.count(static_cast<unsigned char>(type)) != 0) continue;
      EXPECT_FALSE(decode(static_cast<char>(type) + bytes.substr(1))) << what << " as type " << type;
    }
    // Client types run from 01 to 06 and relay types from 81 to 86, so the first byte alone tells
    // the directions apart.
    EXPECT_FALSE(other(bytes)) << what << " read in the other direction";
  }
}

TEST(Protocol, EveryMessageTypeIsRefusedUnlessWhole) {
  expect_only_whole_messages(client_wire(), decode_client, decode_relay);
  expect_only_whole_messages(relay_wire(), decode_relay, decode_client);
}

TEST(Protocol, RoomCodesAreSixCharactersWithoutLookAlikes) {
  EXPECT_EQ(to_string(*parse_code("k7m2qz")), "K7M2QZ");
  // Most of these have the right length of six and fail on one character: a look-alike, a space or
  // a byte outside ASCII.
  for (const char* bad :
       {"", "K7M2Q", "K7M2QZZ", "K7M2Q0", "K7M2QO", "K7M2Q1", "K7M2QI", "K7M2QL", "K7 2QZ", "K7M2Q\xC3"}) {
    EXPECT_FALSE(parse_code(bad)) << bad;
  }
}

TEST(Protocol, GamesOfAnotherVersionHaveAnotherIdentity) {
  EXPECT_EQ(game_identity("1.0.0"), game_identity("1.0.0"));
  EXPECT_NE(game_identity("1.0.0"), game_identity("1.0.1"));
}

}  // namespace
}  // namespace online::proto
