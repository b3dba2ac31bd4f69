#include "replay/online_run.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <numeric>

#include "version.h"
#include "engine/loop.h"
#include "engine/obj.h"
#include "kit/kit.h"
#include "kit/net/websocket.h"
#include "online/client.h"
#include "online/connection_transport.h"
#include "online/play.h"
#include "online/record.h"
#include "kit/files.h"

namespace replay {
namespace {

// The relay reached through the native kits' WebSocket.
using SocketTransport = online::ConnectionTransport<kit::net::Connection>;

using online::Frame;

class Listener : public online::GameSim::Listener {
 public:
  Listener(OnlineRun& run, online::InputRecord& record) : run_(run), record_(record) {}

  void happened(Frame frame, const online::GameSim::Event& event) override {
    if (client != nullptr) client->happened(frame, event);
    // The script hears of an event when this screen shows it: at once in a
    // new frame, now for one that a correction brought into the past.
    const Frame seen = std::max(frame, last_sampled);
    if (event.kind == online::GameSim::Event::kScene) run_.player->scene_started(seen, event.name);
    if (event.kind == online::GameSim::Event::kSound) run_.player->sound_started(seen, event.name);
  }

  void final_frame(Frame frame, const online::RawInput& input, const std::vector<std::string>& lines,
                   std::size_t objects) override {
    for (const std::string& l : lines) run_.trace->line(l);
    record_.frame(frame, input);
    max_objects = std::max(max_objects, objects);
    last_final = frame;
  }

  online::Client* client = nullptr;
  Frame last_sampled = 0;
  Frame last_final = 0;
  std::size_t max_objects = 0;

 private:
  OnlineRun& run_;
  online::InputRecord& record_;
};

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
    std::cerr << "kazanami-replay: bad --online '" << run.url.substr(0, 64) << "': " << error << "\n";
    return 2;
  }
  online::ClientConfig config;
  config.game = online::proto::game_identity(kz::kVersion);
  config.last_frame = run.frames;
  if (run.room) {
    config.room = online::proto::parse_code(*run.room);
    if (!config.room) {
      std::cerr << "kazanami-replay: bad --room: a room code is six letters and digits\n";
      return 2;
    }
    // A proxy in front of several relays routes a room by its code.
    address->query = "room=" + online::proto::to_string(*config.room);
  }
  if (!kz::start_game()) return -1;
  int code = 1;
  {
    online::InputRecord record;
    Listener listener(run, record);
    const online::ButtonMap buttons = online::GameSim::own_buttons_then_defaults();
    online::GameSim sim(online::GameSim::game_buttons(), online::proto::kWindow, listener);
    const online::GameSim::Start start = online::GameSim::capture_start();
    SocketTransport transport(*address);
    online::Client client(transport, sim, start, config);
    listener.client = &client;

    // The script plays this side: what it leaves down stays down.
    online::RawInput held;
    const auto local = [&](Frame f) {
      listener.last_sampled = f;
      run.player->begin_frame(f, held.keys.data(), &held.pad1);
      return online::side_input(held.keys.data(), held.pad1, buttons);
    };
    bool room_told = false;
    online::PlayHooks hooks;
    hooks.local = local;
    hooks.after_tick = [&](const online::Client& c) {
      if (!room_told && c.room() && !run.room) {
        // A line of its own, before the match starts, for whoever invites.
        std::cout << "room " << online::proto::to_string(*c.room()) << std::endl;
        room_told = true;
      }
    };
    online::play(client, hooks);

    const online::Ending& ending = *client.ending();
    run.ending = ending.text;
    run.normal_end = ending.normal();
    const Frame last = online::match_end(client, listener.last_final);
    run.trace->event(last, "exit", {{"code", "0"}, {"max_objects", std::to_string(listener.max_objects)}});
    const online::Figures& f = client.figures();
    std::vector<int> replayed_per_rollback;
    run.trace->event(
        last, "online",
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
    if (!run.record_path.empty() && !kit::files::write_whole_file(run.record_path, online::match_script(record, client, last), &error)) {
      run.output_error = error;
    }
    if (ending.kind == online::Ending::Kind::kRelay && ending.reason == online::proto::Reason::kDesync) {
      const std::string name = "kazanami-desync-" + online::room_of(client) + ".txt";
      if (kit::files::write_whole_file(name, online::desync_report(client), &error)) {
        run.ending += "; the seed and both sides' input are in " + name;
      } else {
        run.ending += "; " + error;
      }
    }
    code = run.normal_end ? 0 : 1;
  }
  kz::end_game();
  return code;
}

}  // namespace replay
