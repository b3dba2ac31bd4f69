#include "replay/online_run.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <numeric>

#include "kit/files.h"
#include "kit/net/websocket.h"
#include "kit/terminal.h"
#include "online/connection_transport.h"
#include "online/match.h"
#include "online/record.h"
#include "version.h"

namespace replay {
namespace {

// The relay reached through the native kits' WebSocket.
using SocketTransport = online::ConnectionTransport<kit::net::Connection>;

using online::Frame;

std::string percentile(std::vector<int> v, double p) {
  if (v.empty()) return "0";
  std::sort(v.begin(), v.end());
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the index is never negative, where adding 0.5 would go wrong.
  return std::to_string(v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)]);
}

std::string mean(const std::vector<int>& v) {
  if (v.empty()) return "0";
  const double m = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", m);
  return buf;
}

}  // namespace

int run_online(OnlineRun& run) {
  std::string error;
  std::optional<kit::net::Address> address = kit::net::parse_address(run.url, &error);
  if (!address) {
    std::cerr << "kazanami-replay: bad --online '" << kit::terminal::excerpt(run.url, 64) << "': " << error << "\n";
    return 2;
  }
  online::MatchSetup setup;
  setup.client.game = online::proto::game_identity(kz::kVersion);
  setup.client.last_frame = run.frames;
  if (run.room) {
    setup.client.room = online::proto::parse_code(*run.room);
    if (!setup.client.room) {
      std::cerr << "kazanami-replay: bad --room: a room code is six letters and digits\n";
      return 2;
    }
    // A proxy in front of several relays routes a room by its code.
    address->query = "room=" + online::proto::to_string(*setup.client.room);
  }
  setup.transport = [&address] { return std::make_unique<SocketTransport>(*address); };
  // The script plays this side: what it leaves down stays down.
  online::RawInput held;
  Frame last_sampled = 0;
  setup.player = [&](const online::ButtonMap& own) {
    online::PlayHooks hooks;
    hooks.local = [&run, &held, &last_sampled, own](Frame f) {
      last_sampled = f;
      run.player->begin_frame(f, held.keys.data(), &held.pad1);
      return online::side_input(held.keys.data(), held.pad1, own);
    };
    return hooks;
  };
  setup.room_known = [](const std::string& code, const std::string&, bool opened_here) {
    // A line of its own, before the match starts, for whoever invites.
    if (opened_here) std::cout << "room " << code << std::endl;
  };
  setup.trace = [&run](const std::string& line) { run.trace->line(line); };
  setup.shown = [&run, &last_sampled](Frame frame, const online::GameSim::Event& event) {
    // The script hears of an event when this screen shows it: at once in a
    // new frame, now for one that a correction brought into the past.
    const Frame seen = std::max(frame, last_sampled);
    if (event.kind == online::GameSim::Event::kScene) run.player->scene_started(seen, event.name);
    if (event.kind == online::GameSim::Event::kSound) run.player->sound_started(seen, event.name);
  };

  int code = 1;
  const bool started = online::play_match(setup, [&](const online::MatchOutcome& outcome) {
    const online::Client& client = outcome.client;
    const online::Ending& ending = outcome.ending;
    run.ending = ending.text;
    run.normal_end = ending.normal();
    const Frame last = outcome.last;
    run.trace->event(last, "exit", {{"code", "0"}, {"max_objects", std::to_string(outcome.max_objects)}});
    const online::Figures& f = client.figures();
    run.trace->event(last, "online",
                     {{"side", script::json_string(client.side() == 0 ? "left" : "right")},
                      {"seed", std::to_string(client.seed())},
                      {"room", script::json_string(online::room_of(client))},
                      {"ending", script::json_string(ending.text)},
                      {"frames_played", std::to_string(f.played)},
                      {"rollbacks", std::to_string(f.rollbacks)},
                      {"frames_replayed", std::to_string(f.replayed)},
                      {"most_replayed", std::to_string(f.most_replayed)},
                      {"correction_us_p50", percentile(f.correction_us, 0.5)},
                      {"correction_us_p99", percentile(f.correction_us, 0.99)},
                      {"slowed", std::to_string(f.slowed)},
                      {"froze", std::to_string(f.froze)},
                      {"strike_delay_frames_mean", mean(f.strike_delays)},
                      {"strike_delay_frames_max", percentile(f.strike_delays, 1.0)},
                      {"rtt_ms", std::to_string(client.status().rtt_ms)}});
    std::string unwritten;
    if (!run.record_path.empty() && !kit::files::write_whole_file(run.record_path, outcome.record, &unwritten)) {
      run.output_error = unwritten;
    }
    if (!outcome.desync_report.empty()) {
      const std::string name = "kazanami-desync-" + online::room_of(client) + ".txt";
      if (kit::files::write_whole_file(name, outcome.desync_report, &unwritten)) {
        run.ending += "; the seed and both sides' input are in " + name;
      } else {
        run.ending += "; " + unwritten;
      }
    }
    code = run.normal_end ? 0 : 1;
  });
  return started ? code : -1;
}

}  // namespace replay
