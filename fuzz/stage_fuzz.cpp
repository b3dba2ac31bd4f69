// Stage files: any bytes as the stage file of any scene, and whole games
// played over stage layouts with objects put anywhere.
//
// An input whose first byte is below 0x80 is one stage file: the first byte
// picks the scene, the rest is "./csv/<scene>.csv", served from memory by the
// recording fake kit. After the read the tile grid may have changed only
// inside the scene's grid and the object list may hold at most what the cells
// can create; then the scene runs a few frames with whatever objects the
// file asked for, in whatever number and places, and is cleared.
//
// An input whose first byte is 0x80 or more is a whole game, thousands of
// frames from the title on, over the shipped stage files with cells changed:
//   0      bit 0 the player keeps its hands off the duel keys while a referee
//          waits (so that courses get cleared), bit 1 the hidden inputs are
//          entered on the title first, bits 2-3 the length, 3000 to 12000
//          frames
//   1-4    the seed of the random player
//   5      how many frames after the signal the player strikes, 1 to 32
//   6      how long the player keeps its hands off the keys on the result
//          and staff screens, 4 frames a unit (so that what a stage file put
//          there has time to play)
//   7...   two bytes a cell: the first picks the scene (bits 0-1) and what
//          the cell holds (the rest, modulo 10: one of the nine objects of
//          the factory, or nothing, which also takes a scene's own objects
//          away), the second the cell (modulo 192)
// Every frame, whatever the objects do, the duel state must stay in the
// values the game knows (a stage from 0 to 6, characters 0 to 9, ...), the
// scene and run state in theirs, and the object list bounded; the sanitizers
// watch every table read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "duel/duel_state.h"
#include "duel/sinpan.h"
#include "engine/buttons.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "game/kazanami.h"
#include "kit/fake/fake.h"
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
constexpr int kCells = 16 * 12;
// Whatever a full grid of objects creates while it runs: each referee adds
// at most its banners, caption, signal mark, flash, winner's pictures and
// fades at once.
constexpr size_t kMostObjects = 2 + kCells * 12;

constexpr int kKeyX = 45;
constexpr int kKeyC = 46;
constexpr int kKeyA = 30;
constexpr int kKeyLeft = 203;
constexpr int kKeyRight = 205;
constexpr int kKeyUp = 200;
constexpr int kKeyDown = 208;

const char* const kObjects[] = {"title", "gotan", "kyara1", "kyara2", "sinpan", "fre", "katimake", "rset", "staff"};

void fail(const char* what) {
  std::fprintf(stderr, "stage fuzz: %s\n", what);
  std::abort();
}

std::vector<std::string> g_real_cells[kz::kSceneCount];
// The frame of a whole game, and the frame its current scene started in.
long long g_frame = 0;
long long g_scene_started = 0;

