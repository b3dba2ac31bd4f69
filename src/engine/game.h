// The game the engine runs, as the few parts of it the engine calls.
//
// The engine knows the kit, the input, the pictures and sounds, the object
// list, the scenes and their stage files, but not what a stage's objects are
// nor what a match carries from round to round: those belong to the game,
// which hands them to the engine when it starts it (engine/loop.h takes them
// at start-up, game/kazanami.h gives them). The engine then reaches the game
// through this struct alone, so nothing in engine/ includes a room above it.
#pragma once

#include <string>
#include <vector>

#include "engine/obj.h"

namespace kz {

struct Game {
  // Once at start-up, after the pictures and sounds are loaded, the buttons
  // read and the scene table filled: the game's own tables and the state a
  // first match starts from.
  void (*start_up)();
  // At every scene start, after the stage's objects are created: what the
  // game resets for a new scene.
  void (*reset_for_scene)();
  // The new objects a stage cell's name stands for at (x, y), in the order
  // they go to the front of the object list; none for a name the game does
  // not know. One name may stand for several objects.
  std::vector<C_obj*> (*create_objects)(const std::string& type_name, double x, double y);
};

// The game the engine was started with. Stops the program when it was
// started with none: scenes would come up empty and nothing would say why.
const Game& current_game();

}  // namespace kz
