// The tile map, the parallax background and the fades.
#include <set>
#include <utility>

#include "engine/fade.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/scene.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

class SceneryTest : public GameTest {};

TEST_F(SceneryTest, MapDrawsOneRingBeyondTheScreenAndWrapsTheGrid) {
  g_scene = kSceneTitle;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) g_map.tiles[r][c] = r * 16 + c;
  g_map.draw();
  const auto draws = kit().of("draw_image");
  ASSERT_EQ(draws.size(), 14u * 18u);
  std::set<std::pair<int, int>> seen;
  for (const auto& d : draws) {
    const int x = static_cast<int>(d.args[0]);
    const int y = static_cast<int>(d.args[1]);
    const int tile = static_cast<int>(d.args[2]) - g_map.tile_images[0];
    // Screen column j shows grid column j mod 16, row i grid row i mod 12.
    const int j = x / 32;  // tiles sit on multiples of 32
    const int i = y / 32;
    EXPECT_EQ(tile, ((i % 12 + 12) % 12) * 16 + (j % 16 + 16) % 16) << x << "," << y;
    EXPECT_EQ(d.args[3], 1);
    seen.insert({x, y});
  }
  EXPECT_TRUE(seen.count({0, 0}));
  EXPECT_TRUE(seen.count({480, 352}));
  EXPECT_TRUE(seen.count({-32, -32}));
  EXPECT_TRUE(seen.count({512, 384}));
}

TEST_F(SceneryTest, TilesOutsideTheSheetDrawNothing) {
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) g_map.tiles[r][c] = -1;
  g_map.tiles[0][0] = 768;
  g_map.tiles[0][1] = -5;
  g_map.tiles[0][2] = 767;
  g_map.draw();
  // Only tile 767 is drawn: at grid row 0 and again in the ring row below.
  const auto draws = kit().of("draw_image");
  ASSERT_EQ(draws.size(), 2u);
  for (const auto& d : draws) EXPECT_EQ(d.args[2], g_map.tile_images[767]);
  EXPECT_EQ(draws[0].args[1], 0);
  EXPECT_EQ(draws[1].args[1], 384);
}

TEST_F(SceneryTest, SmallGridRepeatsAcrossTheScreen) {
  g_scenes[kSceneTitle].columns = 4;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 4; ++c) g_map.tiles[r][c] = c;
  g_map.draw();
  int column_zero_tiles = 0;
  for (const auto& d : kit().of("draw_image")) {
    if (d.args[2] == g_map.tile_images[0]) {
      EXPECT_EQ(static_cast<int>(d.args[0]) % 128, 0);
      ++column_zero_tiles;
    }
  }
  EXPECT_EQ(column_zero_tiles, 5 * 14);  // x = 0, 128, 256, 384, 512
}

TEST_F(SceneryTest, BackgroundFillsThenDrawsThreeCopiesWithParallax) {
  struct Case {
    double camera_x;
    float first_centre;
  } cases[] = {{0, -256}, {1024, -256}, {100, -306}, {-100, -206}};
  for (const Case& c : cases) {
    kit().calls.clear();
    g_camera_x = c.camera_x;
    g_scene = kSceneMain;
    g_haikei.draw();
    ASSERT_EQ(kit().calls.size(), 4u);
    EXPECT_EQ(kit().calls[0].op, "fill_rect");
    EXPECT_EQ(kit().calls[0].args, (std::vector<double>{-1, -1, 513, 385, 0, 1}));
    for (int i = 0; i < 3; ++i) {
      const auto& d = kit().calls[static_cast<size_t>(i) + 1];
      EXPECT_EQ(d.op, "draw_rotated");
      EXPECT_FLOAT_EQ(static_cast<float>(d.args[0]), c.first_centre + 512.0f * i) << c.camera_x;
      EXPECT_EQ(d.args[1], 192);
      EXPECT_EQ(d.args[4], g_haikei.images[1]);
    }
  }
}

TEST_F(SceneryTest, SceneWithoutBackgroundShowsOnlyItsColour) {
  g_scenes[kSceneTitle].background = -1;
  g_scene = kSceneTitle;
  g_haikei.draw();
  EXPECT_EQ(kit().calls.size(), 1u);
}

TEST_F(SceneryTest, FadeOutHoldsBlackThenSwitches) {
  for (const int hold : {0, 30}) {
    C_feedout fade(kSceneResult, hold);
    g_run_state = kRunScene;
    int updates = 0;
    while (g_run_state == kRunScene && updates < 200) {
      fade.update();
      ++updates;
    }
    EXPECT_EQ(updates, 52 + hold);
    EXPECT_EQ(fade.alpha, 255);
    EXPECT_EQ(g_scene, kSceneResult);
  }
}

TEST_F(SceneryTest, FadeInBrightensOverFiftyOneUpdatesThenDies) {
  C_feedin fade;
  EXPECT_EQ(fade.name, "feed");
  for (int i = 0; i < 51; ++i) fade.update();
  EXPECT_EQ(fade.alpha, 0);
  EXPECT_TRUE(fade.active());
  fade.update();
  EXPECT_EQ(fade.state, kStateDying);
}

TEST_F(SceneryTest, FadesDrawBlackOverTheWholeScreenAtTheirOpacity) {
  C_feedout fade(0, 0);
  for (int i = 0; i < 10; ++i) fade.update();
  fade.draw();
  const auto& calls = kit().calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<double>{1, 50}));
  EXPECT_EQ(calls[1].args, (std::vector<double>{-1, -1, 513, 385, 0, 1}));
  EXPECT_EQ(calls[2].args, (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace kz::test
