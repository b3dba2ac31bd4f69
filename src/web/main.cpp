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
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/kazanami.h"
#include "kit/sim.h"
#include "kit/terminal.h"
#include "kit/web/web.h"
#include "kit/web/web_socket.h"
#include "online/connection_transport.h"
#include "online/match.h"
#include "script/events.h"
#include "script/options.h"
#include "script/run.h"
#include "script/script.h"
#include "script/trace.h"
#include "version.h"

namespace {

// The relay reached through the browser's WebSocket.
using WebTransport = online::ConnectionTransport<kit::web::Connection>;

script::Trace g_trace;
std::optional<script::ScriptPlayer> g_player;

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
  online::MatchSetup setup;
  setup.client.game = online::proto::game_identity(kz::kVersion);
  std::string url = request.url;
  if (request.room) {
    setup.client.room = online::proto::parse_code(*request.room);
    if (!setup.client.room)
      return refuse("a room code is six letters and digits, not " + kit::terminal::excerpt(*request.room, 16));
    // A proxy in front of several relays sends a room's players to the
    // relay that holds it by the code in the address.
    url += "?room=" + online::proto::to_string(*setup.client.room);
  }
  setup.transport = [&url] { return std::make_unique<WebTransport>(url); };
  setup.player = online::device_hooks;
  setup.link = [&request](const std::string& code) { return request.link + "?room=" + code; };
  setup.room_known = [](const std::string& code, const std::string&, bool opened_here) {
    // A line of its own, as the other programs print it.
    if (opened_here) kit::web::console_line("room " + code);
    kit::web::tell_page("room", code);
  };
  std::string status;
  setup.each_tick = [&status](const online::Client& c, const std::string& notice) {
    const std::string now = std::to_string(c.status().rtt_ms) + " " + std::to_string(c.status().opponent_rtt_ms);
    if (c.session() != nullptr && now != status) {
      status = now;
      kit::web::tell_page("status", status);
    }
    kit::sim::set_notice(notice);
  };
  setup.trace = [](const std::string& line) { kit::web::console_line(line); };

  int code = 0;
  const bool started = online::play_match(setup, [&code](const online::MatchOutcome& outcome) {
    if (outcome.began) {
      script::trace_exit(g_trace, outcome.last, 0, outcome.max_objects);
      kit::web::tell_page("record", outcome.record);
    }
    std::string said = outcome.ending.text;
    if (!outcome.desync_report.empty()) {
      // The page has no folder to keep the report in: it goes to the console.
      kit::web::console_line(outcome.desync_report);
      said += "\nThe seed and both sides' input are on the browser's console.";
    }
    std::fprintf(stderr, "kazanami: %s\n", said.c_str());
    if (!outcome.began && outcome.ending.kind != online::Ending::Kind::kLeft) code = 1;
    kit::web::tell_page("ended", said);
    kit::sim::set_notice("");
  });
  return started ? code : -1;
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
      std::string error;
      const long long last = config.frame_limit >= 0 ? config.frame_limit : INT64_MAX;
      auto read = script::read_script(input_path, last, "replay script", &error);
      if (!read) return refuse(error);
      lines = std::move(*read);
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
  script::ScriptedRun scripted(g_trace, g_player ? &*g_player : nullptr);
  scripted.trace_prints();
  scripted.play_game();

  const int code = kz::game_main();

  long long last = kit::scripted::frame();
  if (config.frame_limit >= 0 && last > config.frame_limit) last = config.frame_limit;
  script::trace_exit(g_trace, last, code, scripted.max_objects());
  kit::web::finished(code);
  return code;
}
