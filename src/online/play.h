// The frame loop of an online match, the same for every front end: a tick a
// display frame on the kit's clock, the kit's messages, the client's tick,
// the frame shown. The front end brings its player's input and says what
// the client says (a room code, a notice).
#pragma once

#include <functional>

#include "online/client.h"

namespace online {

struct PlayHooks {
  // This side's input for a frame about to be played.
  Session::LocalInput local;
  // Asked once a tick: whether the player quits (Escape).
  std::function<bool()> quitting;
  // After each tick, to tell the player what changed.
  std::function<void(const Client& client)> after_tick;
};

// Plays the match until it is over, or the window is closed or the player
// quits (the client then leaves the match).
void play(Client& client, const PlayHooks& hooks);

}  // namespace online
