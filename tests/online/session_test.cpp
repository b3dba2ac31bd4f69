// The rollback session against a game that is a chain of hashes of its
// input, and a relay simulated tick by tick: whatever the delays, both sides
// end with the frames and digests that the true input gives, they go back
// exactly as far as a prediction was wrong, and they slow or wait only as
// the window says.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <vector>

#include "online/session.h"

namespace online {
namespace {

std::uint64_t next_state(std::uint64_t s, Frame f, std::uint16_t left, std::uint16_t right) {
  s ^= static_cast<std::uint64_t>(f) * 0x9E3779B97F4A7C15ULL;
  s = (s ^ left) * 0x100000001b3ULL;
  s = (s ^ (static_cast<std::uint64_t>(right) << 16)) * 0x100000001b3ULL;
  return s ^ (s >> 29);
}

class ChainGame : public Game {
 public:
  // Like the real game's, the saved states are a ring: the window's frames
  // and the one before them, no more.
  void save(Frame f) override {
    saved[f] = state;
    saved.erase(saved.begin(), saved.lower_bound(f - SessionConfig{}.window - 1));
  }
  void load(Frame f) override {
    ASSERT_TRUE(saved.count(f)) << "no state kept for frame " << f;
    state = saved[f];
    loaded_from.push_back(f);
  }
  void advance(Frame f, std::uint16_t left, std::uint16_t right, bool again, bool shown) override {
    state = next_state(state, f, left, right);
    if (again) ++replayed;
    if (shown) ++shown_frames;
  }
  void corrected(Frame first, Frame last) override { corrections.push_back({first, last}); }
  void confirmed(Frame f, std::uint16_t left, std::uint16_t right) override {
    final_inputs.push_back({left, right});
    final_states.push_back(saved.at(f));
    EXPECT_EQ(static_cast<Frame>(final_inputs.size()), f) << "frames become final in order";
  }
  std::uint64_t digest(Frame f) override { return saved.at(f); }
  bool may_slow() override { return slow_allowed; }

  std::uint64_t state = 1;
  std::map<Frame, std::uint64_t> saved;
  std::vector<Frame> loaded_from;
  std::vector<std::pair<Frame, Frame>> corrections;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> final_inputs;
  std::vector<std::uint64_t> final_states;
  long replayed = 0;
  long shown_frames = 0;
  bool slow_allowed = true;
};

// Both sides and the relay between them, one tick a display frame. A
// message takes `up` ticks from a side to the relay and `down` back; the
// relay forwards a side's frame f only once the other side's frame f came.
struct Match {
  struct Side {
    ChainGame game;
    std::unique_ptr<Session> session;
    std::vector<std::uint16_t> script;  // input by frame, from frame 1
    int up = 0, down = 0;
    std::deque<std::pair<int, proto::Input>> to_relay;  // arrival tick
    std::deque<std::pair<int, proto::Input>> from_relay;
    std::vector<std::uint16_t> at_relay;  // what the relay has of this side
    std::size_t forwarded = 0;            // of this side's frames, to the other
    std::vector<proto::Digest> digests;
    long froze = 0, slowed = 0;
  };

  Match(int up_left, int down_left, int up_right, int down_right, Frame frames, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int s = 0; s < 2; ++s) {
      Side& side = sides[s];
      side.up = s == 0 ? up_left : up_right;
      side.down = s == 0 ? down_left : down_right;
      SessionConfig c;
      c.side = s;
      side.session = std::make_unique<Session>(c, side.game);
      side.session->end_at(frames);
      // Input that changes every few frames, as presses do.
      std::uint16_t held = 0;
      for (Frame f = 0; f < frames; ++f) {
        if (rng() % 5 == 0) held = static_cast<std::uint16_t>(rng() & 0x1FF);
        side.script.push_back(held);
      }
    }
  }

