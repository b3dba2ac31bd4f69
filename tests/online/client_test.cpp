// One side's client against a relay that the test plays message by message,
// a stub game and a clock the test moves: what it says to the relay, how it
// keeps the match's clock, and each way a match ends (a silent relay, a
// message no relay sends, a lost connection, the other side leaving, which
// ends the match only once its last frame is final here too).
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "online/client.h"
#include "online/record.h"

namespace online {
namespace {

// A connection the test opens, closes and speaks through.
class ScriptedTransport : public Transport {
 public:
  void poll() override { ++polls; }
  void send(std::string message) override {
    const std::optional<proto::ClientMessage> m = proto::decode_client(message);
    ASSERT_TRUE(m.has_value()) << "the client sent a message no client sends";
    sent.push_back(*m);
  }
  std::optional<std::string> receive() override {
    if (incoming.empty()) return std::nullopt;
    std::string bytes = std::move(incoming.front());
    incoming.pop_front();
    return bytes;
  }
  std::uint64_t take_bare_frames() override { return std::exchange(bare_frames, 0); }
  bool open() const override { return is_open; }
  bool closed() const override { return is_closed; }
  std::string error() const override { return "connection refused"; }
  void close() override {
    is_open = false;
    is_closed = true;
    ++closes;
  }

  void deliver(const proto::RelayMessage& m) { incoming.push_back(proto::encode(m)); }
  template <typename T>
  std::vector<T> sent_of() const {
    std::vector<T> out;
    for (const proto::ClientMessage& m : sent) {
      if (const auto* t = std::get_if<T>(&m)) out.push_back(*t);
    }
    return out;
  }

  bool is_open = false;
  bool is_closed = false;
  int polls = 0;
  int closes = 0;
  std::uint64_t bare_frames = 0;  // control frames and fragments arrived, for the next poll
  std::deque<std::string> incoming;
  std::vector<proto::ClientMessage> sent;
};

// A game whose state is the chain of its frames' input: enough for a
// session, and it says with what seed it began.
class StubGame : public MatchGame {
 public:
  void begin(std::uint32_t seed) override {
    began_with.push_back(seed);
    state = seed;
  }
  void save(Frame f) override { saved[f] = state; }
  void load(Frame f) override { state = saved.at(f); }
  void advance(Frame f, std::uint16_t left, std::uint16_t right, bool, bool) override {
    state = (state * 31 + static_cast<std::uint64_t>(f)) ^ (static_cast<std::uint64_t>(left) << 9 | right);
    last_played = f;
  }
  void corrected(Frame, Frame) override {}
  void confirmed(Frame f, std::uint16_t, std::uint16_t) override { last_final = f; }
  std::uint64_t digest(Frame f) override { return saved.at(f); }
  bool may_slow() override { return false; }

  std::vector<std::uint32_t> began_with;
  std::uint64_t state = 0;
  std::map<Frame, std::uint64_t> saved;
  Frame last_played = 0;
  Frame last_final = 0;
};

constexpr std::uint32_t kGame = 0xC0FFEE;
const proto::Code kCode = *proto::parse_code("ABC234");

proto::Start start_message(std::uint8_t side = 0) {
  proto::Start s;
  s.seed = 4242;
  s.side = side;
  s.window = proto::kWindow;
  s.slow_window = proto::kSlowWindow;
  s.digest_every = proto::kDigestEvery;
  s.one_way_ms = 0;
  s.frame_ms = proto::kFrameMs;
  return s;
}

// A start as the relay sends it, with one thing changed.
template <typename Change>
proto::Start with_start(Change change) {
  proto::Start s = start_message();
  change(s);
  return s;
}

// The other side's input for frames first .. last, none pressed.
proto::Peer peer(std::uint32_t first, std::uint32_t last) {
  proto::Peer p;
  p.first = first;
  p.count = static_cast<std::uint8_t>(last - first + 1);
  return p;
}

struct ClientFixture : ::testing::Test {
  explicit ClientFixture(ClientConfig config = {}) : client(transport, game, with_game(config)) {}

