// The game in a browser page, on the web kit. Without options it is the game
// to play. With the replay options, which the page takes from its address,
// it runs like kazanami-replay: an input script, a seed or a fixed random
// value, a frame limit and a virtual clock, as fast as the browser allows.
// Either way every event of the trace goes to the console as the runner's
// own line, so a test reads what the game did.
//
// With --online WS-URL --link PAGE-URL [--room CODE] it plays an online
// match through the relay at WS-URL instead, as the desktop game's --online
// does: the page passes its own relay and address. The trace is then that
// of the match's final frames, which the offline replay of the recorded
// input gives line for line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "version.h"
#include "game/kazanami.h"
#include "engine/obj.h"
#include "kit/sim.h"
#include "kit/web/web.h"
#include "kit/web/web_socket.h"
#include "online/client.h"
#include "online/connection_transport.h"
#include "online/notice.h"
#include "online/play.h"
#include "online/record.h"
#include "script/events.h"
#include "kit/files.h"
#include "script/options.h"
#include "script/script.h"
#include "script/trace.h"

namespace {

// The relay reached through the browser's WebSocket.
using WebTransport = online::ConnectionTransport<kit::web::Connection>;

script::Trace g_trace;
std::optional<script::ScriptPlayer> g_player;
size_t g_max_objects = 0;

script::ScriptPlayer* player() { return g_player ? &*g_player : nullptr; }

void scene_started() { script::trace_scene(g_trace, player(), kit::web::frame()); }

// The message goes to the console as an error, and the page learns that the
// run ended and why.
int refuse(const std::string& message) {
  std::fprintf(stderr, "kazanami: %s\n", message.c_str());
  kit::web::finished(2, message);
  return 2;
}

struct OnlineRequest {
  std::string url;                  // the relay's WebSocket
  std::string link;                 // the page's own address, without a query
  std::optional<std::string> room;  // the room to join; a new one without
};

// One online match, to its end. The page hears of the room, the round
// trips and the ending, and gets the merged input as a replay script.
int play_online(const OnlineRequest& request) {
  online::ClientConfig config;
  config.game = online::proto::game_identity(kz::kVersion);
  std::string url = request.url;
  if (request.room) {
    config.room = online::proto::parse_code(*request.room);
    if (!config.room) return refuse("a room code is six letters and digits, not " + request.room->substr(0, 16));
    // A proxy in front of several relays sends a room's players to the
    // relay that holds it by the code in the address.
    url += "?room=" + online::proto::to_string(*config.room);
  }
  if (!kz::start_game()) return -1;
  // The match's clock runs on while the page is away.
  kit::sim::set_pause_when_away(false);
  int code = 0;
  {
    online::RecordingListener listener;
    listener.trace = [](const std::string& line) { kit::web::console_line(line); };
    const online::ButtonMap own = online::GameSim::own_buttons_then_defaults();
    online::GameSim sim(online::GameSim::game_buttons(), online::proto::kWindow, listener);
    const online::GameSim::Start start = online::GameSim::capture_start();
    WebTransport transport(url);
    online::Client client(transport, sim, start, config);
    listener.client = &client;

    bool told = false;
    std::string status;
    online::PlayHooks hooks = online::device_hooks(own);
    hooks.after_tick = [&](const online::Client& c) {
      const std::string room = online::room_of(c);
      if (!told && c.room()) {
        // A line of its own, as the other programs print it.
        if (!request.room) kit::web::console_line("room " + room);
        kit::web::tell_page("room", room);
        told = true;
      }
      const std::string now = std::to_string(c.status().rtt_ms) + " " + std::to_string(c.status().opponent_rtt_ms);
      if (c.session() != nullptr && now != status) {
        status = now;
        kit::web::tell_page("status", status);
      }
      kit::sim::set_notice(online::notice(c, request.link + "?room=" + room));
    };
    online::play(client, hooks);

    const online::Ending& ending = *client.ending();
    if (client.session() != nullptr) {
      const online::Frame last = online::match_end(client, listener.last_final);
      script::trace_exit(g_trace, last, 0, listener.max_objects);
      kit::web::tell_page("record", online::match_script(listener.record, client, last));
    }
    std::string said = ending.text;
    if (ending.kind == online::Ending::Kind::kRelay && ending.reason == online::proto::Reason::kDesync) {
      // The page has no folder to keep the report in: it goes to the console.
      kit::web::console_line(online::desync_report(client));
      said += "\nThe seed and both sides' input are on the browser's console.";
    }
    std::fprintf(stderr, "kazanami: %s\n", said.c_str());
    if (client.session() == nullptr && ending.kind != online::Ending::Kind::kLeft) code = 1;
    kit::web::tell_page("ended", said);
    kit::sim::set_notice("");
  }
  kz::end_game();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  kit::web::Config config;
  std::string input_path;
  std::optional<OnlineRequest> online;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return refuse("missing value after " + arg);
    ++i;
    if (arg == "--online" || arg == "--link" || arg == "--room") {
      if (!online) online.emplace();
      (arg == "--online" ? online->url : arg == "--link" ? online->link : online->room.emplace()) = value;
      continue;
    }
    config.replay = true;
    if (std::string error; script::parse_run_option(arg, value, &config, &error)) {
      if (!error.empty()) return refuse(error);
    } else if (arg == "--input") {
      input_path = value;
    } else {
      return refuse("unknown option " + arg);
    }
  }

  if (config.replay) {
    std::vector<script::ScriptLine> lines;
    if (!input_path.empty()) {
      std::string text;
      std::string error;
      if (!kit::files::read_input(input_path, script::kMostScriptBytes, &text, &error)) return refuse(error);
      auto parsed = script::parse_script(text, &error);
      if (!parsed) return refuse("replay script: " + error);
      lines = std::move(*parsed);
      error = script::check_lines_fit(lines, config.frame_limit >= 0 ? config.frame_limit : INT64_MAX);
      if (!error.empty()) return refuse("replay script: " + error);
    }
    g_player.emplace(std::move(lines));
  }
  g_trace.open([](const std::string& line) { kit::web::console_line(line); });
  if (online) {
    if (config.replay) return refuse("an online match takes no replay options");
    if (online->url.empty()) return refuse("--room needs --online");
    const int code = play_online(*online);
    kit::web::finished(code);
    return code;
  }

  kit::web::configure(config);
  kit::web::on_frame([](long long frame) {
    if (g_player) g_player->begin_frame(frame, kit::web::keys(), &kit::web::pad_mask());
    g_max_objects = std::max(g_max_objects, kz::g_objects.size());
  });
  kit::web::on_sound([](const char* event, const std::string& path, bool loop) {
    script::trace_sound(g_trace, player(), kit::web::frame(), event, path, loop);
  });
  kit::web::on_print([](const char* text) { script::trace_print(g_trace, kit::web::frame(), text); });
  kz::g_on_scene_start = scene_started;

  const int code = kz::game_main();

  long long last = kit::web::frame();
  if (config.frame_limit >= 0 && last > config.frame_limit) last = config.frame_limit;
  script::trace_exit(g_trace, last, code, g_max_objects);
  kit::web::finished(code);
  return code;
}
