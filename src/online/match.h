// One online match as every program plays it: the desktop game, the replay
// runner and the page. The match starts the game on the program's kit,
// connects through the transport the program chose, plays this side with
// the input the program gives it, keeps the record of the final frames and
// tells the program what to show; the program says where each thing goes
// (a window's notice, standard output, the page, a trace file) and what it
// keeps at the end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "online/client.h"
#include "online/game_sim.h"
#include "online/input.h"

namespace online {

// This side's player during a match.
struct PlayHooks {
  // This side's input for a frame about to be played.
  Session::LocalInput local;
  // Asked once a tick: whether the player quits (Escape).
  std::function<bool()> quitting;
  // After a tick before the match began: what the player did while waiting
  // is not the match's.
  std::function<void()> waiting;
};

// The player at this machine's keyboard and first pad, whose own button map
// is `own`: the devices are read once a tick, and the frames of the tick
// share what they said since the last frame (a tap in a tick that made no
// frame counts in the next); Escape quits.
PlayHooks device_hooks(const ButtonMap& own);

// What a program brings to a match. Every hook but `transport` and `player`
// may be left empty.
struct MatchSetup {
  ClientConfig client;
  // The connection to the relay, made once the game has started.
  std::function<std::unique_ptr<Transport>()> transport;
  // This side's player, given the player's own button map (their button
  // file's); the game itself plays with the default map on both machines.
  std::function<PlayHooks(const ButtonMap& own)> player;
  // The address a friend opens to join the room `code`.
  std::function<std::string(const std::string& code)> link;
  // Once, when the room's code is first known: `opened_here` when this side
  // asked for the room (and so invites), not when it joined one.
  std::function<void(const std::string& code, const std::string& link, bool opened_here)> room_known;
  // After every tick, with what the player is to be told now (online/notice.h).
  std::function<void(const Client& client, const std::string& notice)> each_tick;
  // The trace lines of every frame that became final, in order.
  std::function<void(const std::string& line)> trace;
  // An event this screen shows for the first time, in `frame`.
  std::function<void(Frame frame, const GameSim::Event& event)> shown;
};

// How a match went, for the program to say and keep.
struct MatchOutcome {
  const Client& client;
  const Ending& ending;
  bool began = false;           // the relay started the match
  Frame last = 0;               // the match's last frame, the same on both sides
  std::string record;           // the final frames' merged input as a replay script
  std::string desync_report;    // the seed and both sides' input when the two games parted
  std::size_t max_objects = 0;  // the longest the object list was at the start of a final frame
};

// Plays one match to its end on the kit the program links: starts the game,
// plays until the match is over, the window closes or the player quits, and
// tells `finish` how it went while the game still runs (the window still
// shows the last frame) before ending it. False when the kit could not
// start.
bool play_match(const MatchSetup& setup, const std::function<void(const MatchOutcome& outcome)>& finish);

}  // namespace online
