// Stage files: any bytes as the stage file of any scene.
//
// The first byte picks the scene, the rest is "./csv/<scene>.csv", served from
// memory by the recording fake kit. After the read the tile grid may have
// changed only inside the scene's grid and the object list may hold at most
// what the cells can create; then the scene runs a few frames with whatever
// objects the file asked for, in whatever number and places, and is cleared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "duel/duel_state.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "kit/fake.h"
#include "resources/resources.h"

namespace {

constexpr std::int32_t kUntouched = 0x5EED5EED;
// The corner of the tile grid that is watched for writes beyond the scene's
// cells (every scene's grid is far smaller).
constexpr int kWatched = 32;
// The most objects one cell can create ("rset": the result screen and its
// three pictures).
constexpr size_t kMostPerCell = 4;
constexpr int kFrames = 4;

void fail(const char* what) {
  std::fprintf(stderr, "stage fuzz: %s\n", what);
  std::abort();
}

bool start() {
  kit::fake::reset();
  kz::startup_sequence();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 1) return 0;

  // A fresh fake each time: no recorded calls or open files pile up.
  kit::fake::reset();
  const int scene = data[0] % kz::kSceneCount;
  const kz::Scene& s = kz::g_scenes[scene];
  kit::fake::get().files["./csv/" + s.name + ".csv"] =
      std::string(reinterpret_cast<const char*>(data + 1), size - 1);

  kz::g_scene = scene;
  kz::g_run_state = kz::kRunScene;
  kz::g_camera_x = 0.0;
  kz::g_camera_y = (s.rows - 12) * 32.0;
  for (int row = 0; row < kWatched; ++row) {
    for (int column = 0; column < kWatched; ++column) kz::g_map.tiles[row][column] = kUntouched;
  }
  kz::reset_duel_state();
  kz::reset_round_state();

  kz::add_object(&kz::g_map);
  kz::add_object(&kz::g_haikei);
  kz::load_stage();

  for (int row = 0; row < kWatched; ++row) {
    for (int column = 0; column < kWatched; ++column) {
      const bool inside = row < s.rows && column < s.columns;
      if (!inside && kz::g_map.tiles[row][column] != kUntouched) fail("tile written outside the grid");
    }
  }
  const size_t cells = static_cast<size_t>(s.rows) * static_cast<size_t>(s.columns);
  if (kz::g_objects.size() > 2 + kMostPerCell * cells) fail("more objects than the cells can create");
  for (const kz::C_obj* obj : kz::g_objects) {
    if (obj == nullptr) fail("null object in the list");
    if (obj->state < 0 || obj->state > kz::kStateDead) fail("object in an unknown state");
  }

  // Updated several times but drawn once: on the fake kit a draw is only a
  // recorded call, and recording a grid of tiles each frame would cost more
  // than everything else here.
  for (int frame = 0; frame < kFrames && kz::g_run_state == kz::kRunScene; ++frame) {
    kz::update_all();
    kz::reap();
  }
  kz::draw_all();

  kz::stop_bgm();
  kz::destroy_all_objects(&kz::g_map, &kz::g_haikei);
  if (!kz::g_objects.empty()) fail("object list not cleared");
  return 0;
}
