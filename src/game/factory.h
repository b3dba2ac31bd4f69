// The object factory: the names a stage file may use and the objects of the
// duel and the screens that each stands for.
#pragma once

#include <string>
#include <vector>

#include "engine/obj.h"

namespace kz {

// The new objects `type_name` stands for at (x, y), in the order they go to
// the front of the object list; none for any other name. The engine calls
// it through the game's parts (engine/game.h) for every cell of a stage file
// that names an object.
std::vector<C_obj*> create_objects(const std::string& type_name, double x, double y);

}  // namespace kz
