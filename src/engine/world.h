// Everything a frame of the game reads and writes, as one value.
//
// The game's process-wide variables (g_run_state, g_objects, the duel state,
// the button counters and the rest) are names for the members of the one
// World, g_world, so a copy of g_world is a saved game: assigning it back
// restores every object, the scene, the fades, the duel and the input
// counters exactly. Online play keeps such copies to go back a few frames
// and play them again with corrected input.
//
// What start-up fills once and no frame changes stays outside: the scene
// table, the pose table and the ladder, the button configuration, the kit's
// graphic and sound handles. A new variable that a frame writes belongs
// here, or a restored game would keep the value of the frame it left.
#pragma once

#include <cstdint>
#include <list>

#include "engine/map.h"
#include "engine/obj.h"
#include "input/buttons.h"

namespace kz {

// The world's plain variables: numbers only, doubles first and an even
// count of 32-bit ones, so that the value has no padding and the same bytes
// on every platform (world_digest hashes them as they are).
struct WorldVars {
  // The camera (engine/map.h).
  double camera_x = 0.0;
  double camera_y = 0.0;
  // The frame loop (engine/loop.h).
  std::int32_t run_state = 0;
  std::int32_t scene = 0;
  std::int32_t last_frame_ms = 0;
  // The music the current scene started (engine/scene.h).
  std::int32_t bgm = -1;
  // The hold counters of every key and joypad bit (engine/buttons.h).
  ButtonCounters buttons;
  // The duel state (duel/duel_state.h).
  std::int32_t game_mode = 0;
  std::int32_t chara_left = 0;
  std::int32_t chara_right = 0;
  std::int32_t stage = 0;
  std::int32_t wins_needed = 0;
  std::int32_t wins_left = 0;
  std::int32_t wins_right = 0;
  std::int32_t fouls_left = 0;
  std::int32_t fouls_right = 0;
  std::int32_t pose_left = 0;
  std::int32_t pose_right = 0;
  std::int32_t reaction_frames = 0;
  std::int32_t round_decided = 0;
  std::int32_t hidden_mode = 0;
  std::int32_t roster_unlocked = 0;
  std::int32_t unused_ = 0;  // keeps the count of 32-bit values even
};

struct World : WorldVars {
  // The two scenery objects (engine/map.h).
  C_map map;
  C_haikei haikei;
  // The object list (engine/obj.h); it owns every object but the scenery.
  std::list<C_obj*> objects;

  World() = default;
  // A copy holds a copy of every object, each of its own class; the
  // scenery objects in the copy's list are the copy's own.
  World(const World& other);
  World& operator=(const World& other);
  // Destroys the objects the world still owns.
  ~World();

 private:
  void copy_objects_of(const World& other);
};

// The game.
extern World g_world;

// A 64-bit digest of a world, the same on every platform the game runs on
// for the same game: its variables, and each object's kind, place, keys,
// state, boxes and picture. Two sides of an online match compare it to find
// that their games have parted.
std::uint64_t world_digest(const World& world);

}  // namespace kz