  static ClientConfig with_game(ClientConfig c) {
    c.game = kGame;
    return c;
  }
  // One tick at `ms` on the test's clock, with no input pressed.
  bool tick_at(std::int64_t ms) {
    now = ms;
    return client.tick(now, [](Frame) { return std::uint16_t{0}; });
  }
  // Ticks a display frame at a time until `ms`.
  void run_until(std::int64_t ms) {
    while (now + proto::kFrameMs <= ms) tick_at(now + proto::kFrameMs);
  }
  // Connected, hello sent, the room given to a side that created it, the
  // match started at `now`.
  void start() {
    transport.is_open = true;
    tick_at(now);
    if (!client.room()) transport.deliver(proto::Room{kCode});
    transport.deliver(start_message());
    tick_at(now);
    ASSERT_EQ(client.phase(), Client::Phase::kPlaying);
  }

  ScriptedTransport transport;
  StubGame game;
  Client client;
  std::int64_t now = 0;
};

TEST_F(ClientFixture, CreatesARoomOnceConnectedAndStartsFromTheRelaysSeed) {
  tick_at(0);
  EXPECT_TRUE(transport.sent.empty()) << "nothing is sent before the connection is open";
  EXPECT_EQ(client.phase(), Client::Phase::kConnecting);

  transport.is_open = true;
  tick_at(16);
  ASSERT_EQ(transport.sent.size(), 1u);
  const auto* create = std::get_if<proto::Create>(&transport.sent[0]);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->version, proto::kVersion);
  EXPECT_EQ(create->game, kGame);

  transport.deliver(proto::Room{kCode});
  transport.deliver(proto::Ping{77});
  tick_at(32);
  EXPECT_EQ(client.phase(), Client::Phase::kWaiting);
  EXPECT_EQ(room_of(client), "ABC234");
  ASSERT_EQ(transport.sent_of<proto::Pong>().size(), 1u);
  EXPECT_EQ(transport.sent_of<proto::Pong>()[0].nonce, 77u);
  EXPECT_EQ(client.session(), nullptr);

  transport.deliver(start_message(1));
  tick_at(48);
  EXPECT_EQ(client.phase(), Client::Phase::kPlaying);
  EXPECT_EQ(game.began_with, std::vector<std::uint32_t>{4242});
  EXPECT_EQ(client.side(), 1);
  EXPECT_EQ(client.seed(), 4242u);
  ASSERT_NE(client.session(), nullptr);
}

struct JoiningClient : ClientFixture {
  static ClientConfig joining() {
    ClientConfig c;
    c.room = kCode;
    return c;
  }
  JoiningClient() : ClientFixture(joining()) {}
};

TEST_F(JoiningClient, AsksForItsRoom) {
  transport.is_open = true;
  tick_at(0);
  ASSERT_EQ(transport.sent.size(), 1u);
  const auto* join = std::get_if<proto::Join>(&transport.sent[0]);
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->code, kCode);
  EXPECT_EQ(join->game, kGame);
  EXPECT_EQ(client.phase(), Client::Phase::kJoining);
}

TEST_F(ClientFixture, KeepsTheMatchsClockWhateverTheTicks) {
  start();
  // Frame 1 was due at the start; a frame every 16 ms after it.
  EXPECT_EQ(client.session()->frame(), 1);
  tick_at(now + 15);
  EXPECT_EQ(client.session()->frame(), 1) << "no frame before its time";
  tick_at(now + 1);
  EXPECT_EQ(client.session()->frame(), 2);
  // A tick that comes late plays the frames it missed (a few a tick).
  tick_at(now + 3 * proto::kFrameMs);
  tick_at(now);
  EXPECT_EQ(client.session()->frame(), 5);
  // This side's input goes to the relay, frame after frame from frame 1.
  std::uint32_t next = 1;
  for (const proto::Input& in : transport.sent_of<proto::Input>()) {
    EXPECT_EQ(in.first, next);
    next += in.count;
  }
  EXPECT_EQ(next, 6u);
}

TEST_F(ClientFixture, ARelayThatFallsSilentEndsTheMatch) {
  transport.is_open = true;
  tick_at(0);
  tick_at(proto::kSilenceMs);
  EXPECT_NE(client.phase(), Client::Phase::kOver) << "silent for exactly the limit is not yet silent";
  transport.deliver(proto::Ping{1});
  tick_at(proto::kSilenceMs + 100);
  tick_at(2 * proto::kSilenceMs + 100);
  EXPECT_NE(client.phase(), Client::Phase::kOver) << "each message starts the count again";
  tick_at(2 * proto::kSilenceMs + 101);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kSilent);
  EXPECT_EQ(client.ending()->text, "the relay fell silent");
  EXPECT_EQ(transport.closes, 1);
  EXPECT_FALSE(client.ending()->normal());
}

