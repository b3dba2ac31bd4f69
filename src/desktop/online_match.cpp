#include "desktop/online_match.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "version.h"
#include "game/kazanami.h"
#include "input/buttons.h"
#include "kit/files.h"
#include "kit/kit.h"
#include "kit/net/websocket.h"
#include "kit/paths.h"
#include "kit/sim.h"
#include "online/client.h"
#include "online/connection_transport.h"
#include "online/notice.h"
#include "online/play.h"
#include "online/record.h"

namespace app {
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
  online::ClientConfig config;
  config.game = online::proto::game_identity(kz::kVersion);
  if (request.room) config.room = online::proto::parse_code(*request.room);

  if (!kz::start_game()) return -1;
  // The match's clock runs on while the window is away.
  kit::sim::set_pause_when_away(false);
  int code = 0;
  {
    online::RecordingListener listener;
    const online::ButtonMap own = online::GameSim::own_buttons_then_defaults();
    online::GameSim sim(online::GameSim::game_buttons(), online::proto::kWindow, listener);
    const online::GameSim::Start start = online::GameSim::capture_start();
    SocketTransport transport(address);
    online::Client client(transport, sim, start, config);
    listener.client = &client;

    bool told = false;
    online::PlayHooks hooks = online::device_hooks(own);
    hooks.after_tick = [&](const online::Client& c) {
      const std::string link = c.room() ? link_for(address, online::room_of(c)) : "";
      if (!told && c.room() && !request.room) {
        std::printf("room %s\n%s\n", online::room_of(c).c_str(), link.c_str());
        std::fflush(stdout);
        told = true;
      }
      std::string said = online::notice(c, link);
      if (c.phase() == online::Client::Phase::kOver && !said.empty()) said += "\nEscape closes the window.";
      kit::sim::set_notice(said);
    };
    online::play(client, hooks);

    const online::Ending& ending = *client.ending();
    const std::string dir = kit::paths::user_state_dir();
    const bool have_dir = !dir.empty() && kit::paths::make_dirs(dir);
    std::string said = ending.text;
    if (client.session() != nullptr && have_dir) {
      // The last match's input, which replays it offline: for a report, or
      // to look at a round again.
      const online::Frame last = online::match_end(client, listener.last_final);
      kit::files::write_whole_file(dir + "/last-online-match.txt", online::match_script(listener.record, client, last),
                                   &error, kit::files::Audience::kPrivate);
    }
    if (ending.kind == online::Ending::Kind::kRelay && ending.reason == online::proto::Reason::kDesync && have_dir) {
      const std::string path = dir + "/desync-" + online::room_of(client) + ".txt";
      if (kit::files::write_whole_file(path, online::desync_report(client), &error, kit::files::Audience::kPrivate)) {
        said += "\nReport: " + path;
      }
    }
    std::fprintf(stderr, "kazanami: %s\n", said.c_str());
    if (client.session() == nullptr && ending.kind != online::Ending::Kind::kLeft) code = 1;

    // The reason stays on the screen until the player has read it.
    if (ending.kind != online::Ending::Kind::kLeft || client.session() == nullptr) {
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
  }
  kz::end_game();
  return code;
}

}  // namespace app
