// The relay's rules on a simulated clock: rooms, the order of a match's
// messages, what is forwarded when, the clock, digests and how matches end.
#include <gtest/gtest.h>

#include <random>

#include "online/input.h"
#include "relay/relay.h"
#include "tests/relay/core_harness.h"

namespace relay::test {
namespace {

using proto::Reason;

// ---- Rooms -------------------------------------------------------------------------

TEST(RelayRooms, CodesComeEvenlyFromTheAlphabet) {
  Harness h;
  // After four bytes for the connection's first Ping: bytes past the last
  // whole multiple of 31 (248 and up) are drawn again; the others give the
  // alphabet's character at their remainder.
  h.entropy.queue({9, 9, 9, 9, 255, 248, 0, 1, 2, 30, 31, 61, 247, 3});
  EXPECT_EQ(h.create(), "234Z2Z");
}

TEST(RelayRooms, APrefixBeginsEveryCodeAndTheRestIsDrawn) {
  Limits limits;
  limits.code_prefix = 'Q';
  Harness h(limits);
  h.entropy.queue({9, 9, 9, 9, 255, 0, 1, 2, 30, 31});
  const std::string code = h.create();
  EXPECT_EQ(code, "Q234Z2");
  // The joiner names it as the relay made it.
  h.join(kRight, code);
  EXPECT_EQ(h.relay.side_of(kRight), 1);
}

TEST(RelayRooms, ACodeNeverNamesTwoRooms) {
  Harness h;
  std::vector<std::uint8_t> same(16 * 16 * 2, 7);
  h.entropy.queue(same);
  ASSERT_EQ(h.create(), "999999");
  // Every code drawn for the second room is taken: the relay says it is full
  // rather than share a room.
  h.open(3);
  h.message(3, proto::Create{proto::kVersion, kGame});
  ASSERT_TRUE(h.end_of(3));
  EXPECT_EQ(h.end_of(3)->reason, Reason::kRelayBusy);
  EXPECT_EQ(h.relay.rooms(), 1u);
}

// Who gets in, and who is sent away with which reason.
TEST(RelayRooms, JoinsAndRefusals) {
  struct Case {
    const char* name;
    std::uint16_t version;
    std::uint32_t game;
    // The code the joiner types; "" for the room's own code in lower case.
    const char* code;
    std::optional<Reason> refused;  // nothing: the joiner is in
  };
  const Case cases[] = {
      {"the room's code in lower case", proto::kVersion, kGame, "", std::nullopt},
      {"another version of the game", proto::kVersion, kGame + 1, "", Reason::kWrongGame},
      {"another version of the protocol", proto::kVersion + 1, kGame, "", Reason::kWrongGame},
      {"a code nobody was given", proto::kVersion, kGame, "ZZZZZZ", Reason::kNoSuchRoom},
      {"a code outside the alphabet", proto::kVersion, kGame, "0O1IL5", Reason::kNoSuchRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    std::string code = h.create();
    for (char& ch : code) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    h.open(kRight);
    proto::Join join{c.version, c.game, {}};
    const std::string typed = *c.code != 0 ? c.code : code;
    std::copy_n(typed.begin(), 6, join.code.begin());
    h.message(kRight, join);
    if (!c.refused) {
      EXPECT_FALSE(h.end_of(kRight));
      EXPECT_EQ(h.relay.side_of(kRight), 1);
      continue;
    }
    ASSERT_TRUE(h.end_of(kRight));
    EXPECT_EQ(h.end_of(kRight)->reason, *c.refused);
    EXPECT_TRUE(h.closed.count(kRight));
    // The room still waits for the right player.
    EXPECT_FALSE(h.end_of(kLeft));
    EXPECT_EQ(h.relay.rooms(), 1u);
  }
}

// Guessing codes costs the guesser and never a room: past its wrong codes
// a client is sent away before its code is looked at, the right code
// included, while the room waits on for its player, who may mistype too.
TEST(RelayRooms, WrongCodesCostTheGuesserNeverTheRoom) {
  Harness h;
  h.rtt[kLeft] = Millis(10);
  const std::string code = h.create();
  const std::string wrong = code.substr(0, 5) + (code[5] == '2' ? '3' : '2');
  const std::string guesser = "198.51.100.7";
  ConnId next = 100;
  const auto guess = [&](const std::string& typed, const std::string& client) {
    const ConnId id = next++;
    h.join(id, typed, kGame, client);
    return h.end_of(id);
  };
  const auto refused = [](const std::optional<proto::End>& end) {
    return end && end->reason == Reason::kRefused && end->text.find("too many codes") != std::string::npos;
  };
  for (int i = 0; i < Limits{}.wrong_code_burst; ++i) {
    const std::optional<proto::End> end = guess(wrong, guesser);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->reason, Reason::kNoSuchRoom) << "guess " << i;
  }
  EXPECT_TRUE(refused(guess(code, guesser))) << "the guesser's right code after its wrong ones";
  EXPECT_EQ(h.relay.side_of(next - 1), -1);
  // One more guess for every 20 s (180 an hour).
  h.advance(Millis(20'100));
  EXPECT_EQ(guess(wrong, guesser)->reason, Reason::kNoSuchRoom);
  EXPECT_TRUE(refused(guess(wrong, guesser)));
  EXPECT_FALSE(h.end_of(kLeft));
  EXPECT_EQ(h.relay.rooms(), 1u);

  // The player, from an address of its own, mistypes three times and gets in.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(guess(wrong, "203.0.113.5")->reason, Reason::kNoSuchRoom);
  EXPECT_FALSE(guess(code, "203.0.113.5"));
  EXPECT_EQ(h.relay.side_of(next - 1), 1);
}

TEST(RelayRooms, AThirdSideIsRefused) {
  Harness h;
  const std::string code = h.create();
  h.join(kRight, code);
  h.join(3, code);
  ASSERT_TRUE(h.end_of(3));
  EXPECT_EQ(h.end_of(3)->reason, Reason::kRoomFull);
  EXPECT_FALSE(h.end_of(kLeft));
  EXPECT_FALSE(h.end_of(kRight));
}

TEST(RelayRooms, NoMoreRoomsThanTheLimit) {
  Limits limits;
  limits.max_rooms = 1;
  Harness h(limits);
  h.create();
  h.open(3);
  h.message(3, proto::Create{proto::kVersion, kGame});
  ASSERT_TRUE(h.end_of(3));
  EXPECT_EQ(h.end_of(3)->reason, Reason::kRelayBusy);
}

TEST(RelayRooms, ARoomNobodyJoinsCloses) {
  Harness h;
  h.rtt[kLeft] = Millis(10);
  const std::string code = h.create();
  h.advance(Millis(10 * 60'000 - 100));
  EXPECT_FALSE(h.end_of(kLeft));
  h.advance(Millis(200));
  ASSERT_TRUE(h.end_of(kLeft));
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kExpired);
  EXPECT_TRUE(h.closed.count(kLeft));
  h.join(kRight, code);
  ASSERT_TRUE(h.end_of(kRight));
  EXPECT_EQ(h.end_of(kRight)->reason, Reason::kNoSuchRoom);
}

TEST(RelayRooms, AConnectionMustAskForARoomInTime) {
  Harness h;
  h.open(kLeft);
  h.advance(Millis(9'900));
  EXPECT_FALSE(h.end_of(kLeft));
  h.advance(Millis(200));
  ASSERT_TRUE(h.end_of(kLeft));
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kRefused);
  EXPECT_EQ(h.relay.connections(), 0u);
}

// A creator that stops answering, or goes, takes its room with it.
TEST(RelayRooms, AWaitingCreatorThatGoesTakesItsRoom) {
  for (const bool disconnects : {false, true}) {
    SCOPED_TRACE(disconnects ? "disconnected" : "silent");
    Harness h;
    const std::string code = h.create();  // no answers to Ping
    if (disconnects) {
      h.relay.closed(kLeft, h.now);
    } else {
      h.advance(Millis(5'100));
      EXPECT_TRUE(h.closed.count(kLeft));
    }
    EXPECT_EQ(h.relay.rooms(), 0u);
    h.join(kRight, code);
    EXPECT_EQ(h.end_of(kRight)->reason, Reason::kNoSuchRoom);
  }
}

// ---- The start ---------------------------------------------------------------------

TEST(RelayStart, BothSidesStartTogetherWithTheirOneWayDelay) {
  Harness h;
  h.start(40, 130);
  const proto::Start left = *h.last<proto::Start>(kLeft);
  const proto::Start right = *h.last<proto::Start>(kRight);
  EXPECT_EQ(left.side, 0);
  EXPECT_EQ(right.side, 1);
  EXPECT_EQ(left.seed, right.seed);
  EXPECT_EQ(left.one_way_ms, 20);
  EXPECT_EQ(right.one_way_ms, 65);
  for (const proto::Start& s : {left, right}) {
    EXPECT_EQ(s.window, proto::kWindow);
    EXPECT_EQ(s.slow_window, proto::kSlowWindow);
    EXPECT_EQ(s.digest_every, proto::kDigestEvery);
    EXPECT_EQ(s.frame_ms, proto::kFrameMs);
  }
  EXPECT_EQ(h.start_time[kLeft], h.start_time[kRight]) << "both sides start in the same moment";
}

TEST(RelayStart, InputBeforeTheStartIsRefused) {
  Harness h;
  const std::string code = h.create();
  h.join(kRight, code);
  h.input(kRight, 1, 1);
  ASSERT_TRUE(h.end_of(kRight));
  EXPECT_EQ(h.end_of(kRight)->reason, Reason::kRefused);
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kOpponentRefused);
  EXPECT_TRUE(h.records.empty()) << "a match that never started is not replayed";
}

// The round trips are measured before the start within a fixed time: a side
// that answers no Ping of the relay's in that time, whatever else it sends
// (made-up Pongs above all), never starts and is let go; a slow but honest
// side still starts.
TEST(RelayStart, MeasuringEndsWithinItsLimit) {
  struct Case {
    const char* name;
    std::optional<int> left_rtt_ms;  // nothing: answers no Ping
    std::optional<int> right_rtt_ms;
    bool made_up_pongs;  // the sides that answer nothing send Pongs of their own every 100 ms
    ConnId lost;         // 0: the match starts
  };
  const Case cases[] = {
      {"a creator that makes up Pongs", std::nullopt, 20, true, kLeft},
      {"a joiner that makes up Pongs", 20, std::nullopt, true, kRight},
      {"a joiner that answers nothing", 20, std::nullopt, false, kRight},
      {"both sides four seconds away", 4'000, 4'000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    if (c.left_rtt_ms) h.rtt[kLeft] = Millis(*c.left_rtt_ms);
    if (c.right_rtt_ms) h.rtt[kRight] = Millis(*c.right_rtt_ms);
    const std::string code = h.create();
    h.advance(Millis(300));
    h.join(kRight, code);
    const Time joined = h.now;
    std::uint32_t nonce = 1;
    while (h.now - joined < Millis(8'000) && !h.last<proto::Start>(kLeft) && !h.end_of(kLeft) && !h.end_of(kRight)) {
      h.advance(Millis(100));
      for (ConnId side : {kLeft, kRight}) {
        if (c.made_up_pongs && h.rtt.count(side) == 0 && h.closed.count(side) == 0) {
          h.message(side, proto::Pong{nonce++ * 7919});
        }
      }
    }
    if (c.lost == 0) {
      EXPECT_TRUE(h.last<proto::Start>(kLeft));
      EXPECT_TRUE(h.last<proto::Start>(kRight));
      continue;
    }
    const ConnId other = c.lost == kLeft ? kRight : kLeft;
    ASSERT_TRUE(h.end_of(other)) << "the room is still measuring";
    EXPECT_EQ(h.end_of(other)->reason, Reason::kOpponentLost);
    EXPECT_LE(h.now - joined, kMeasureLimit + Millis(100));
    EXPECT_FALSE(h.last<proto::Start>(other));
    EXPECT_TRUE(h.closed.count(kLeft) && h.closed.count(kRight));
    EXPECT_EQ(h.relay.rooms(), 0u);
    EXPECT_TRUE(h.records.empty());
  }
}

// ---- The order of a match's messages ---------------------------------------------

struct Step {
  enum Kind { kInput, kDigest, kLeave, kBytes, kCreate } kind;
  ConnId from;
  std::uint32_t frame;  // first frame, digest frame or leave frame
  int count = 1;
  std::string bytes = {};
};

Step in(ConnId from, std::uint32_t first, int count) { return {Step::kInput, from, first, count}; }
Step digest(ConnId from, std::uint32_t frame) { return {Step::kDigest, from, frame}; }
Step leave(ConnId from, std::uint32_t frame) { return {Step::kLeave, from, frame}; }

void play(Harness& h, const Step& s) {
  switch (s.kind) {
    case Step::kInput:
      h.input(s.from, s.frame, s.count);
      break;
    case Step::kDigest:
      h.message(s.from, proto::Digest{s.frame, 0xABCD});
      break;
    case Step::kLeave:
      h.message(s.from, proto::Leave{s.frame});
      break;
    case Step::kBytes:
      h.relay.receive(s.from, s.bytes, h.now);
      break;
    case Step::kCreate:
      h.message(s.from, proto::Create{proto::kVersion, kGame});
      break;
  }
}

// Inputs of frames 1 to n from both sides in batches of 30, each side's
// digests where they are due.
std::vector<Step> both_play(std::uint32_t n, bool digests = true) {
  std::vector<Step> steps;
  for (std::uint32_t f = 1; f <= n; f += 30) {
    const int count = static_cast<int>(std::min<std::uint32_t>(30, n - f + 1));
    steps.push_back(in(kLeft, f, count));
    steps.push_back(in(kRight, f, count));
    const std::uint32_t last = f + static_cast<std::uint32_t>(count) - 1;
    if (digests && last % 30 == 0) {
      steps.push_back(digest(kLeft, last));
      steps.push_back(digest(kRight, last));
    }
  }
  return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RelayOrder, EveryRefusalEndsTheMatchWithItsReasonToBoth) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    ConnId refused;    // 0: nobody
    const char* text;  // in the reason both sides get
  };
  const Case cases[] = {
      {"frames in order, digests where due", both_play(95), 0, ""},
      {"frame 1 sent again", {in(kLeft, 1, 3), in(kLeft, 1, 1)}, kLeft, "input for frame 1 again after frame 3"},
      {"a frame repeated", {in(kLeft, 1, 3), in(kLeft, 3, 2)}, kLeft, "input for frame 3 again after frame 3"},
      {"a stamp going back", {in(kRight, 1, 5), in(kRight, 2, 1)}, kRight, "input for frame 2 again after frame 5"},
      {"a skipped frame", {in(kLeft, 1, 2), in(kLeft, 4, 1)}, kLeft, "input skips from frame 2 to frame 4"},
      {"a first frame past 1", {in(kRight, 2, 1)}, kRight, "input skips from frame 0 to frame 2"},
      {"the whole window ahead", {in(kLeft, 1, 30)}, 0, ""},
      {"past the window",
       {in(kLeft, 1, 30), in(kLeft, 31, 1)},
       kLeft,
       "frame 31 is more than 30 frames past the other side's frame 0"},
      {"past the window later", both_play(40) + std::vector<Step>{in(kRight, 41, 31)}, kRight,
       "frame 71 is more than 30 frames past the other side's frame 40"},
      {"a digest of the wrong frame",
       {in(kLeft, 1, 30), in(kRight, 1, 30), digest(kLeft, 60)},
       kLeft,
       "a digest of frame 60 where frame 30 was due"},
      {"a digest before the other side's input",
       {in(kLeft, 1, 30), in(kRight, 1, 29), digest(kLeft, 30)},
       kLeft,
       "a digest of frame 30 before both inputs of it"},
      {"digests left out", both_play(180, false), kLeft, "no digest of frame 30"},
      {"leaving after frames not both played",
       {in(kLeft, 1, 10), in(kRight, 1, 5), leave(kLeft, 8)},
       kLeft,
       "leaving after frame 8"},
      {"a malformed message",
       {{Step::kBytes, kLeft, 0, 0, std::string("\x04\x01\x00\x00\x00", 5)}},
       kLeft,
       "a malformed message"},
      {"a text message", {{Step::kBytes, kRight, 0, 0, ""}}, kRight, "a malformed message"},
      {"Create during a match", {{Step::kCreate, kRight, 0}}, kRight, "Create in a room"},
  };
  // The sides send without waiting for the clock (its own test is below).
  Limits limits;
  limits.lead = Millis(60'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(limits);
    h.start();
    for (const Step& s : c.steps) play(h, s);
    if (c.refused == 0) {
      EXPECT_FALSE(h.end_of(kLeft));
      EXPECT_FALSE(h.end_of(kRight));
      continue;
    }
    const ConnId other = c.refused == kLeft ? kRight : kLeft;
    ASSERT_TRUE(h.end_of(c.refused));
    ASSERT_TRUE(h.end_of(other));
    EXPECT_EQ(h.end_of(c.refused)->reason, Reason::kRefused);
    EXPECT_EQ(h.end_of(other)->reason, Reason::kOpponentRefused);
    EXPECT_NE(h.end_of(c.refused)->text.find(c.text), std::string::npos) << h.end_of(c.refused)->text;
    EXPECT_EQ(h.end_of(other)->text, h.end_of(c.refused)->text);
    EXPECT_TRUE(h.closed.count(kLeft) && h.closed.count(kRight));
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_NE(h.records[0].ending.find("refused"), std::string::npos);
  }
}

// Whatever the order in which the two sides send, a side never receives the
// other's input for a frame before it has sent its own for that frame, and
// receives all of it, unchanged and in order, once it has.
TEST(RelayOrder, NoSideSeesAFrameBeforeItCommittedItsOwn) {
  // The sides send without waiting for the clock, as far ahead as they like.
  Limits limits;
  limits.lead = Millis(60'000);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Harness h(limits);
    h.start();
    std::mt19937 random(seed);
    std::vector<std::uint16_t> sent[2];
    std::size_t digested[2] = {0, 0};
    for (int step = 0; step < 60; ++step) {
      const int s = static_cast<int>(random() % 2);
      const std::int64_t mine = static_cast<std::int64_t>(sent[s].size());
      const std::int64_t theirs = static_cast<std::int64_t>(sent[1 - s].size());
      const std::int64_t room = theirs + proto::kWindow - mine;
      if (room <= 0) continue;
      const int count = static_cast<int>(std::min<std::int64_t>(room, 1 + random() % proto::kMaxBatch));
      proto::Input m;
      m.first = static_cast<std::uint32_t>(mine + 1);
      m.count = static_cast<std::uint8_t>(count);
      for (int i = 0; i < count; ++i) {
        m.bits[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(random() & online::kInputBits);
        sent[s].push_back(m.bits[static_cast<std::size_t>(i)]);
      }
      h.message(s == 0 ? kLeft : kRight, m);
      // Digests, once a side has both inputs of the frame.
      for (int side = 0; side < 2; ++side) {
        const std::size_t known = std::min(sent[side].size(), h.peer_frames(side == 0 ? kLeft : kRight).size());
        while (digested[side] + 30 <= known) {
          digested[side] += 30;
          h.message(side == 0 ? kLeft : kRight, proto::Digest{static_cast<std::uint32_t>(digested[side]), 7});
        }
      }
      for (int side = 0; side < 2; ++side) {
        const std::vector<std::uint16_t> seen = h.peer_frames(side == 0 ? kLeft : kRight);
        ASSERT_LE(seen.size(), sent[side].size()) << "side " << side << " saw a frame it had not sent";
        const std::size_t both = std::min(sent[0].size(), sent[1].size());
        ASSERT_EQ(seen.size(), both);
        ASSERT_TRUE(std::equal(seen.begin(), seen.end(), sent[1 - side].begin()));
      }
    }
    EXPECT_FALSE(h.end_of(kLeft));
    EXPECT_FALSE(h.end_of(kRight));
  }
}

// ---- Digests and the end of a match ---------------------------------------------

TEST(RelayDigests, DigestsThatDifferEndTheMatchOnBothSides) {
  Harness h;
  h.start();
  for (const Step& s : both_play(60, false)) play(h, s);
  h.message(kLeft, proto::Digest{30, 111});
  h.message(kRight, proto::Digest{30, 111});
  h.message(kRight, proto::Digest{60, 222});
  EXPECT_FALSE(h.end_of(kLeft));
  h.message(kLeft, proto::Digest{60, 333});
  for (ConnId side : {kLeft, kRight}) {
    ASSERT_TRUE(h.end_of(side));
    EXPECT_EQ(h.end_of(side)->reason, Reason::kDesync);
    EXPECT_EQ(h.end_of(side)->frame, 60u);
  }
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].digests[0], (std::vector<std::uint64_t>{111, 333}));
  EXPECT_EQ(h.records[0].digests[1], (std::vector<std::uint64_t>{111, 222}));
}

TEST(RelayEnd, LeavingEndsTheMatchAfterItsFrameForTheOther) {
  Harness h;
  h.start();
  for (const Step& s : both_play(60)) play(h, s);
  h.input(kLeft, 61, 10, 5);
  h.input(kRight, 61, 4, 9);
  h.message(kRight, proto::Leave{64});
  ASSERT_TRUE(h.end_of(kLeft));
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kOpponentLeft);
  EXPECT_EQ(h.end_of(kLeft)->frame, 64u);
  EXPECT_EQ(h.peer_frames(kLeft).size(), 64u) << "everything up to the last frame reached the other side first";
  EXPECT_FALSE(h.end_of(kRight)) << "the side that left is only closed";
  EXPECT_TRUE(h.closed.count(kLeft) && h.closed.count(kRight));
  EXPECT_EQ(h.relay.rooms(), 0u);

  ASSERT_EQ(h.records.size(), 1u);
  const MatchRecord& r = h.records[0];
  EXPECT_EQ(r.frames, 64);
  EXPECT_EQ(r.seed, h.last<proto::Start>(kLeft)->seed);
  EXPECT_EQ(r.inputs[0].frames(), 70);
  EXPECT_EQ(r.inputs[1].frames(), 64);
  EXPECT_EQ(r.inputs[1].expand()[60], 9);
  EXPECT_EQ(r.digests[0].size(), 2u);
  EXPECT_EQ(r.ending, "the right side left after frame 64");
}

// A side that disconnects ends the match for the other after the frames
// both have. (A side that falls silent in a match falls behind the clock
// first; silence ends a match before its start.)
TEST(RelayEnd, ASideThatDisconnectsEndsTheMatchForTheOther) {
  Harness h;
  h.start();
  h.input(kLeft, 1, 20);
  h.input(kRight, 1, 12);
  h.relay.closed(kRight, h.now);
  ASSERT_TRUE(h.end_of(kLeft));
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kOpponentLost);
  EXPECT_EQ(h.end_of(kLeft)->frame, 12u);
  EXPECT_FALSE(h.end_of(kRight));
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_EQ(h.records[0].ending, "the right side disconnected");
}

TEST(RelayEnd, SilenceForFiveSecondsIsALostSide) {
  Harness h;
  const std::string code = h.create();
  h.rtt[kLeft] = Millis(10);
  h.join(kRight, code);  // never answers: the start never comes
  h.advance(Millis(4'900));
  EXPECT_FALSE(h.end_of(kLeft));
  h.advance(Millis(200));
  ASSERT_TRUE(h.end_of(kLeft));
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kOpponentLost);
  EXPECT_TRUE(h.closed.count(kRight));
}

TEST(RelayEnd, StoppingEndsEveryMatchAndConnection) {
  Harness h;
  h.start();
  h.input(kLeft, 1, 5);
  h.input(kRight, 1, 3);
  h.open(3);
  h.relay.stop(h.now);
  for (ConnId c : {kLeft, kRight, ConnId{3}}) {
    ASSERT_TRUE(h.end_of(c));
    EXPECT_EQ(h.end_of(c)->reason, Reason::kRelayStopping);
    EXPECT_TRUE(h.closed.count(c));
  }
  EXPECT_EQ(h.end_of(kLeft)->frame, 3u);
  EXPECT_EQ(h.records.size(), 1u);
  h.open(4);
  EXPECT_EQ(h.end_of(4)->reason, Reason::kRelayStopping);
}

TEST(RelayEnd, AMatchEndsAtTheRelaysLimit) {
  Limits limits;
  limits.max_frames = 40;
  Harness h(limits);
  h.start();
  h.input(kLeft, 1, 30);
  h.input(kRight, 1, 30);
  h.message(kLeft, proto::Digest{30, 1});
  h.message(kRight, proto::Digest{30, 1});
  h.input(kLeft, 31, 10);
  EXPECT_FALSE(h.end_of(kLeft));
  h.input(kRight, 31, 11);
  ASSERT_TRUE(h.end_of(kLeft));
  EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kExpired);
  EXPECT_EQ(h.end_of(kRight)->reason, Reason::kExpired);
}

// A flood of messages, even harmless ones, costs its sender the match: the
// relay's time is every match's.
// WebSocket pings and pongs count as messages do.
TEST(RelayEnd, AFloodOfMessagesIsRefused) {
  for (const bool control : {false, true}) {
    SCOPED_TRACE(control ? "WebSocket pings" : "Pongs");
    Harness h;
    h.start();
    const auto flood = [&h, control](int n) {
      for (int i = 0; i < n && !h.end_of(kRight); ++i) {
        if (control) {
          h.relay.control(kRight, 1, h.now);
        } else {
          h.message(kRight, proto::Pong{12345});
        }
      }
    };
    flood(400);
    h.advance(Millis(1'000));
    flood(240);
    EXPECT_FALSE(h.end_of(kRight));
    flood(200);
    ASSERT_TRUE(h.end_of(kRight));
    EXPECT_EQ(h.end_of(kRight)->reason, Reason::kRefused);
    EXPECT_EQ(h.end_of(kRight)->text, "more than 250 messages a second");
    EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kOpponentRefused);
  }
}

// ---- The match's clock ------------------------------------------------------------

// Sends both sides' frames on the clock until `until`, the right side's
// `late` behind it; `sent` counts the frames each side sent.
void play_in_time(Harness& h, Millis until, Millis late, std::uint32_t (&sent)[2]) {
  const Time end = h.started + until;
  while (h.now < end) {
    h.advance(Millis(4));
    for (int s = 0; s < 2; ++s) {
      const Time t = h.now - (s == 1 ? late : Millis(0));
      if (t < h.started || h.end_of(kLeft)) continue;
      // An honest side waits at the window's end.
      const auto due = std::min(static_cast<std::uint32_t>((t - h.started) / Millis(proto::kFrameMs) + 1),
                                sent[1 - s] + proto::kWindow);
      if (due > sent[s]) {
        h.input(s == 0 ? kLeft : kRight, sent[s] + 1, static_cast<int>(due - sent[s]));
        sent[s] = due;
      }
    }
  }
}

TEST(RelayClock, ASideBehindTheClockIsToldAndThenEnded) {
  struct Case {
    int rtt_ms;
    int late_ms;  // how far behind the clock the right side plays
    bool ended;
    int told_at_least;  // the lateness the last Status reports, past the allowance
    int told_at_most;
  };
  // The allowance here is half the round trip and two frames (32 ms),
  // the jitter being 0, at most 250 ms.
  const Case cases[] = {
      {20, 0, false, 0, 0},        {20, 40, false, 0, 0},  // within 10 + 32 ms
      {20, 300, false, 250, 262},                          // 300 - 42, a frame either way
      {600, 600, false, 340, 352},                         // 600 - 250: the allowance is capped
      {20, 1100, true, 0, 0},                              // 1100 - 42 > 1000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("round trip " + std::to_string(c.rtt_ms) + " late " + std::to_string(c.late_ms));
    Harness h;
    h.start(c.rtt_ms, c.rtt_ms);
    std::uint32_t sent[2] = {0, 0};
    play_in_time(h, Millis(1'600), Millis(c.late_ms), sent);
    if (c.ended) {
      ASSERT_TRUE(h.end_of(kRight));
      EXPECT_EQ(h.end_of(kRight)->reason, Reason::kTooSlow);
      EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kOpponentLost);
      continue;
    }
    ASSERT_FALSE(h.end_of(kRight));
    const proto::Status* status = h.last<proto::Status>(kRight);
    ASSERT_NE(status, nullptr);
    EXPECT_GE(status->late_ms, c.told_at_least);
    EXPECT_LE(status->late_ms, c.told_at_most);
    EXPECT_EQ(status->rtt_ms, c.rtt_ms);
    EXPECT_EQ(h.last<proto::Status>(kLeft)->late_ms, 0);
  }
}

// A side that sends nothing at all is as late as one that sends late.
TEST(RelayClock, ASideThatSendsNothingFallsBehind) {
  Harness h;
  h.start(20, 20);
  // The left side plays, and waits at the window's end.
  std::uint32_t sent[2] = {0, 0};
  play_in_time(h, Millis(10 + 32 + 1'000 - 30), Millis(60'000), sent);
  EXPECT_FALSE(h.end_of(kRight));
  play_in_time(h, Millis(10 + 32 + 1'000 + 30), Millis(60'000), sent);
  ASSERT_TRUE(h.end_of(kRight));
  EXPECT_EQ(h.end_of(kRight)->reason, Reason::kTooSlow);
}

// Frames that come well before the match's clock reads them are refused:
// two sides together cannot push an hour's match through in a minute.
TEST(RelayClock, ASideAheadOfTheClockIsRefused) {
  struct Case {
    const char* name;
    Millis lead;
    Millis wait;          // after the start, before any input
    std::uint32_t fine;   // both sides send frames 1 to this
    std::uint32_t ahead;  // then the left side sends the frames after, to this
    const char* text;
  };
  const Case cases[] = {
      // Frame 120 is due 1904 ms after the start, frame 150 2384 ms.
      {"the default lead, at the start", Limits{}.lead, Millis(0), 120, 150, "frame 150 came 23"},
      // Frame 80 is due 1264 ms after the start, 364 ms ahead; frame 100 684 ms.
      {"a lead of half a second, 900 ms in", Millis(500), Millis(900), 80, 100, "frame 100 came 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    limits.lead = c.lead;
    Harness h(limits);
    h.start();
    h.advance(c.wait);
    for (const Step& s : both_play(c.fine)) play(h, s);
    ASSERT_FALSE(h.end_of(kLeft));
    h.input(kLeft, c.fine + 1, static_cast<int>(c.ahead - c.fine));
    ASSERT_TRUE(h.end_of(kLeft));
    EXPECT_EQ(h.end_of(kLeft)->reason, Reason::kRefused);
    EXPECT_EQ(h.end_of(kRight)->reason, Reason::kOpponentRefused);
    EXPECT_EQ(h.end_of(kLeft)->text.rfind(c.text, 0), 0u) << h.end_of(kLeft)->text;
    EXPECT_NE(h.end_of(kLeft)->text.find(" ms before the match's clock reads it"), std::string::npos);
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].frames, c.fine);
  }
}

TEST(RoundTrip, MedianAndJitterOfTheRecentSamples) {
  RoundTrip rtt;
  EXPECT_EQ(rtt.median(), Clock::duration::zero());
  for (int ms : {10, 50, 30, 20, 40}) rtt.add(Millis(ms));
  EXPECT_EQ(rtt.median(), Millis(30));
  EXPECT_EQ(rtt.jitter(), Millis(12));  // (20 + 20 + 0 + 10 + 10) / 5
  // Only the last nine count.
  for (int i = 0; i < 9; ++i) rtt.add(Millis(100));
  EXPECT_EQ(rtt.median(), Millis(100));
  EXPECT_EQ(rtt.jitter(), Millis(0));
}

}  // namespace
}  // namespace relay::test