TEST(Client, AMessageNoRelaySendsEndsTheMatch) {
  // How far the match has come when the messages arrive: the side has
  // created a room and is waiting for it, has it, or the match has started.
  enum class At { kCreated, kInRoom, kStarted };
  struct Case {
    const char* what;
    At at;
    std::vector<std::string> messages;
    const char* text;
  };
  constexpr At kCreated = At::kCreated;
  constexpr At kInRoom = At::kInRoom;
  constexpr At kStarted = At::kStarted;
  const Case cases[] = {
      {"bytes of no message", kInRoom, {std::string("\xEE\x01\x02", 3)}, "the relay sent a message no relay sends"},
      {"a message of the other direction",
       kInRoom,
       {proto::encode(proto::ClientMessage{proto::Pong{5}})},
       "the relay sent a message no relay sends"},
      {"a start before the room",
       kCreated,
       {proto::encode(proto::RelayMessage{start_message()})},
       "the relay started the match before its room"},
      {"a second start",
       kStarted,
       {proto::encode(proto::RelayMessage{start_message()})},
       "the relay started the match twice"},
      {"input before the match",
       kInRoom,
       {proto::encode(proto::RelayMessage{peer(1, 3)})},
       "the relay sent the other side's input out of order"},
      {"input that skips frames",
       kStarted,
       {proto::encode(proto::RelayMessage{peer(1, 2)}), proto::encode(proto::RelayMessage{peer(4, 5)})},
       "the relay sent the other side's input out of order"},
      {"input sent twice",
       kStarted,
       {proto::encode(proto::RelayMessage{peer(1, 2)}), proto::encode(proto::RelayMessage{peer(1, 2)})},
       "the relay sent the other side's input out of order"},
      // Values each message may carry on the wire but this side cannot use.
      {"a window wider than the game keeps",
       kInRoom,
       {proto::encode(proto::RelayMessage{with_start([](proto::Start& s) { s.window = 255; })})},
       "the relay sent a window wider than this game keeps"},
      {"a window one wider than the game keeps",
       kInRoom,
       {proto::encode(proto::RelayMessage{with_start([](proto::Start& s) { s.window = proto::kWindow + 1; })})},
       "the relay sent a window wider than this game keeps"},
      {"frames too long to keep",
       kInRoom,
       {proto::encode(proto::RelayMessage{with_start([](proto::Start& s) { s.frame_ms = 1000; })})},
       "the relay sent a frame length this game cannot keep"},
      {"frames too short to keep",
       kInRoom,
       {proto::encode(proto::RelayMessage{with_start([](proto::Start& s) { s.frame_ms = 1; })})},
       "the relay sent a frame length this game cannot keep"},
      {"a delay past the silence",
       kInRoom,
       {proto::encode(proto::RelayMessage{with_start([](proto::Start& s) { s.one_way_ms = 65535; })})},
       "the relay sent a delay longer than it waits for anyone"},
      {"a second room",
       kInRoom,
       {proto::encode(proto::RelayMessage{proto::Room{kCode}}), proto::encode(proto::RelayMessage{proto::Room{kCode}})},
       "the relay sent a room this side did not ask for"},
      {"a room once the match is on",
       kStarted,
       {proto::encode(proto::RelayMessage{proto::Room{kCode}})},
       "the relay sent a room this side did not ask for"},
      {"input past the window",
       kStarted,
       {proto::encode(proto::RelayMessage{peer(1, 32)})},
       "the relay sent the other side's input for frames this side has not reached"},
      {"input far past the window",
       kStarted,
       {proto::encode(proto::RelayMessage{peer(1, 31)}), proto::encode(proto::RelayMessage{peer(32, 40)})},
       "the relay sent the other side's input for frames this side has not reached"},
      {"a last frame this side has not reached",
       kStarted,
       {proto::encode(proto::RelayMessage{proto::End{proto::Reason::kOpponentLeft, 4000000000u, ""}})},
       "the relay ended the match after a frame this side has not reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport transport;
    StubGame game;
    Client client(transport, game, ClientFixture::with_game({}));
    transport.is_open = true;
    client.tick(0, [](Frame) { return std::uint16_t{0}; });
    if (c.at != kCreated) transport.deliver(proto::Room{kCode});
    if (c.at == kStarted) {
      transport.deliver(start_message());
      client.tick(16, [](Frame) { return std::uint16_t{0}; });
      ASSERT_EQ(client.phase(), Client::Phase::kPlaying);
    }
    for (const std::string& m : c.messages) transport.incoming.push_back(m);
    // Whatever follows the bad message is never read.
    transport.deliver(proto::Ping{9});
    client.tick(32, [](Frame) { return std::uint16_t{0}; });
    ASSERT_EQ(client.phase(), Client::Phase::kOver);
    EXPECT_EQ(client.ending()->kind, Ending::Kind::kBadMessage);
    EXPECT_EQ(client.ending()->text, c.text);
    EXPECT_TRUE(transport.sent_of<proto::Pong>().empty());
    EXPECT_EQ(transport.closes, 1);
  }
}

TEST_F(ClientFixture, AFloodOfMessagesNeitherQueuesAnswersNorHoldsTheFrameAndEndsTheMatch) {
  transport.is_open = true;
  tick_at(0);
  transport.deliver(proto::Room{kCode});
  for (std::uint32_t n = 0; n < 5000; ++n) transport.deliver(proto::Ping{n});
  std::size_t pongs = 0;
  for (int t = 1; t <= 4; ++t) {
    const std::size_t before = transport.incoming.size();
    tick_at(t * proto::kFrameMs);
    EXPECT_LE(before - transport.incoming.size(), 256u) << "a tick reads a bounded number of messages";
    const std::size_t now_pongs = transport.sent_of<proto::Pong>().size();
    EXPECT_LE(now_pongs - pongs, 1u) << "one answer a tick, to the latest ping";
    pongs = now_pongs;
  }
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kBadMessage);
  EXPECT_EQ(client.ending()->text, "the relay sent more messages than any match needs");
  EXPECT_GT(transport.incoming.size(), 3000u) << "the rest of the flood was never read";
}

