/*
 * Picks the player's text from the client's phase and, during play, from the game's global mode
 * and scene, so it must be asked again whenever these change.
 */
#include "online/notice.h"

#include "duel/duel_state.h"
#include "engine/loop.h"
#include "engine/scene.h"
#include "online/record.h"

namespace online {

std::string notice(const Client& c, const std::string& link) {
  using Phase = Client::Phase;
  const std::string code = room_of(c);
  switch (c.phase()) {
    case Phase::kConnecting:
      return "Connecting to the relay...";
    case Phase::kWaiting:
      return "Room " + code + "\nSend your friend the link\n" + link + "\nor the code " + code +
             ".\nWaiting for your opponent...";
    case Phase::kJoining:
      return "Joining room " + code + "...";
    case Phase::kPlaying:
    case Phase::kFinishing:
      // A one-player course chosen online is still the game: the left side
      // plays it, the right side watches.
      if (kz::g_game_mode != kz::kModeTwoPlayers && kz::g_scene != kz::kSceneTitle) {
        return c.side() == 0 ? "A course for one player: your opponent watches."
                             : "A course for one player: you watch.";
      }
      // Reached in a two-player game, and on the title scene whatever the mode.
      return "";
    case Phase::kOver:
      // The ending is tested before it is read, so a client without one gives no text.
      return c.ending() ? c.ending()->text : "";
  }
  // Every case above returns, so only a phase value that none of them names gets here.
  return "";
}

}  // namespace online
