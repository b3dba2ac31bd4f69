// The title screen: press start, then the menus that choose a course, or the
// two-player mode with both characters and the match length. Also watches
// the press-start screen for the two hidden inputs.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

class C_title : public C_chara {
 public:
  C_title();
  void update() override;

  std::int32_t cursor = 0;
  std::int32_t menu_state = 0;  // 0 press start, 1 to 5 the menus, 99 leaving
  std::int32_t first_input_count = 0;
  std::int32_t last_position = 8;
  std::int32_t left_choice_base = 15;
  std::int32_t right_choice_base = 35;
  std::int32_t second_input_count = 0;
  std::int32_t roster[10] = {1, 2, 4, 7, 3, 0, 5, 6, 8, 9};
};

}  // namespace kz
