#include "desktop/online_match.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "game/kazanami.h"
#include "input/buttons.h"
#include "kit/files.h"
#include "kit/kit.h"
#include "kit/net/websocket.h"
#include "kit/paths.h"
#include "kit/sim.h"
#include "online/connection_transport.h"
#include "online/match.h"
#include "online/record.h"
#include "version.h"

namespace desktop {
namespace {

// The relay reached through the native kits' WebSocket.
using SocketTransport = online::ConnectionTransport<kit::net::Connection>;

// The page's own address on the relay, which is also its WebSocket's.
std::string link_for(const kit::net::Address& a, const std::string& code) {
  const bool v6 = a.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port) + "/?room=" + code;
}

}  // namespace

std::optional<OnlineRequest> parse_online(const char* url, const char* code, std::string* error) {
  if (url == nullptr) {
    *error = "--online needs the relay's address, ws://HOST:PORT/ or http://HOST:PORT/";
    return std::nullopt;
  }
  const std::optional<kit::net::Address> address = kit::net::parse_address(url, error);
  if (!address) return std::nullopt;
  OnlineRequest r;
  r.url = url;
  // A link carries its room in "room=CODE".
  const std::string& q = address->query;
  const size_t at = q.rfind("room=", 0) == 0 ? 0 : q.find("&room=");
  if (at != std::string::npos) {
    const size_t from = q.find('=', at) + 1;
    r.room = q.substr(from, q.find('&', from) - from);
  }
  if (code != nullptr) r.room = code;
  if (r.room) {
    // A code typed in lower case is the same room; the proxy in front of
    // several relays routes by the code as the relay writes it.
    const std::optional<online::proto::Code> parsed = online::proto::parse_code(*r.room);
    if (!parsed) {
      *error = "a room code is six letters and digits";
      return std::nullopt;
    }
    r.room = online::proto::to_string(*parsed);
  }
  return r;
}

int play_online(const OnlineRequest& request) {
  std::string error;
  kit::net::Address address = *kit::net::parse_address(request.url, &error);
  // A proxy in front of several relays sends a room's players to the relay
  // that holds it by the code in the address.
  address.query = request.room ? "room=" + *request.room : "";
  online::MatchSetup setup;
  setup.client.game = online::proto::game_identity(kz::kVersion);
  if (request.room) setup.client.room = online::proto::parse_code(*request.room);
  setup.transport = [&address] { return std::make_unique<SocketTransport>(address); };
  setup.player = online::device_hooks;
  setup.link = [&address](const std::string& code) { return link_for(address, code); };
  setup.room_known = [](const std::string& code, const std::string& link, bool opened_here) {
    if (!opened_here) return;
    std::printf("room %s\n%s\n", code.c_str(), link.c_str());
    std::fflush(stdout);
  };
  setup.each_tick = [](const online::Client& c, const std::string& notice) {
    std::string said = notice;
    if (c.phase() == online::Client::Phase::kOver && !said.empty()) said += "\nEscape closes the window.";
    kit::sim::set_notice(said);
  };

  int code = 0;
  const bool started = online::play_match(setup, [&code](const online::MatchOutcome& outcome) {
    const online::Ending& ending = outcome.ending;
    const std::string dir = kit::paths::user_state_dir();
    const bool have_dir = !dir.empty() && kit::paths::make_dirs(dir);
    std::string said = ending.text;
    std::string unwritten;
    if (outcome.began && have_dir) {
      // The last match's input, which replays it offline: for a report, or
      // to look at a round again.
      kit::files::write_whole_file(dir + "/last-online-match.txt", outcome.record, &unwritten,
                                   kit::files::Audience::kPrivate);
    }
    if (!outcome.desync_report.empty() && have_dir) {
      const std::string path = dir + "/desync-" + online::room_of(outcome.client) + ".txt";
      if (kit::files::write_whole_file(path, outcome.desync_report, &unwritten, kit::files::Audience::kPrivate)) {
        said += "\nReport: " + path;
      }
    }
    std::fprintf(stderr, "kazanami: %s\n", said.c_str());
    if (!outcome.began && ending.kind != online::Ending::Kind::kLeft) code = 1;

    // The reason stays on the screen until the player has read it.
    if (ending.kind != online::Ending::Kind::kLeft || !outcome.began) {
      kit::sim::set_notice(said + "\nEscape closes the window.");
      std::array<std::uint8_t, 256> k{};
      std::int32_t last = kit::clock_ms();
      while (kit::process_messages() == 0) {
        kit::read_keyboard(k.data());
        if (k[kz::kKeyEscape] != 0) break;
        kit::flip_screen();
        kit::sleep_ms(kz::frame_wait_ms(kit::clock_ms(), last));
        last = kit::clock_ms();
      }
    }
    kit::sim::set_notice("");
  });
  return started ? code : -1;
}

}  // namespace desktop
