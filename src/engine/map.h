// The camera and the two static scenery objects drawn behind everything: the
// background (fill colour plus a parallax picture) and the tile map.
#pragma once

#include <cstdint>

#include "engine/obj.h"
#include "resources/resources.h"

namespace kz {

// World position of the screen's top-left corner.
extern double& g_camera_x;
extern double& g_camera_y;

inline constexpr int kGridMax = 256;

class C_map : public C_obj {
 public:
  // Draws the current scene's grid in 32-pixel tiles, repeating it in both
  // directions, one ring of cells beyond every screen edge.
  void draw() override;

  std::int32_t tiles[kGridMax][kGridMax] = {};
  std::int32_t tile_images[kTileFrames] = {};
};

class C_haikei : public C_obj {
 public:
  // Fills the screen with the scene's colour and draws its background picture
  // three times side by side, moving at half the camera's speed.
  void draw() override;

  std::int32_t images[kBackgroundFrames] = {};
};

// Members of the world (engine/world.h): never created on the heap, never
// destroyed.
extern C_map& g_map;
extern C_haikei& g_haikei;

}  // namespace kz