// WebSocket frames that carry no message (pings, pongs, the fragments of a
// message that never ends) count against the same second as messages, and
// no more than messages: a relay that sends only them is stopped as one
// that floods with messages, one that stays under the bound plays on.
TEST(Client, FramesWithoutAMessageCountAsMessages) {
  const struct {
    const char* what;
    std::uint64_t bare;  // bare frames each tick
    int pings;           // and pings
    bool ends;
  } cases[] = {
      {"a flood of bare frames", 5000, 0, true},
      {"bare frames and messages past the bound together", 10, 10, true},
      {"bare frames and messages within it", 7, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport transport;
    StubGame game;
    Client client(transport, game, ClientFixture::with_game({}));
    transport.is_open = true;
    client.tick(0, [](Frame) { return std::uint16_t{0}; });
    transport.deliver(proto::Room{kCode});
    // Three seconds of ticks; 60 ticks a second.
    for (int t = 1; t <= 180 && client.phase() != Client::Phase::kOver; ++t) {
      transport.bare_frames += c.bare;
      for (int p = 0; p < c.pings; ++p) transport.deliver(proto::Ping{1});
      client.tick(t * 1000 / 60, [](Frame) { return std::uint16_t{0}; });
    }
    EXPECT_EQ(client.phase() == Client::Phase::kOver, c.ends);
    if (c.ends) {
      EXPECT_EQ(client.ending()->text, "the relay sent more messages than any match needs");
    }
  }
}

TEST_F(ClientFixture, PingsAtARelaysPaceAreAllAnsweredWithTheLatestNonce) {
  transport.is_open = true;
  tick_at(0);
  // A burst as after a stalled frame, then a ping a tick for three seconds.
  for (std::uint32_t n = 0; n < 200; ++n) transport.deliver(proto::Ping{n});
  tick_at(proto::kFrameMs);
  ASSERT_EQ(transport.sent_of<proto::Pong>().size(), 1u);
  EXPECT_EQ(transport.sent_of<proto::Pong>().back().nonce, 199u);
  for (std::uint32_t n = 200; n < 380; ++n) {
    transport.deliver(proto::Ping{n});
    tick_at(now + proto::kFrameMs);
  }
  EXPECT_NE(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(transport.sent_of<proto::Pong>().size(), 181u);
  EXPECT_EQ(transport.sent_of<proto::Pong>().back().nonce, 379u);
}

TEST_F(ClientFixture, TheRelaysTextIsShownAsTextOnly) {
  start();
  std::string text = "\x1b]0;owned\x07\x1b[2J\r\n";
  text += std::string("a\0b\xff\xc3(\xe2\x82", 8);
  text += "\xc2\x9b" + std::string(200, 'x');
  transport.deliver(proto::End{proto::Reason::kRefused, 0, text});
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  const std::string& said = client.ending()->text;
  for (const char c : said) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "a control byte " << static_cast<int>(u) << " in: " << said;
  }
  EXPECT_NE(said.find("\\x1B]0;owned"), std::string::npos) << said;
  EXPECT_EQ(said.find("\xc2\x9b"), std::string::npos) << "a terminal's one-byte escape stays text: " << said;
  EXPECT_LT(said.size(), std::string(proto::describe(proto::Reason::kRefused)).size() + 4 * proto::kMaxText + 8);
}

// Characters that are valid UTF-8 but would change what the text around
// them shows (reorder it, hide in it, break its line) are written out as
// \uNNNN; the rest of Unicode stays as it came.
TEST(Client, TheRelaysFormatCharactersAndSeparatorsAreWrittenOut) {
  const struct {
    const char* utf8;
    const char* shown;
  } cases[] = {
      {"\u202E", "\\u202E"},
      {"\u202A", "\\u202A"},
      {"\u200E", "\\u200E"},
      {"\u200F", "\\u200F"},
      {"\u2066", "\\u2066"},
      {"\u2069", "\\u2069"},
      {"\u061C", "\\u061C"},
      {"\u2028", "\\u2028"},
      {"\u2029", "\\u2029"},
      {"\u200B", "\\u200B"},
      {"\u200D", "\\u200D"},
      {"\u2060", "\\u2060"},
      {"\uFEFF", "\\uFEFF"},
      {"\u00AD", "\\u00AD"},
      {"\U000E0001", "\\uE0001"},
      {"\u00E9", "\u00E9"},
      {"\u65E5\u672C", "\u65E5\u672C"},
      {"\u2027", "\u2027"},
      {"\u206A", "\\u206A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ScriptedTransport transport;
    StubGame game;
    Client client(transport, game, ClientFixture::with_game({}));
    transport.is_open = true;
    client.tick(0, [](Frame) { return std::uint16_t{0}; });
    transport.deliver(proto::End{proto::Reason::kRefused, 0, std::string("gnp") + c.utf8 + "exe"});
    client.tick(16, [](Frame) { return std::uint16_t{0}; });
    ASSERT_EQ(client.phase(), Client::Phase::kOver);
    EXPECT_NE(client.ending()->text.find(std::string("gnp") + c.shown + "exe"), std::string::npos)
        << client.ending()->text;
  }
}

TEST_F(ClientFixture, ARelayThatTalksButPassesNoInputOnEndsTheMatch) {
  start();
  const std::int64_t began = now;
  // The relay pings twice a second throughout; the other side's input comes
  // once, nine seconds in. Within ten seconds of input the match goes on.
  const auto talk_until = [&](std::int64_t until) {
    while (now + 500 <= until && client.phase() != Client::Phase::kOver) {
      transport.deliver(proto::Ping{1});
      run_until(now + 500);
    }
  };
  talk_until(began + 9000);
  transport.deliver(peer(1, 30));
  talk_until(began + 18500);
  EXPECT_NE(client.phase(), Client::Phase::kOver) << "input came 9.5 seconds ago";
  talk_until(began + 30000);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kBadMessage);
  EXPECT_EQ(client.ending()->text, "the relay sent none of the other side's input for 10 seconds");
  EXPECT_LE(now, began + 9000 + 2 * proto::kSilenceMs + 600);
}

TEST_F(ClientFixture, ARelayNeverReachedOrLostSaysWhich) {
  transport.is_closed = true;
  tick_at(0);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kCannotConnect);
  EXPECT_EQ(client.ending()->text, "cannot reach the relay: connection refused");

  ScriptedTransport lost;
  StubGame other_game;
  Client other(lost, other_game, with_game({}));
  lost.is_open = true;
  other.tick(0, [](Frame) { return std::uint16_t{0}; });
  lost.is_open = false;
  lost.is_closed = true;
  other.tick(16, [](Frame) { return std::uint16_t{0}; });
  ASSERT_EQ(other.phase(), Client::Phase::kOver);
  EXPECT_EQ(other.ending()->kind, Ending::Kind::kConnectionLost);
}

