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
  // After a tick before the match began: what the player did while waiting
  // is not the match's.
  std::function<void()> waiting;
};

// The hooks of the player at this machine's keyboard and first pad, whose
// own button map is `own`: the devices are read once a tick, and the frames
// of the tick share what they said since the last frame (a tap in a tick
// that made no frame counts in the next); Escape quits.
PlayHooks device_hooks(const ButtonMap& own);

// Plays the match until it is over, or the window is closed or the player
// quits (the client then leaves the match).
void play(Client& client, const PlayHooks& hooks);

}  // namespace online