  void tick(int t) {
    for (int s = 0; s < 2; ++s) {
      Side& side = sides[s];
      while (!side.from_relay.empty() && side.from_relay.front().first <= t) {
        const proto::Input& in = side.from_relay.front().second;
        ASSERT_TRUE(side.session->add_remote(in.first, in.bits.data(), in.count));
        side.from_relay.pop_front();
      }
      const Tick r = side.session->tick(t, [&side](Frame f) { return side.script[static_cast<size_t>(f - 1)]; });
      side.froze += r.froze;
      side.slowed += r.slowed;
      for (const proto::ClientMessage& m : side.session->take_outgoing()) {
        if (const auto* in = std::get_if<proto::Input>(&m)) side.to_relay.push_back({t + side.up, *in});
        if (const auto* d = std::get_if<proto::Digest>(&m)) side.digests.push_back(*d);
      }
    }
    for (int s = 0; s < 2; ++s) {
      Side& side = sides[s];
      while (!side.to_relay.empty() && side.to_relay.front().first <= t) {
        const proto::Input& in = side.to_relay.front().second;
        ASSERT_EQ(in.first, side.at_relay.size() + 1) << "frames reach the relay in order";
        side.at_relay.insert(side.at_relay.end(), in.bits.begin(), in.bits.begin() + in.count);
        side.to_relay.pop_front();
      }
    }
    for (int s = 0; s < 2; ++s) {
      Side& from = sides[s];
      Side& to = sides[1 - s];
      const std::size_t may = std::min(from.at_relay.size(), to.at_relay.size());
      while (from.forwarded < may) {
        proto::Input batch;
        batch.first = static_cast<std::uint32_t>(from.forwarded + 1);
        while (from.forwarded < may && batch.count < proto::kMaxBatch) {
          batch.bits[batch.count++] = from.at_relay[from.forwarded++];
        }
        to.from_relay.push_back({t + to.down, batch});
      }
    }
  }

