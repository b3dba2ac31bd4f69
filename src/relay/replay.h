// Every finished match played again on the game's headless kit, from its
// seed and both sides' input, to check the digests both sides sent, and one
// line in the log for it.
//
// The game keeps process-wide state, so it lives in one worker thread of
// its own, started once, and plays one match at a time; the network thread
// only hands matches over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/game_sim.h"
#include "relay/relay.h"

namespace relay {

// What playing a match again found.
struct ReplayOutcome {
  std::int64_t played = 0;         // frames played
  int rounds = 0;                  // duels begun (starts of the "main" scene)
  int wins_left = 0;               // the wins of the last match played to a result, or
  int wins_right = 0;              // of the one going on at the end
  int checked[2] = {0, 0};         // each side's digests compared with the game's
  std::int64_t wrong[2] = {0, 0};  // each side's first digest that differs, by its frame; 0 for none
  bool stopped = false;            // cut short because the relay stops
  // The game's own digests of frames digest_every, 2 x digest_every, ...
  std::vector<std::uint64_t> digests;
};

// Plays matches on the game as start-up left it. Make it, and use it, in the
// thread that started the game (kz::start_game()).
class MatchReplay {
 public:
  MatchReplay();
  ReplayOutcome play(const MatchRecord& record, const std::atomic<bool>& stop);

 private:
  online::GameSim::Start start_;
  online::ButtonMap buttons_{};
};

// The log's line for a match: "match room=... seconds=... ...".
// `replay` is what became of the replay when there is no outcome
// ("skipped(busy)").
std::string match_line(const MatchRecord& record, const ReplayOutcome* outcome, const std::string& replay = "");

class Replayer {
 public:
  // Matches waiting for the replay; more are logged without one.
  static constexpr std::size_t kMostWaiting = 64;

  explicit Replayer(std::function<void(const std::string& line)> log);
  ~Replayer();

  // Starts the game in the worker; false with *error when it cannot (the
  // data folder, the working directory, does not hold the game).
  bool start(std::string* error);
  void submit(MatchRecord record);
  // Ends the replay going on and logs those still waiting as not replayed.
  void stop();

 private:
  void run_with(MatchReplay& replay);
  std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<MatchRecord> waiting_;
  std::atomic<bool> stop_{false};
  bool started_ = false;
  std::thread thread_;
};

}  // namespace relay