// The shipped stage files, cell by cell.
void read_real_stages() {
  for (int scene = 0; scene < kz::kSceneCount; ++scene) {
    std::ifstream in(std::string(KZ_SOURCE_DIR) + "/data/csv/" + kz::g_scenes[scene].name + ".csv", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string cell;
    for (const char c : ss.str()) {
      if (c == ',' || c == '\n') {
        g_real_cells[scene].push_back(cell);
        cell.clear();
      } else {
        cell += c;
      }
    }
    if (g_real_cells[scene].size() != kCells) fail("the shipped stage files are not 16 x 12");
  }
}

bool start() {
  kit::fake::reset();
  kz::startup_sequence();
  read_real_stages();
  return true;
}

void fresh_game() {
  kz::destroy_all_objects(&kz::g_map, &kz::g_haikei);
  kit::fake::reset();
  kit::fake::get().recording = false;
  kz::g_run_state = kz::kRunStart;
  kz::g_scene = kz::kSceneTitle;
  kz::g_last_frame_ms = 0;
  kz::g_bgm = -1;
  for (auto& c : kz::g_key_counters) c = 0;
  for (auto& c : kz::g_pad_counters) c = 0;
  kz::default_config();
  kz::reset_duel_state();
  kz::reset_round_state();
}

int single_scene(const std::uint8_t* data, size_t size) {
  kit::fake::reset();
  const int scene = data[0] % kz::kSceneCount;
  const kz::Scene& s = kz::g_scenes[scene];
  kit::fake::get().files["./csv/" + s.name + ".csv"] = std::string(reinterpret_cast<const char*>(data + 1), size - 1);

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

// A seeded player: random taps and holds of the keys the game reads, and a
// strike a set number of frames after each signal.
class Player {
 public:
  Player(std::uint32_t seed, int reaction, bool disciplined, int idle)
      : state_(0x9E3779B97F4A7C15ULL ^ seed), reaction_(reaction), disciplined_(disciplined), idle_(idle) {}

  void sample(long long frame, std::uint8_t keys[256]) {
    for (int k = 0; k < 256; ++k) {
      if (held_until_[k] < frame) keys[k] = 0;
    }
    if ((kz::g_scene == kz::kSceneResult || kz::g_scene == kz::kSceneStaff) && frame - g_scene_started < idle_) {
      return;
    }
    bool waiting = false;
    bool signalled = false;
    for (const kz::C_obj* obj : kz::g_objects) {
      if (const auto* referee = dynamic_cast<const kz::C_sinpan*>(obj)) {
        waiting = waiting || referee->phase == 1;
        signalled = signalled || referee->phase == 2;
      }
    }
    if (signalled && kz::g_reaction_frames == reaction_) {
      press(keys, kz::kKeyZ, frame);
      if (next() % 2 == 0) press(keys, kz::kKeyM, frame);
    }
    if (next() % 6 != 0) return;
    static constexpr int kKeys[] = {kz::kKeyZ, kKeyX,  kz::kKeyM, kz::kKeyV, kKeyLeft,
                                    kKeyRight, kKeyUp, kKeyDown,  kKeyC,     kKeyA};
    const int key = kKeys[next() % (sizeof kKeys / sizeof kKeys[0])];
    const bool duel_key = key == kz::kKeyZ || key == kz::kKeyM || key == kz::kKeyV;
    if (disciplined_ && waiting && duel_key) return;
    press(keys, key, next() % 8 == 0 ? frame + static_cast<long long>(next() % 90) : frame);
  }

 private:
  void press(std::uint8_t keys[256], int key, long long until) {
    keys[key] = 1;
    held_until_[key] = until;
  }
  std::uint32_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
  }

  std::uint64_t state_;
  int reaction_;
  bool disciplined_;
  int idle_;
  long long held_until_[256] = {};
};

void check_state() {
  using namespace kz;
  if (g_stage < 0 || g_stage > 6) fail("stage outside 0 to 6");
  if (g_game_mode < 0 || g_game_mode > 3) fail("game mode outside 0 to 3");
  if (g_chara_left < 0 || g_chara_left > 9 || g_chara_right < 0 || g_chara_right > 9) {
    fail("character outside 0 to 9");
  }
  if (g_pose_left < 0 || g_pose_left > 4 || g_pose_right < 0 || g_pose_right > 4) fail("pose outside 0 to 4");
  if (g_reaction_frames < 0 || g_reaction_frames > 99) fail("reaction counter outside 0 to 99");
  if (g_scene < 0 || g_scene >= kSceneCount) fail("scene outside the table");
  if (g_run_state < kRunStart || g_run_state > kRunRestart) fail("unknown run state");
  if (g_objects.size() > kMostObjects) fail("object list grows without bound");
}

int whole_game(const std::uint8_t* data, size_t size) {
  if (size < 7) return -1;
  const bool disciplined = data[0] & 1;
  const bool hidden_inputs = data[0] & 2;
  const int frames = 3000 * (1 + ((data[0] >> 2) & 3));
  const std::uint32_t seed = data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<std::uint32_t>(data[4]) << 24);
  const int reaction = 1 + data[5] % 32;
  const int idle = 4 * data[6];

  std::vector<std::string> cells[kz::kSceneCount];
  for (int s = 0; s < kz::kSceneCount; ++s) cells[s] = g_real_cells[s];
  for (size_t i = 7; i + 1 < size; i += 2) {
    const int scene = data[i] & 3;
    const int what = (data[i] >> 2) % 10;
    cells[scene][data[i + 1] % kCells] = what < 9 ? std::string(kObjects[what]) + ":-1" : "-1";
  }
  fresh_game();
  for (int s = 0; s < kz::kSceneCount; ++s) {
    std::string file;
    for (int c = 0; c < kCells; ++c) file += cells[s][static_cast<size_t>(c)] + (c % 16 == 15 ? "\n" : ",");
    kit::fake::get().files["./csv/" + kz::g_scenes[s].name + ".csv"] = file;
  }

  Player player(seed, reaction, disciplined, idle);
  g_frame = 0;
  kz::g_on_scene_start = [] { g_scene_started = g_frame; };
  // Both hidden inputs on the press-start screen, from frame 60: up twelve
  // times, then right five times with left held. A key a frame, 0 for none.
  std::vector<int> opening;
  if (hidden_inputs) {
    for (int i = 0; i < 12; ++i) opening.insert(opening.end(), {kKeyUp, 0});
    for (int i = 0; i < 5; ++i) opening.insert(opening.end(), {kKeyRight, 0});
  }
  const size_t right_taps_from = 24;
  std::uint8_t* keys = kit::fake::get().keys;
  int exit_code = 0;
  for (long long frame = 1; frame <= frames; ++frame) {
    g_frame = frame;
    const size_t step = static_cast<size_t>(frame - 60);
    if (frame >= 60 && step < opening.size()) {
      for (int k = 0; k < 256; ++k) keys[k] = 0;
      if (opening[step] != 0) keys[opening[step]] = 1;
      if (step >= right_taps_from) keys[kKeyLeft] = 1;
    } else {
      if (frame >= 60 && step == opening.size()) keys[kKeyLeft] = 0;
      player.sample(frame, keys);
    }
    if (!kz::run_frame(&exit_code)) break;
    check_state();
  }
  kz::shutdown_objects();
  kz::g_on_scene_start = nullptr;
  if (!kz::g_objects.empty()) fail("object list not cleared");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 1) return 0;
  return data[0] < 0x80 ? single_scene(data, size) : whole_game(data, size);
}