TEST_F(ClientFixture, TheOtherSideLeavingEndsTheMatchOnlyOnceItsLastFrameIsFinalHere) {
  start();
  run_until(now + 20 * proto::kFrameMs);
  const Frame played = client.session()->frame();
  ASSERT_GT(played, 12);
  // The other side left after frame 12; its input up to frame 8 is here.
  transport.deliver(peer(1, 8));
  transport.deliver(proto::End{proto::Reason::kOpponentLeft, 12, "left"});
  tick_at(now + proto::kFrameMs);
  EXPECT_EQ(client.phase(), Client::Phase::kFinishing);
  EXPECT_FALSE(client.ending().has_value()) << "frames 9 to 12 are not final yet";
  EXPECT_EQ(client.session()->confirmed(), 8);

  // The relay closes the connection after End; the rest of the other
  // side's input arrived before, so the match still plays out.
  transport.deliver(peer(9, 12));
  transport.is_open = false;
  transport.is_closed = true;
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kRelay);
  EXPECT_EQ(client.ending()->reason, proto::Reason::kOpponentLeft);
  EXPECT_EQ(client.ending()->frame, 12);
  EXPECT_TRUE(client.ending()->normal());
  EXPECT_EQ(game.last_final, 12) << "every frame up to the last is final";
  EXPECT_EQ(match_end(client, game.last_final), 12);
}