  Side sides[2];
};

struct DelayCase {
  const char* what;
  int up_left, down_left, up_right, down_right;
};

class SessionDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(SessionDelays, BothSidesEndWithTheTrueGame) {
  const DelayCase& c = GetParam();
  constexpr Frame kFrames = 600;
  Match m(c.up_left, c.down_left, c.up_right, c.down_right, kFrames, 11);
  for (int t = 1; t < 2000 && (m.sides[0].session->confirmed() < kFrames || m.sides[1].session->confirmed() < kFrames);
       ++t) {
    m.tick(t);
    if (HasFatalFailure()) return;
  }
  // The game that the true input gives.
  std::vector<std::uint64_t> truth;
  std::uint64_t s = 1;
  for (Frame f = 1; f <= kFrames; ++f) {
    s = next_state(s, f, m.sides[0].script[static_cast<size_t>(f - 1)], m.sides[1].script[static_cast<size_t>(f - 1)]);
    truth.push_back(s);
  }
  for (int side = 0; side < 2; ++side) {
    const Match::Side& x = m.sides[side];
    ASSERT_EQ(x.session->confirmed(), kFrames) << "side " << side;
    EXPECT_EQ(x.game.final_states, truth) << "side " << side;
    ASSERT_EQ(x.digests.size(), static_cast<size_t>(kFrames / proto::kDigestEvery)) << "side " << side;
    for (const proto::Digest& d : x.digests) EXPECT_EQ(d.digest, truth[d.frame - 1]) << "frame " << d.frame;
    // Within the window nothing waits; input that changes means going back.
    EXPECT_EQ(x.froze, 0) << "side " << side;
    EXPECT_EQ(x.slowed, 0) << "side " << side;
    // The other side's input is at least one tick late, and it changes.
    EXPECT_GT(x.game.replayed, 0) << "side " << side;
    // Every correction goes back to a frame not yet final, and no further
    // than the window.
    for (const auto& [first, last] : x.game.corrections) EXPECT_LE(last - first + 1, proto::kWindow);
  }
}

INSTANTIATE_TEST_SUITE_P(Delays, SessionDelays,
                         ::testing::Values(DelayCase{"none", 0, 0, 0, 0}, DelayCase{"even", 3, 3, 3, 3},
                                           DelayCase{"one side far", 1, 1, 6, 6},
                                           DelayCase{"up and down differ", 1, 5, 4, 0},
                                           DelayCase{"a quarter second round trip", 8, 8, 8, 8}),
                         [](const ::testing::TestParamInfo<DelayCase>& i) {
                           std::string n = i.param.what;
                           for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

TEST(Session, APredictionThatHoldsIsNeverPlayedAgain) {
  ChainGame game;
  Session session(SessionConfig{}, game);
  const std::vector<std::uint16_t> remote(40, 0x10);
  const auto none = [](Frame) { return std::uint16_t{0}; };
  for (Frame t = 1; t <= 10; ++t) session.tick(t, none);
  // Frame 1 turns out held, not the prediction of nothing: frames 1 to 10
  // are played again, predicting it still held.
  ASSERT_TRUE(session.add_remote(1, remote.data(), 1));
  for (Frame t = 11; t <= 20; ++t) session.tick(t, none);
  // Frames 2 to 20 are as predicted: nothing more is played again.
  ASSERT_TRUE(session.add_remote(2, remote.data(), 19));
  session.tick(21, none);
  EXPECT_EQ(session.confirmed(), 20);
  ASSERT_EQ(game.corrections.size(), 1u);
  EXPECT_EQ(game.corrections[0], (std::pair<Frame, Frame>{1, 10}));
  EXPECT_EQ(game.replayed, 10);
}

TEST(Session, ABatchThatMakesTheWholeWindowFinalIsDigestedBeforeNewFrames) {
  ChainGame game;
  game.slow_allowed = false;
  SessionConfig c;
  Session session(c, game);
  const auto none = [](Frame) { return std::uint16_t{0}; };
  for (Frame t = 1; t <= 40; ++t) session.tick(t, none);
  ASSERT_EQ(session.frame(), c.window) << "waiting at the window";
  // The other side's whole window at once, with a new prediction for each;
  // then the clock lets this side run on.
  std::vector<std::uint16_t> remote(static_cast<size_t>(c.window), 0x3);
  ASSERT_TRUE(session.add_remote(1, remote.data(), c.window));
  session.tick(60, none);
  EXPECT_EQ(session.confirmed(), c.window);
  EXPECT_GT(session.frame(), c.window);
  std::vector<proto::Digest> digests;
  for (const proto::ClientMessage& m : session.take_outgoing()) {
    if (const auto* d = std::get_if<proto::Digest>(&m)) digests.push_back(*d);
  }
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0].frame, static_cast<std::uint32_t>(c.digest_every));
}

TEST(Session, TheOtherSidesInputMustComeInOrder) {
  ChainGame game;
  Session session(SessionConfig{}, game);
  const std::uint16_t bits[3] = {1, 2, 3};
  EXPECT_FALSE(session.add_remote(2, bits, 1)) << "a gap";
  EXPECT_TRUE(session.add_remote(1, bits, 3));
  EXPECT_FALSE(session.add_remote(3, bits, 1)) << "a repeat";
  EXPECT_FALSE(session.add_remote(4, bits, 0)) << "nothing";
  EXPECT_EQ(session.remote_known(), 3);
}

TEST(Session, WithoutTheOtherSideItSlowsWhereItMayThenWaitsAtTheWindow) {
  for (const bool may_slow : {true, false}) {
    ChainGame game;
    game.slow_allowed = may_slow;
    SessionConfig c;
    Session session(c, game);
    long slowed = 0, froze = 0;
    for (Frame t = 1; t <= 120; ++t) {
      const Tick r = session.tick(t, [](Frame) { return std::uint16_t{0}; });
      slowed += r.slowed;
      froze += r.froze;
      EXPECT_LE(r.played, 1) << "at most one new frame a tick on time";
      EXPECT_LE(session.frame(), c.window) << "never past the window";
    }
    EXPECT_EQ(session.frame(), c.window) << "may_slow " << may_slow;
    EXPECT_GT(froze, 0);
    if (may_slow) {
      // A frame or two at a time, past the slow window only.
      EXPECT_GT(slowed, 0);
    } else {
      EXPECT_EQ(slowed, 0) << "never while the game says no";
    }
  }
}

TEST(Session, FramesHeldBackAreMadeUpOnceTheOtherSideIsBack) {
  ChainGame game;
  Session session(SessionConfig{}, game);
  std::vector<std::uint16_t> remote(400, 0);
  Frame t = 1;
  for (; t <= 40; ++t) session.tick(t, [](Frame) { return std::uint16_t{0}; });
  ASSERT_GT(session.behind(), 0);
  for (; t <= 200; ++t) {
    const Frame known = session.remote_known();
    if (session.frame() > known) {
      ASSERT_TRUE(session.add_remote(known + 1, remote.data(), static_cast<int>(session.frame() - known)));
    }
    session.tick(t, [](Frame) { return std::uint16_t{0}; });
  }
  EXPECT_EQ(session.behind(), 0);
  EXPECT_EQ(session.frame(), 200) << "back on the match's clock";
}

TEST(Session, NothingIsPlayedPastTheLastFrame) {
  ChainGame game;
  Session session(SessionConfig{}, game);
  session.end_at(5);
  session.tick(50, [](Frame) { return std::uint16_t{0}; });
  EXPECT_EQ(session.frame(), 4) << "at most four frames a tick";
  session.tick(51, [](Frame) { return std::uint16_t{0}; });
  EXPECT_EQ(session.frame(), 5);
  session.tick(52, [](Frame) { return std::uint16_t{0}; });
  EXPECT_EQ(session.frame(), 5);
}

}  // namespace
}  // namespace online
