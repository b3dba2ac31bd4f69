// Game objects and the one object list.
//
// Everything on screen is an object in g_objects, which owns it. Every frame
// the list is sorted by update key (ascending) and each active object updated,
// then sorted by draw key (descending) and each active object drawn, then dead
// objects are reaped. Both sorts are stable and start from the order the other
// left, which is what makes the order among equal keys predictable.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace kz {

// A hit box as offsets from the object's position.
struct Box {
  double left = 0.0;
  double right = 0.0;
  double top = 0.0;
  double bottom = 0.0;
};

// Object states: 0 or 1 active, 2 dying (skipped, then marked dead by the
// next reap), 3 dead (unlinked and destroyed by the reap).
inline constexpr int kStateDying = 2;
inline constexpr int kStateDead = 3;

class C_obj {
 public:
  virtual ~C_obj() = default;

  // Per-frame behaviour.
  virtual void update() {}
  // Draws the object into the frame.
  virtual void draw() {}
  // Releases the object. Only the reap and the scene clear call it, and never
  // for the static scenery objects.
  virtual void destroy() { delete this; }
  // A copy of the object, of its own class, for a saved world (engine/
  // world.h). Every class of object overrides it.
  virtual C_obj* clone() const { return new C_obj(*this); }

  std::int32_t draw_key = 0;
  std::int32_t state = 0;
  std::int32_t update_key = 0;
  double x = 0.0;
  double y = 0.0;
  double box_x_factor = 0.0;
  double half_w = 0.0;
  double half_h = 0.0;
  std::string name;
  Box boxes[5];
  std::int32_t box_count = 0;

  bool active() const { return state == 0 || state == 1; }
};

// An object drawn as one sprite, centred on its position.
class C_chara : public C_obj {
 public:
  C_chara();
  C_obj* clone() const override { return new C_chara(*this); }

  // Draws the five hit boxes translucently (an empty box draws nothing), then
  // the sprite at its opacity.
  void draw() override;

  std::int32_t graph;
  double scale = 1.0;
  double angle = 0.0;  // degrees, clockwise on screen
  std::int32_t alpha = 255;
};

// Sets all five boxes to zero and the count to 0.
void clear_boxes(C_obj& obj);
// Adds a box of +-half_w by +-half_h; with five boxes already, does nothing.
void add_box(C_obj& obj);

// The one list of live objects, front first; a member of the world
// (engine/world.h).
extern std::list<C_obj*>& g_objects;

// Inserts at the front: updated first in the next frame.
void add_object(C_obj* obj);
// Inserts at the back: updated later in the same update pass.
void append_object(C_obj* obj);

void update_all();
void draw_all();
void reap();

// Destroys every object the list holds except `keep_a` and `keep_b` (the
// static scenery) and empties it; for shutting down.
void destroy_all_objects(const C_obj* keep_a, const C_obj* keep_b);

}  // namespace kz
