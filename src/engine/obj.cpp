#include "engine/obj.h"

#include "engine/map.h"
#include "kit/kit.h"
#include "resources/resources.h"

namespace kz {

C_chara::C_chara() : graph(default_graphic()) {
  state = 1;
  box_x_factor = 1.0;
  name = "noname";
}

void C_chara::draw() {
  static const int kBoxRgb[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
  kit::set_blend_mode(1, 128);
  for (int i = 0; i < 5; ++i) {
    const Box& b = boxes[i];
    const kit::Colour colour = kit::pack_colour(kBoxRgb[i][0], kBoxRgb[i][1], kBoxRgb[i][2]);
    const int x1 = static_cast<int>(x + b.left * box_x_factor - g_camera_x);
    const int y1 = static_cast<int>(y + b.top - g_camera_y);
    const int x2 = static_cast<int>(x + b.right * box_x_factor - g_camera_x);
    const int y2 = static_cast<int>(y + b.bottom - g_camera_y);
    // A box that was never filled comes out empty and draws nothing.
    kit::fill_rect(x1, y1, x2, y2, colour, 1);
  }
  kit::set_blend_mode(0, 0);
  kit::set_blend_mode(1, alpha);
  kit::draw_rotated(static_cast<float>(x - g_camera_x), static_cast<float>(y - g_camera_y), static_cast<float>(scale),
                    static_cast<float>(angle * 3.1415926 / 180), graph, 1, 0);
  kit::set_blend_mode(0, 0);
}

void clear_boxes(C_obj& obj) {
  for (Box& b : obj.boxes) b = Box{};
  obj.box_count = 0;
}

void add_box(C_obj& obj) {
  if (obj.box_count < 0 || obj.box_count > 4) return;
  obj.boxes[obj.box_count] = Box{-obj.half_w, obj.half_w, -obj.half_h, obj.half_h};
  ++obj.box_count;
}

void add_object(C_obj* obj) { g_objects.push_front(obj); }

void append_object(C_obj* obj) { g_objects.push_back(obj); }

void update_all() {
  // std::list::sort is a stable merge sort that relinks nodes.
  g_objects.sort([](const C_obj* a, const C_obj* b) { return a->update_key < b->update_key; });
  // Iterators stay valid across insertions, so an object appended during
  // the pass is reached by this same walk.
  for (auto it = g_objects.begin(); it != g_objects.end(); ++it) {
    if ((*it)->active()) (*it)->update();
  }
}

void draw_all() {
  g_objects.sort([](const C_obj* a, const C_obj* b) { return a->draw_key > b->draw_key; });
  for (C_obj* obj : g_objects) {
    if (obj->active()) obj->draw();
  }
}

void reap() {
  for (auto it = g_objects.begin(); it != g_objects.end();) {
    C_obj* obj = *it;
    if (obj->state == kStateDying) {
      obj->state = kStateDead;
      ++it;
    } else if (obj->state == kStateDead) {
      it = g_objects.erase(it);
      obj->destroy();
    } else {
      ++it;
    }
  }
}

void destroy_all_objects(const C_obj* keep_a, const C_obj* keep_b) {
  std::list<C_obj*> doomed;
  doomed.swap(g_objects);
  for (C_obj* obj : doomed) {
    if (obj != keep_a && obj != keep_b) obj->destroy();
  }
}

}  // namespace kz
