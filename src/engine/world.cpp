#include "engine/world.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "engine/buttons.h"
#include "engine/loop.h"
#include "engine/scene.h"

namespace kz {

static_assert(sizeof(WorldVars) == 2 * sizeof(double) + 292 * sizeof(std::int32_t),
              "WorldVars must have no padding: its bytes are hashed as they are");
// The counters sit where they always have, between the music and the duel
// state, so that a digest and a saved game keep the same bytes.
static_assert(offsetof(WorldVars, buttons) == 2 * sizeof(double) + 4 * sizeof(std::int32_t) &&
                  sizeof(ButtonCounters) == (kKeyCount + kPadBits) * sizeof(std::int32_t),
              "the button counters must keep their place and size in WorldVars");

World g_world;

// The names the engine gives the world's variables (the duel names its own,
// in duel/duel_state.cpp). Each is bound to a member of g_world at compile
// time, so any file may use it during static initialisation.
constinit std::int32_t& g_run_state = g_world.run_state;
constinit std::int32_t& g_scene = g_world.scene;
constinit std::int32_t& g_last_frame_ms = g_world.last_frame_ms;
constinit double& g_camera_x = g_world.camera_x;
constinit double& g_camera_y = g_world.camera_y;
constinit C_map& g_map = g_world.map;
constinit C_haikei& g_haikei = g_world.haikei;
constinit std::list<C_obj*>& g_objects = g_world.objects;
constinit std::int32_t (&g_key_counters)[kKeyCount] = g_world.buttons.keys;
constinit std::int32_t (&g_pad_counters)[kPadBits] = g_world.buttons.pads;
constinit std::int32_t& g_bgm = g_world.bgm;

namespace {

// A stage writes tiles only within its scene's rows and columns, so the part
// of the grid that any frame can change is the scene table's largest extent:
// a copy need not move the whole 256 x 256 grid.
void grid_extent(int* rows, int* columns) {
  *rows = 0;
  *columns = 0;
  for (const Scene& s : g_scenes) {
    *rows = std::max(*rows, std::min(static_cast<int>(s.rows), kGridMax));
    *columns = std::max(*columns, std::min(static_cast<int>(s.columns), kGridMax));
  }
}

void copy_map(C_map& to, const C_map& from) {
  static_cast<C_obj&>(to) = from;
  std::memcpy(to.tile_images, from.tile_images, sizeof(to.tile_images));
  int rows = 0;
  int columns = 0;
  grid_extent(&rows, &columns);
  for (int r = 0; r < rows; ++r) {
    std::memcpy(to.tiles[r], from.tiles[r], sizeof(std::int32_t) * static_cast<size_t>(columns));
  }
}

void destroy_objects(World& w) {
  for (C_obj* obj : w.objects) {
    if (obj != &w.map && obj != &w.haikei) obj->destroy();
  }
  w.objects.clear();
}

// Copies the other world's list into `to`, whose list is empty.
void copy_objects(World& to, const World& from) {
  for (const C_obj* obj : from.objects) {
    if (obj == &from.map) {
      to.objects.push_back(&to.map);
    } else if (obj == &from.haikei) {
      to.objects.push_back(&to.haikei);
    } else {
      C_obj* copy = obj->clone();
      // A class that does not copy itself would come back as its base and
      // quietly lose its behaviour; better to stop at once.
      if (typeid(*copy) != typeid(*obj)) {
        std::fprintf(stderr, "kazanami: an object of type '%s' cannot be copied\n", obj->name.c_str());
        std::abort();
      }
      to.objects.push_back(copy);
    }
  }
}

// FNV-1a over bytes, then a final mix: simple, and the same everywhere.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ULL;
    }
  }
  template <typename T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
};

}  // namespace

// The scenery and the list; the plain variables are copied by the caller.
void World::copy_objects_of(const World& other) {
  copy_map(map, other.map);
  static_cast<C_obj&>(haikei) = other.haikei;
  std::memcpy(haikei.images, other.haikei.images, sizeof(haikei.images));
  copy_objects(*this, other);
}

World::World(const World& other) : WorldVars(other) { copy_objects_of(other); }

World& World::operator=(const World& other) {
  if (this == &other) return *this;
  destroy_objects(*this);
  static_cast<WorldVars&>(*this) = other;
  copy_objects_of(other);
  return *this;
}

World::~World() { destroy_objects(*this); }

std::uint64_t world_digest(const World& w) {
  Digest d;
  d.bytes(static_cast<const WorldVars*>(&w), sizeof(WorldVars));
  int rows = 0;
  int columns = 0;
  grid_extent(&rows, &columns);
  for (int r = 0; r < rows; ++r) d.bytes(w.map.tiles[r], sizeof(std::int32_t) * static_cast<size_t>(columns));
  d.value(static_cast<std::uint64_t>(w.objects.size()));
  for (const C_obj* obj : w.objects) {
    d.bytes(obj->name.data(), obj->name.size());
    d.value(std::int32_t{0});
    d.value(obj->draw_key);
    d.value(obj->state);
    d.value(obj->update_key);
    d.value(obj->x);
    d.value(obj->y);
    d.value(obj->box_x_factor);
    d.value(obj->half_w);
    d.value(obj->half_h);
    for (const Box& b : obj->boxes) {
      d.value(b.left);
      d.value(b.right);
      d.value(b.top);
      d.value(b.bottom);
    }
    d.value(obj->box_count);
    if (const auto* c = dynamic_cast<const C_chara*>(obj)) {
      d.value(c->graph);
      d.value(c->scale);
      d.value(c->angle);
      d.value(c->alpha);
    }
  }
  // The final mix spreads a change in any byte over the whole value.
  std::uint64_t h = d.h;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace kz
