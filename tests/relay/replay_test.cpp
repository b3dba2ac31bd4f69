// The relay's replay of a finished match, on the real game and its data: a
// two-player match played by a script as the two sides would play it, then
// replayed from the record the relay keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "game/kazanami.h"
#include "input/buttons.h"
#include "online/game_sim.h"
#include "online/input.h"
#include "relay/replay.h"
#include "script/script.h"

namespace relay::test {
namespace {

constexpr int kKeyM = 50;

// The game, started once for this process in the checkout's data folder,
// and its state after start-up, from which both the match below and the
// replay start.
struct Game {
  Game() {
    std::filesystem::current_path(std::string(KZ_SOURCE_DIR) + "/data");
    started = kz::start_game();
    if (!started) return;
    replay.emplace();
    start = online::GameSim::capture_start();
    std::copy(kz::g_pad_slot, kz::g_pad_slot + kz::kButtons, buttons.pad_slot);
    std::copy(kz::g_key_slot, kz::g_key_slot + kz::kButtons, buttons.key_slot);
  }
  ~Game() {
    if (!started) return;
    replay.reset();
    start = {};
    kz::end_game();
  }
  bool started = false;
  std::optional<MatchReplay> replay;
  online::GameSim::Start start;
  online::ButtonMap buttons{};
};

Game& game() {
  static Game g;
  return g;
}

class ScriptListener : public online::GameSim::Listener {
 public:
  explicit ScriptListener(script::ScriptPlayer& player) : player_(player) {}
  void happened(online::Frame frame, const online::GameSim::Event& event) override {
    if (event.kind == online::GameSim::Event::kScene) player_.scene_started(frame, event.name);
    if (event.kind == online::GameSim::Event::kSound) player_.sound_started(frame, event.name);
  }

 private:
  script::ScriptPlayer& player_;
};

// The record of a match whose merged input a script gives (Z the left
// side's strike, M the right side's, the menus' keys the left side's), as
// both sides would have sent it: each side's input and the game's digests.
MatchRecord play_script(const std::string& script, std::uint32_t seed, int frames) {
  std::string error;
  auto lines = script::parse_script(script, &error);
  EXPECT_TRUE(lines) << error;
  script::ScriptPlayer player(std::move(*lines));
  ScriptListener listener(player);
  online::GameSim::begin_match(game().start, seed);
  online::GameSim sim(game().buttons, 1, listener);
  MatchRecord record;
  record.room = "TESTXX";
  record.seed = seed;
  record.frames = frames;
  std::uint8_t keys[256] = {};
  int pad = 0;
  for (int f = 1; f <= frames; ++f) {
    player.begin_frame(f, keys, &pad);
    std::uint8_t left_keys[256];
    std::copy(keys, keys + 256, left_keys);
    left_keys[kKeyM] = 0;
    const std::uint16_t left = online::side_input(left_keys, pad, game().buttons);
    const std::uint16_t right = keys[kKeyM] != 0 ? online::kStrikeBit : 0;
    record.inputs[0].append(left);
    record.inputs[1].append(right);
    sim.advance(f, left, right, false, false);
    if (f % proto::kDigestEvery == 0) {
      sim.save(f);
      for (auto& d : record.digests) d.push_back(sim.digest(f));
    }
    sim.confirmed(f, left, right);
  }
  return record;
}

TEST(RelayReplay, AMatchPlayedAgainGivesItsRoundsResultAndDigests) {
  ASSERT_TRUE(game().started);
  // Two players, the first characters, first to two wins: the left side
  // wins the first round, the right side the second, the left side the
  // third and the match.
  const std::string script =
      "scene:title+1 Z tap\n+2 Right tap\n+2 Z tap\n+2 Z tap\n+2 Z tap\n+2 Z tap\n"
      "sound:SE_雷+5 Z tap\n"
      "sound:SE_雷+7 M tap\n"
      "sound:SE_雷+3 Z tap\n";
  MatchRecord record = play_script(script, 20261217, 2600);
  const std::atomic<bool> never_stop{false};
  const ReplayOutcome outcome = game().replay->play(record, never_stop);
  EXPECT_EQ(outcome.played, 2600);
  EXPECT_EQ(outcome.rounds, 3);
  EXPECT_EQ(outcome.wins_left, 2);
  EXPECT_EQ(outcome.wins_right, 1);
  EXPECT_EQ(outcome.checked[0], 2600 / 30);
  EXPECT_EQ(outcome.wrong[0], 0);
  EXPECT_EQ(outcome.wrong[1], 0);
  EXPECT_EQ(outcome.digests, record.digests[0]);
  record.seconds = 41.6;
  record.ending = "the left side left after frame 2600";
  EXPECT_EQ(match_line(record, &outcome),
            "match room=TESTXX seconds=41.6 frames=2600 rounds=3 result=2-1 replay=agreed digests=86+86 "
            "ending=\"the left side left after frame 2600\"");

  // A side whose game had parted from the others' is named, with the first
  // frame at which it did.
  record.digests[1][10] ^= 1;
  record.digests[1][20] ^= 1;
  const ReplayOutcome parted = game().replay->play(record, never_stop);
  EXPECT_EQ(parted.wrong[0], 0);
  EXPECT_EQ(parted.wrong[1], 330);
  EXPECT_NE(match_line(record, &parted).find(" replay=disagreed(right@330) "), std::string::npos);

  // Another seed is another game.
  record.seed += 1;
  const ReplayOutcome other = game().replay->play(record, never_stop);
  EXPECT_NE(other.wrong[0], 0);
}

}  // namespace
}  // namespace relay::test
