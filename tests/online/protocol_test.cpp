// The protocol's messages as bytes: every message comes back as it went, and
// anything that is not exactly one well-formed message is refused.
#include <gtest/gtest.h>

#include <string>

#include "online/protocol.h"

namespace online::proto {
namespace {

Input input_of(std::uint32_t first, std::initializer_list<std::uint16_t> bits) {
  Input m;
  m.first = first;
  for (std::uint16_t b : bits) m.bits[m.count++] = b;
  return m;
}

TEST(Protocol, EveryClientMessageComesBackAsItWent) {
  const Code code = *parse_code("K7M2QZ");
  const std::vector<ClientMessage> messages = {
      Create{kVersion, 0xDEADBEEF},           Join{kVersion, 7, code},
      Pong{0x01020304},                       input_of(1, {0x100}),
      input_of(4000000000u, {1, 2, 0x1FF}),  Digest{30, 0x0123456789ABCDEFULL},
      Leave{9000},
  };
  for (const ClientMessage& m : messages) {
    const std::string bytes = encode(m);
    ASSERT_LE(bytes.size(), kMaxMessage);
    const std::optional<ClientMessage> back = decode_client(bytes);
    ASSERT_TRUE(back) << "type " << m.index();
    EXPECT_EQ(encode(*back), bytes);
    EXPECT_FALSE(decode_relay(bytes)) << "a client's message read as the relay's, type " << m.index();
  }
}

TEST(Protocol, EveryRelayMessageComesBackAsItWent) {
  Peer peer;
  peer.first = 31;
  peer.count = kMaxBatch;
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
  const std::string input = encode(ClientMessage{input_of(1, {1, 2})});
  std::string zero_count = input;
  zero_count[5] = 0;
  std::string too_many = encode(ClientMessage{input_of(1, {1})});
  too_many[5] = static_cast<char>(kMaxBatch + 1);
  too_many += std::string(2 * kMaxBatch, '\0');
  std::string frame_zero = input;
  frame_zero[1] = frame_zero[2] = frame_zero[3] = frame_zero[4] = 0;
  std::string past_the_last_frame = encode(ClientMessage{input_of(0xFFFFFFFFu, {1})});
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
  end_text_cut.pop_back();
  std::string end_bad_reason = encode(RelayMessage{End{Reason::kRefused, 1, ""}});
  end_bad_reason[1] = 99;
  std::string start_bad_side = encode(RelayMessage{Start{1, 0, kWindow, kSlowWindow, kDigestEvery, 0, kFrameMs}});
  start_bad_side[5] = 2;
  std::string room_bad_code = encode(RelayMessage{Room{*parse_code("ABCDEF")}});
  room_bad_code[3] = '0';
  for (const auto& [what, bytes] : {std::pair{"end text cut short", end_text_cut},
                                    std::pair{"unknown reason", end_bad_reason},
                                    std::pair{"a third side", start_bad_side},
                                    std::pair{"a code with a look-alike", room_bad_code}}) {
    EXPECT_FALSE(decode_relay(bytes)) << what;
  }
}

TEST(Protocol, RoomCodesAreSixCharactersWithoutLookAlikes) {
  EXPECT_EQ(to_string(*parse_code("k7m2qz")), "K7M2QZ");
  for (const char* bad : {"", "K7M2Q", "K7M2QZZ", "K7M2Q0", "K7M2QO", "K7M2Q1", "K7M2QI", "K7M2QL", "K7 2QZ", "K7M2Q\xC3"}) {
    EXPECT_FALSE(parse_code(bad)) << bad;
  }
}

TEST(Protocol, GamesOfAnotherVersionHaveAnotherIdentity) {
  EXPECT_EQ(game_identity("1.0.0"), game_identity("1.0.0"));
  EXPECT_NE(game_identity("1.0.0"), game_identity("1.0.1"));
}

}  // namespace
}  // namespace online::proto
