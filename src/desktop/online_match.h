// kazanami --online: an online match in the game's window. The window shows
// the room's code and what the match is waiting for over the game's frame,
// as it shows "Paused"; the code and the link also go to standard output.
#pragma once

#include <optional>
#include <string>

namespace desktop {

struct OnlineRequest {
  std::string url;                  // the relay: ws://HOST:PORT/ or http://HOST:PORT/
  std::optional<std::string> room;  // the room to join; a new one without
};

// The request in the arguments after --online: "URL", "URL CODE", or a link
// "http://HOST:PORT/?room=CODE". Nothing, with *error saying why, when they
// are not one of those.
std::optional<OnlineRequest> parse_online(const char* url, const char* code, std::string* error);

// Plays the match to its end; the program's exit code: 0 after a match
// played to an end (whatever the reason, once it started), 1 when the
// relay could not be reached or refused the match before it started.
int play_online(const OnlineRequest& request);

}  // namespace desktop