TEST_F(ClientFixture, WhileFinishingTheRelaysSilenceOrLossStillEndsAMatchWhoseInputIsMissing) {
  start();
  run_until(now + 20 * proto::kFrameMs);
  transport.deliver(peer(1, 4));
  transport.deliver(proto::End{proto::Reason::kOpponentLeft, 12, ""});
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.phase(), Client::Phase::kFinishing);
  transport.is_open = false;
  transport.is_closed = true;
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kConnectionLost);
}

TEST_F(ClientFixture, AnyOtherEndIsAtOnceAndSaysWhy) {
  start();
  run_until(now + 10 * proto::kFrameMs);
  transport.deliver(proto::End{proto::Reason::kDesync, 5, "at frame 5"});
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kRelay);
  EXPECT_EQ(client.ending()->reason, proto::Reason::kDesync);
  EXPECT_EQ(client.ending()->text, std::string(proto::describe(proto::Reason::kDesync)) + " (at frame 5)");
  EXPECT_FALSE(client.ending()->normal());
}

TEST_F(ClientFixture, LeavingSendsTheLastFinalFrame) {
  start();
  run_until(now + 10 * proto::kFrameMs);
  transport.deliver(peer(1, 6));
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.session()->confirmed(), 6);
  client.leave();
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  ASSERT_EQ(transport.sent_of<proto::Leave>().size(), 1u);
  EXPECT_EQ(transport.sent_of<proto::Leave>()[0].frame, 6u);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kLeft);
  EXPECT_EQ(client.ending()->frame, 6);
  EXPECT_FALSE(client.tick(now + 100, [](Frame) { return std::uint16_t{0}; })) << "an ended client plays nothing";
}

struct ClientWithLastFrame : ClientFixture {
  static ClientConfig ending_at(Frame last) {
    ClientConfig c;
    c.last_frame = last;
    return c;
  }
  ClientWithLastFrame() : ClientFixture(ending_at(10)) {}
};

TEST_F(ClientWithLastFrame, LeavesOnceItsLastFrameIsFinalAndPlaysNothingPastIt) {
  start();
  run_until(now + 30 * proto::kFrameMs);
  EXPECT_EQ(client.session()->frame(), 10);
  EXPECT_EQ(client.phase(), Client::Phase::kPlaying) << "frame 10 is not final without the other side's input";
  transport.deliver(peer(1, 10));
  tick_at(now + proto::kFrameMs);
  ASSERT_EQ(client.phase(), Client::Phase::kOver);
  ASSERT_EQ(transport.sent_of<proto::Leave>().size(), 1u);
  EXPECT_EQ(transport.sent_of<proto::Leave>()[0].frame, 10u);
  EXPECT_EQ(client.ending()->kind, Ending::Kind::kLeft);
  EXPECT_EQ(game.last_final, 10);
}

}  // namespace
}  // namespace online
