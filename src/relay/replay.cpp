/*
 * Replays finished matches on one worker thread and writes a log line for each. submit() queues
 * records under a mutex, run_with() takes them one at a time, play() runs the game from the
 * recorded seed and inputs, and match_line() turns the result into text. start() has to succeed
 * before anything is queued, and stop() ends the replay going on, lets the worker log what still
 * waits, and joins it.
 */
#include "relay/replay.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include "duel/duel_state.h"
#include "engine/world.h"
#include "game/kazanami.h"
#include "input/buttons.h"

namespace relay {
namespace {

// Counts the duels begun; nothing else of the game's events matters here.
class RoundCounter : public online::GameSim::Listener {
 public:
  void happened(online::Frame, const online::GameSim::Event& event) override {
    if (event.kind == online::GameSim::Event::kScene && event.name == "main") ++rounds;
  }
  int rounds = 0;
};

}  // namespace

// The start and the button slots are captured once here and reused by each play(), so this has to
// be built before the first match changes the game's state.
MatchReplay::MatchReplay() : start_(online::GameSim::capture_start()) {
  std::copy(kz::g_pad_slot, kz::g_pad_slot + kz::kButtons, buttons_.pad_slot);
  std::copy(kz::g_key_slot, kz::g_key_slot + kz::kButtons, buttons_.key_slot);
}

ReplayOutcome MatchReplay::play(const MatchRecord& record, const std::atomic<bool>& stop) {
  ReplayOutcome out;
  online::GameSim::begin_match(start_, record.seed);
  RoundCounter counter;
  online::GameSim sim(buttons_, 1, counter);
  const std::vector<std::uint16_t> inputs[2] = {record.inputs[0].expand(), record.inputs[1].expand()};
  // Frames count from 1, so frame 1 reads v[0]. A side whose log ends before the match does is
  // played on with no buttons held.
  const auto input = [&inputs](int side, std::int64_t frame) -> std::uint16_t {
    const std::vector<std::uint16_t>& v = inputs[side];
    return frame <= static_cast<std::int64_t>(v.size()) ? v[static_cast<std::size_t>(frame - 1)] : 0;
  };
  for (std::int64_t f = 1; f <= record.frames && sim.running(); ++f) {
    // Looked at before each frame, so a stop waits for one frame at most, not for the rest of a
    // long match.
    if (stop.load(std::memory_order_relaxed)) {
      out.stopped = true;
      break;
    }
    const std::uint16_t left = input(0, f);
    const std::uint16_t right = input(1, f);
    sim.advance(f, left, right, false, false);
    out.played = f;
    if (f % proto::kDigestEvery == 0) {
      sim.save(f);
      const std::uint64_t digest = sim.digest(f);
      out.digests.push_back(digest);
      // Digest k belongs to frame (k + 1) * kDigestEvery: with one every 30 frames, frame 60 gives
      // k = 1. A side that sent fewer is simply not checked there.
      const std::size_t k = static_cast<std::size_t>(f / proto::kDigestEvery - 1);
      for (int s = 0; s < 2; ++s) {
        if (k >= record.digests[s].size()) continue;
        ++out.checked[s];
        if (record.digests[s][k] != digest && out.wrong[s] == 0) out.wrong[s] = f;
      }
    }
    sim.confirmed(f, left, right);
    // A score of 0-0 is not copied, so the last score with a win in it stays when the counters go
    // back to zero.
    if (kz::g_wins_left != 0 || kz::g_wins_right != 0) {
      out.wins_left = kz::g_wins_left;
      out.wins_right = kz::g_wins_right;
    }
  }
  out.rounds = counter.rounds;
  // The game ended before the match did: digests of frames it never
  // reached cannot have agreed. (Digests past the match's last frame, from
  // a side that had played further when the other left, are not its own.)
  if (!out.stopped && out.played < record.frames) {
    // The first digest frame after the last one played. With a digest every 30 frames and 70
    // played, next is 90: a side that sent 4 digests (up to 120) in a match of 100 frames is
    // marked wrong at 90, in a match of 80 it is not.
    const std::int64_t next = (out.played / proto::kDigestEvery + 1) * proto::kDigestEvery;
    for (int s = 0; s < 2; ++s) {
      const std::int64_t sent = static_cast<std::int64_t>(record.digests[s].size()) * proto::kDigestEvery;
      if (out.wrong[s] == 0 && next <= std::min(sent, record.frames)) out.wrong[s] = next;
    }
  }
  return out;
}

std::string match_line(const MatchRecord& record, const ReplayOutcome* outcome, const std::string& replay) {
  char head[160];
  std::snprintf(head, sizeof head, "match room=%s seconds=%.1f frames=%lld", record.room.c_str(), record.seconds,
                static_cast<long long>(record.frames));
  std::string line = head;
  if (outcome == nullptr) {
    line += " rounds=? result=? replay=" + replay;
  } else {
    line += " rounds=" + std::to_string(outcome->rounds) + " result=" + std::to_string(outcome->wins_left) + "-" +
            std::to_string(outcome->wins_right) + " replay=";
    if (outcome->stopped) {
      line += "stopped";
    } else if (outcome->wrong[0] == 0 && outcome->wrong[1] == 0) {
      line += "agreed";
    } else {
      line += "disagreed(";
      for (int s = 0; s < 2; ++s) {
        if (outcome->wrong[s] == 0) continue;
        // The comma goes in only after a first entry, as in disagreed(left@90,right@120).
        if (line.back() != '(') line += ',';
        line += (s == 0 ? "left@" : "right@") + std::to_string(outcome->wrong[s]);
      }
      line += ")";
    }
    line += " digests=" + std::to_string(outcome->checked[0]) + "+" + std::to_string(outcome->checked[1]);
  }
  return line + " ending=\"" + record.ending + "\"";
}

Replayer::Replayer(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

Replayer::~Replayer() { stop(); }

// Blocks until the worker has loaded the game or failed to; an empty string from the promise means
// success.
bool Replayer::start(std::string* error) {
  std::promise<std::string> ready;
  std::future<std::string> result = ready.get_future();
  thread_ = std::thread([this, &ready] {
    if (!kz::start_game()) {
      ready.set_value("the game's data could not be loaded");
      return;
    }
    {
      // The inner block destroys the MatchReplay before end_game() runs.
      MatchReplay replay;
      ready.set_value("");
      run_with(replay);
    }
    kz::end_game();
  });
  *error = result.get();
  if (!error->empty()) {
    // The worker has nothing more to do, but a std::thread destroyed while still joinable would
    // terminate the program.
    thread_.join();
    return false;
  }
  started_ = true;
  return true;
}

void Replayer::submit(MatchRecord record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ && !stop_ && waiting_.size() < kMostWaiting) {
      waiting_.push_back(std::move(record));
      wake_.notify_one();
      return;
    }
  }
  // Logged after the lock is released, on the caller's thread, while the worker logs through the
  // same log_.
  log_(match_line(record, nullptr, stop_ ? "skipped(stopping)" : "skipped(busy)"));
}

void Replayer::run_with(MatchReplay& replay) {
  for (;;) {
    MatchRecord record;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      // Stopping alone does not end the loop: the queue is emptied first, so each waiting match
      // still gets its line.
      if (waiting_.empty()) return;
      record = std::move(waiting_.front());
      waiting_.pop_front();
    }
    if (stop_) {
      log_(match_line(record, nullptr, "skipped(stopping)"));
      continue;
    }
    const ReplayOutcome outcome = replay.play(record, stop_);
    log_(match_line(record, &outcome));
  }
}

void Replayer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that the worker cannot test its condition, miss the notify and then
    // sleep for good.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace relay
