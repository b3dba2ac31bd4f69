#include "replay/rollback_run.h"

#include <algorithm>
#include <deque>
#include <map>

#include "engine/buttons.h"
#include "game/kazanami.h"
#include "kit/kit.h"
#include "online/game_sim.h"

namespace replay {
namespace {

class Listener : public online::GameSim::Listener {
 public:
  explicit Listener(RollbackRun& run) : run_(run) {}

  void happened(online::Frame frame, const online::GameSim::Event& event) override {
    if (replaying) {
      // A frame played again did something it had not done the first time.
      note(frame, "played again, it also gave " + event.line);
      return;
    }
    if (event.kind == online::GameSim::Event::kScene) run_.player->scene_started(frame, event.name);
    if (event.kind == online::GameSim::Event::kSound) run_.player->sound_started(frame, event.name);
  }

  void final_frame(online::Frame, const online::RawInput&, const std::vector<std::string>& lines,
                   std::size_t objects) override {
    for (const std::string& line : lines) run_.trace->line(line);
    run_.max_objects = std::max(run_.max_objects, objects);
  }

  void note(online::Frame frame, const std::string& what) {
    if (run_.mismatch.empty()) run_.mismatch = "frame " + std::to_string(frame) + " " + what;
  }

  bool replaying = false;

 private:
  RollbackRun& run_;
};

}  // namespace

int run_with_rollback(RollbackRun& run) {
  if (!kz::start_game()) return -1;
  int code = 0;
  {
    Listener listener(run);
    online::GameSim sim(online::GameSim::game_buttons(), run.rollback, listener);
    sim.save(0);
    std::deque<online::RawInput> inputs;  // the input of the frames not yet final
    std::map<online::Frame, std::uint64_t> first_digest;
    // The script and the random player change keys as they go: what they
    // leave down stays down, as in the headless kit's own input.
    online::RawInput held;
    online::Frame final_upto = 0;
    online::Frame last_played = 0;
    for (online::Frame f = 1; kit::process_messages() == 0; ++f) {
      if (run.frame_started) run.frame_started(f);
      run.player->begin_frame(f, held.keys.data(), &held.pad1);
      if (run.monkey != nullptr) run.monkey->begin_frame(f, held.keys.data(), &held.pad1);
      inputs.push_back(held);

      sim.advance_raw(f, held, false, false);
      sim.save(f);
      last_played = f;
      first_digest[f] = sim.digest(f);

      // Back and forward again: the last `rollback` frames, with the same
      // input, the last one shown.
      const online::Frame from = std::max<online::Frame>(final_upto + 1, f - run.rollback + 1);
      sim.load(from - 1);
      listener.replaying = true;
      for (online::Frame g = from; g <= f; ++g) {
        sim.advance_raw(g, inputs[static_cast<std::size_t>(g - final_upto - 1)], true, g == f);
        sim.save(g);
        if (sim.digest(g) != first_digest[g]) listener.note(g, "came out otherwise when played again");
      }
      listener.replaying = false;
      sim.corrected(from, f);
      // The oldest frame just played again will not be played again.
      if (from > final_upto && f - from + 1 == run.rollback) {
        sim.confirmed_raw(from);
        first_digest.erase(from);
        inputs.pop_front();
        final_upto = from;
      }
      const bool stop = !sim.running() || kz::g_key_counters[kz::kKeyEscape] != 0;
      if (stop) break;
      kit::flip_screen();
    }
    // The run is over: what it played is final.
    for (online::Frame g = final_upto + 1; g <= last_played; ++g) sim.confirmed_raw(g);
  }
  kz::end_game();
  return code;
}

}  // namespace replay
