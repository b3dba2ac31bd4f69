// The asset catalogue: what is loaded, in which order, into which handles, and
// the sound cue.
#include "resources/resources.h"
#include "engine/map.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

class ResourcesTest : public GameTest {
 protected:
  void reload() {
    kit().calls.clear();
    kit().next_graph = 1000;
    kit().next_sound = 500;
    load_resources(g_map.tile_images, g_haikei.images);
  }
};

TEST_F(ResourcesTest, SheetsAndSoundsLoadOnceInCatalogueOrder) {
  reload();
  std::vector<std::string> order;
  for (const auto& c : kit().calls) {
    if (c.op == "load_sheet" || c.op == "load_sheet_mirrored" || c.op == "load_sound") {
      order.push_back(c.op.substr(5) + " " + c.text);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "sheet ./gazo/マップ.png", "sheet ./gazo/背景.png", "sheet ./gazo/キャラ表.png",
                       "sheet_mirrored ./gazo/キャラ裏.png", "sheet ./gazo/小物.png", "sheet ./gazo/巨大.png",
                       "sound ./oto/se/nbaku.wav", "sound ./oto/se/tosin.wav", "sound ./oto/se/SE_雷.wav",
                       "sound ./oto/se/SE_Kansei.wav", "sound ./oto/se/nato.wav", "sound ./oto/se/SE_打.wav",
                       "sound ./oto/se/SE_ドドン.wav", "sound ./oto/moruna.wav"}));
  // Handles count up in load order: the arrays hold consecutive frames.
  EXPECT_EQ(g_map.tile_images[0], 1000);
  EXPECT_EQ(g_map.tile_images[767], 1767);
  EXPECT_EQ(g_haikei.images[5], 1773);
  EXPECT_EQ(g_chara_frames[0], 1774);
  EXPECT_EQ(g_chara_frames_mirrored[0], 1918);
  EXPECT_EQ(g_item_frames[36], 2062 + 36);
  EXPECT_EQ(g_big_frames[84], 2254 + 84);
  EXPECT_EQ(default_graphic(), g_item_frames[36]);
  const int indices[] = {5, 15, 34, 40, 45, 71, 72};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g_sound_table[indices[i]], 500 + i);
  EXPECT_EQ(g_sound_table[0], 0);
  EXPECT_EQ(g_music_table[0], 507);
}

TEST_F(ResourcesTest, FailedLoadsLeaveInvalidHandlesAndTheRestLoads) {
  kit().missing = {"./gazo/小物.png", "./oto/se/SE_雷.wav"};
  std::fill(std::begin(g_item_frames), std::end(g_item_frames), 0);
  reload();
  EXPECT_EQ(g_item_frames[36], 0);
  EXPECT_EQ(default_graphic(), 0);
  EXPECT_EQ(g_sound_table[kSeSignal], -1);
  EXPECT_NE(g_big_frames[0], 0);
  EXPECT_GT(g_sound_table[kSeDrum], 0);
}

TEST_F(ResourcesTest, CuePlaysOnceFromTheStartAtVolume200) {
  play_cue(kSeStrike);
  ASSERT_EQ(kit().calls.size(), 2u);
  EXPECT_EQ(kit().calls[0].op, "set_sound_volume");
  EXPECT_EQ(kit().calls[0].args, (std::vector<double>{200, double(g_sound_table[kSeStrike])}));
  EXPECT_EQ(kit().calls[1].op, "play_sound");
  EXPECT_EQ(kit().calls[1].args, (std::vector<double>{double(g_sound_table[kSeStrike]), 1, 1}));
}

TEST_F(ResourcesTest, CueOutsideTheTableDoesNothing) {
  play_cue(-1);
  play_cue(80);
  EXPECT_TRUE(kit().calls.empty());
}

}  // namespace
}  // namespace kz::test
