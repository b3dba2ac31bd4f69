#include "engine/loop.h"

#include <cstdio>
#include <cstdlib>

#include "engine/buttons.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "kit/kit.h"
#include "resources/resources.h"

namespace kz {

void (*g_on_scene_start)() = nullptr;

namespace {
constexpr int kFrameMs = 16;

// The game that start-up was given. Fixed at start-up like the scene table,
// it stays outside the world.
const Game* g_game = nullptr;
}  // namespace

const Game& current_game() {
  if (g_game == nullptr) {
    std::fprintf(stderr, "kazanami: the engine was not started with a game\n");
    std::abort();
  }
  return *g_game;
}

int frame_wait_ms(std::int32_t now, std::int32_t last) {
  // Differences are taken modulo 2^31, the clock's own range, so a wrap in
  // between reads as the short time it really was.
  const std::uint32_t elapsed = (static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(last)) & 0x7FFFFFFFu;
  if (elapsed >= static_cast<std::uint32_t>(kFrameMs)) return 0;
  return kFrameMs - static_cast<int>(elapsed);
}

void startup_sequence(const Game& game) {
  if (game.start_up == nullptr || game.reset_for_scene == nullptr || game.create_objects == nullptr) {
    std::fprintf(stderr, "kazanami: the game lacks a part the engine calls\n");
    std::abort();
  }
  g_game = &game;
  load_resources(g_map.tile_images, g_haikei.images);
  g_bgm = -1;
  g_map.name = "map";
  g_map.draw_key = 1000;
  g_haikei.name = "haikei";
  g_haikei.draw_key = 3000;
  load_config();
  init_scenes();
  game.start_up();
}

void start_scene() {
  g_camera_x = 0.0;
  g_camera_y = (current_scene().rows - 12) * 32.0;
  add_object(&g_map);
  add_object(&g_haikei);
  load_stage();
  current_game().reset_for_scene();
  if (g_on_scene_start != nullptr) g_on_scene_start();
}

void clear_scene() {
  std::list<C_obj*> old;
  old.swap(g_objects);
  C_obj* carried = nullptr;
  for (C_obj* obj : old) {
    if (obj->name == "map" || obj->name == "haikei") continue;
    if (obj->name == "feedout") {
      // Only the last fade-out in the list survives the change.
      if (carried != nullptr) carried->destroy();
      carried = obj;
      continue;
    }
    obj->destroy();
  }
  if (carried != nullptr) add_object(carried);
}

bool run_state_step() {
  switch (g_run_state) {
    case kRunStart:
      start_scene();
      g_run_state = kRunScene;
      return true;
    case kRunScene:
      update_all();
      draw_all();
      reap();
      return true;
    case kRunClear:
      clear_scene();
      g_run_state = kRunStart;
      return true;
    case kRunRestart:
      clear_scene();
      start_scene();
      update_all();
      draw_all();
      reap();
      g_run_state = kRunScene;
      return true;
    default:
      return false;
  }
}

bool step_game() {
  sample_keyboard();
  sample_pad();
  return run_state_step();
}

bool run_frame(int* exit_code) {
  *exit_code = 0;
  if (kit::process_messages() != 0) return false;
  if (kit::clear_screen() != 0) return false;
  if (!step_game()) return false;
  if (g_key_counters[kKeyEscape] != 0) return false;
  kit::flip_screen();
  // Also a wait of 0 goes to the kit: the clock counts whole milliseconds,
  // so a frame whose work took between 15 and 16 ms reads as 16 and would
  // otherwise end short; the kit finishes the span to the nanosecond.
  kit::sleep_ms(frame_wait_ms(kit::clock_ms(), g_last_frame_ms));
  g_last_frame_ms = kit::clock_ms();
  return true;
}

void shutdown_objects() { destroy_all_objects(&g_map, &g_haikei); }

bool start_game(const Game& game) {
  kit::set_window_mode(1);
  kit::set_graphics_mode(512, 384, 16, 60);
  kit::set_window_title("Kazanami");
  kit::set_window_icon(101);
  if (kit::init() == -1) return false;
  if (kit::set_draw_target_back() != 0) {
    kit::end();
    return false;
  }
  startup_sequence(game);
  return true;
}

void end_game() {
  shutdown_objects();
  kit::end();
}

int game_main(const Game& game) {
  if (!start_game(game)) return -1;
  int exit_code = 0;
  while (run_frame(&exit_code)) {
  }
  end_game();
  return exit_code;
}

}  // namespace kz
