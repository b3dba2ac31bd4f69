// The scene table and the stage files that fill a scene.
//
// A stage file is a grid of comma- or line-feed-separated cells read byte by
// byte: a number is a tile, '0' is an empty tile, anything else names an
// object to create at the cell (optionally "name:tile").
#pragma once

#include <cstdint>
#include <string>

namespace kz {

struct Scene {
  std::string name;          // also the stage file's base name
  std::int32_t fill_colour;  // behind everything
  std::int32_t background;   // background picture, -1 for none
  std::int32_t music;        // music table entry, -1 for none
  std::int32_t columns;      // stage grid size in cells
  std::int32_t rows;
};

inline constexpr int kSceneCount = 4;
inline constexpr int kSceneTitle = 0;
inline constexpr int kSceneMain = 1;
inline constexpr int kSceneResult = 2;
inline constexpr int kSceneStaff = 3;

extern Scene g_scenes[kSceneCount];

// The music the current scene started, -1 when none; a member of the world
// (engine/world.h).
extern std::int32_t& g_bgm;

void init_scenes();
// The record of g_scene; a scene index outside the table reads an empty
// record (no grid, no picture) rather than memory beyond it.
const Scene& current_scene();

// Reads the stage file of g_scene into the tile grid, creates its objects and
// starts its music. A file that cannot be opened prints "read errer\n" and
// changes nothing.
void load_stage();

// Creates the objects a stage cell names at (x, y), through the game's
// factory (engine/game.h), and inserts each at the front of the object list;
// an unknown name creates nothing.
void create_object(const std::string& type_name, double x, double y);

// Stops the scene's music, if any.
void stop_bgm();

// The decimal conversion of a stage cell: leading white space, an optional
// sign, digits up to the first other character; 0 without digits. Values
// beyond 32 bits saturate.
std::int32_t cell_to_int(const std::string& text);

}  // namespace kz
