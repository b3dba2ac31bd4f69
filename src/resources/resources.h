// Every picture and sound of the game, loaded once at start-up into arrays of
// kit handles that the rest of the game indexes by frame or table number.
// The room sits just above the kit: it knows files and handles, not the
// objects that show them.
#pragma once

#include <cstdint>

namespace kz {

inline constexpr int kTileFrames = 768;
inline constexpr int kBackgroundFrames = 6;
inline constexpr int kCharaFrames = 144;
inline constexpr int kItemFrames = 192;
inline constexpr int kBigFrames = 85;
inline constexpr int kSoundEntries = 80;
inline constexpr int kMusicEntries = 10;

// Character sheet, its mirrored twin, the small items and the big pictures.
extern std::int32_t g_chara_frames[kCharaFrames];
extern std::int32_t g_chara_frames_mirrored[kCharaFrames];
extern std::int32_t g_item_frames[kItemFrames];
extern std::int32_t g_big_frames[kBigFrames];

// Sound effects by fixed index and music by scene music number; entries that
// hold no sound stay 0, a sound that failed to load is -1.
extern std::int32_t g_sound_table[kSoundEntries];
extern std::int32_t g_music_table[kMusicEntries];

// Sound table indices of the game's cues.
inline constexpr int kSeRosterUnlocked = 5;
inline constexpr int kSeFalseStart = 15;
inline constexpr int kSeSignal = 34;
inline constexpr int kSeCheer = 40;
inline constexpr int kSeHiddenMode = 45;
inline constexpr int kSeStrike = 71;
inline constexpr int kSeDrum = 72;

// The small-items frame every new sprite shows until it chooses another.
inline constexpr int kDefaultItemFrame = 36;
std::int32_t default_graphic();

// Loads all sheets and sounds; checks no result (a failed load leaves its
// handles invalid, which draw and play nothing). The map's tiles and the
// backgrounds go into the arrays given, which the scenery objects hold as
// part of the world (engine/map.h); the rest into the tables above.
void load_resources(std::int32_t (&tile_frames)[kTileFrames], std::int32_t (&background_frames)[kBackgroundFrames]);

// Plays a sound effect once from its start at volume 200; nothing for an
// index outside the table.
void play_cue(int index);

}  // namespace kz
