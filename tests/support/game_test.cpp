/*
 * Puts the game's process-wide state back to its starting values and drives it one frame at a
 * time. SetUp() resets the fake kit, then the globals, and only then runs the start-up sequence,
 * which builds on both. The same reset after a test keeps its objects and counters from reaching
 * the next one. The state belongs to the process, so two tests cannot share it at once.
 */
#include "support/game_test.h"

#include <algorithm>
#include <cstring>

#include "duel/duel_state.h"
#include "duel/ladder.h"
#include "duel/pose_table.h"
#include "engine/buttons.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "game/kazanami.h"
#include "resources/resources.h"

namespace kz::test {

void reset_game_globals() {
  destroy_all_objects(&g_map, &g_haikei);
  g_run_state = kRunStart;
  g_scene = kSceneTitle;
  g_last_frame_ms = 0;
  g_on_scene_start = nullptr;
  g_camera_x = 0.0;
  g_camera_y = 0.0;
  for (auto& row : g_map.tiles) std::fill(std::begin(row), std::end(row), 0);
  std::fill(std::begin(g_map.tile_images), std::end(g_map.tile_images), 0);
  std::fill(std::begin(g_haikei.images), std::end(g_haikei.images), 0);
  std::fill(std::begin(g_chara_frames), std::end(g_chara_frames), 0);
  std::fill(std::begin(g_chara_frames_mirrored), std::end(g_chara_frames_mirrored), 0);
  std::fill(std::begin(g_item_frames), std::end(g_item_frames), 0);
  std::fill(std::begin(g_big_frames), std::end(g_big_frames), 0);
  std::fill(std::begin(g_sound_table), std::end(g_sound_table), 0);
  std::fill(std::begin(g_music_table), std::end(g_music_table), 0);
  g_bgm = -1;
  std::fill(std::begin(g_key_counters), std::end(g_key_counters), 0);
  std::fill(std::begin(g_pad_counters), std::end(g_pad_counters), 0);
  reset_duel_state();
  reset_round_state();
}

void GameTest::SetUp() {
  kit::fake::reset();
  reset_game_globals();
  startup_sequence();
  // Last on purpose: this drops whatever the start-up recorded, so a test sees only the calls it
  // causes.
  kit().calls.clear();
}

void GameTest::TearDown() { reset_game_globals(); }

void GameTest::step() {
  // Input is sampled first, so a key held before step() counts in that same step.
  sample_keyboard();
  sample_pad();
  run_state_step();
}

void GameTest::steps(int n) {
  for (int i = 0; i < n; ++i) step();
}

std::vector<std::string> object_names() {
  std::vector<std::string> names;
  for (const C_obj* obj : g_objects) names.push_back(obj->name);
  return names;
}

}  // namespace kz::test
