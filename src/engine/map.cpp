#include "engine/map.h"

#include "engine/scene.h"
#include "kit/kit.h"

namespace kz {

void C_map::draw() {
  const Scene& s = current_scene();
  const int c = s.columns;
  const int r = s.rows;
  if (c <= 0 || r <= 0) return;
  const double cx = g_camera_x;
  const double cy = g_camera_y;
  const int first_row = -1 - static_cast<int>(cy * -0.03125);
  const int row_end = 1 - static_cast<int>((cy + 384) * -0.03125);
  const int first_col = -1 - static_cast<int>(cx * -0.03125);
  const int col_end = 1 - static_cast<int>((cx + 512) * -0.03125);
  for (int i = first_row; i < row_end; ++i) {
    const int gr = ((i % r) + r) % r;
    for (int j = first_col; j < col_end; ++j) {
      const int gc = ((j % c) + c) % c;
      if (gr < 0 || gr >= kGridMax || gc < 0 || gc >= kGridMax) continue;
      const std::int32_t t = tiles[gr][gc];
      if (t < 0 || t >= kTileFrames) continue;
      kit::draw_image(static_cast<float>(j * 32 - cx), static_cast<float>(i * 32 - cy), tile_images[t], 1);
    }
  }
}

void C_haikei::draw() {
  const Scene& s = current_scene();
  kit::fill_rect(-1, -1, 513, 385, s.fill_colour, 1);
  if (s.background < 0 || s.background >= kBackgroundFrames) return;
  const int p = static_cast<int>(g_camera_x * 0.5) % 512;
  const std::int32_t image = images[s.background];
  for (const int centre : {-256, 256, 768}) {
    kit::draw_rotated(static_cast<float>(centre - p), 192.0f, 1.0f, 0.0f, image, 1, 0);
  }
}

}  // namespace kz
