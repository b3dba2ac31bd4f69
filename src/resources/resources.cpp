#include "resources/resources.h"

#include "kit/kit.h"

namespace kz {

std::int32_t g_chara_frames[kCharaFrames];
std::int32_t g_chara_frames_mirrored[kCharaFrames];
std::int32_t g_item_frames[kItemFrames];
std::int32_t g_big_frames[kBigFrames];
std::int32_t g_sound_table[kSoundEntries];
std::int32_t g_music_table[kMusicEntries];

std::int32_t default_graphic() { return g_item_frames[kDefaultItemFrame]; }

void load_resources(std::int32_t (&tile_frames)[kTileFrames], std::int32_t (&background_frames)[kBackgroundFrames]) {
  kit::load_sheet("./gazo/マップ.png", kTileFrames, 32, 24, 32, 32, tile_frames);
  kit::load_sheet("./gazo/背景.png", kBackgroundFrames, 3, 2, 512, 448, background_frames);
  kit::load_sheet("./gazo/キャラ表.png", 144, 12, 12, 96, 96, g_chara_frames);
  kit::load_sheet_mirrored("./gazo/キャラ裏.png", 144, 12, 12, 96, 96, g_chara_frames_mirrored);
  kit::load_sheet("./gazo/小物.png", 192, 16, 12, 32, 32, g_item_frames);
  kit::load_sheet("./gazo/巨大.png", 85, 5, 17, 384, 128, g_big_frames);

  g_sound_table[kSeRosterUnlocked] = kit::load_sound("./oto/se/nbaku.wav", 3, -1);
  g_sound_table[kSeFalseStart] = kit::load_sound("./oto/se/tosin.wav", 3, -1);
  g_sound_table[kSeSignal] = kit::load_sound("./oto/se/SE_雷.wav", 3, -1);
  g_sound_table[kSeCheer] = kit::load_sound("./oto/se/SE_Kansei.wav", 3, -1);
  g_sound_table[kSeHiddenMode] = kit::load_sound("./oto/se/nato.wav", 3, -1);
  g_sound_table[kSeStrike] = kit::load_sound("./oto/se/SE_打.wav", 3, -1);
  g_sound_table[kSeDrum] = kit::load_sound("./oto/se/SE_ドドン.wav", 3, -1);
  g_music_table[0] = kit::load_sound("./oto/moruna.wav", 3, -1);
}

void play_cue(int index) {
  if (index < 0 || index >= kSoundEntries) return;
  const std::int32_t sound = g_sound_table[index];
  kit::set_sound_volume(200, sound);
  kit::play_sound(sound, kit::kPlayBack, 1);
}

}  // namespace kz
