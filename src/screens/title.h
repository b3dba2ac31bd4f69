// The title screen: press start, then the menus that choose a course, or the
// two-player mode with both characters and the match length. Also watches
// the press-start screen for the two hidden inputs.
//
// The whole front end is one small state machine in one object. It holds no
// reference to anything: it reads the logical buttons through CheckPad, writes
// the duel state, stops the scene music and hands over to the duel scene with
// a fade-out. Each menu and cursor position is one picture of the big sheet.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

// Menu states of C_title.
inline constexpr std::int32_t kTitlePressStart = 0;
inline constexpr std::int32_t kTitleFirstMenu = 1;  // one player or two
inline constexpr std::int32_t kTitleCourseMenu = 2;
inline constexpr std::int32_t kTitleLeftCharaMenu = 3;
inline constexpr std::int32_t kTitleRightCharaMenu = 4;
inline constexpr std::int32_t kTitleWinsMenu = 5;
inline constexpr std::int32_t kTitleLeaving = 99;

// Hidden inputs on the press-start screen: the press that completes each.
inline constexpr std::int32_t kRosterPresses = 12;     // presses of up
inline constexpr std::int32_t kHiddenModePresses = 5;  // presses of right with left held

class C_title : public C_chara {
 public:
  C_obj* clone() const override { return new C_title(*this); }
  // Built anew at every visit to the title screen: clears the scores of the
  // previous game (not the characters) and offers the extended roster from
  // the start once it has been unlocked.
  C_title();
  // One frame of the state machine; see the file comment.
  void update() override;

  std::int32_t cursor = 0;
  std::int32_t menu_state = 0;  // 0 press start, 1 to 5 the menus, 99 leaving
  std::int32_t first_input_count = 0;
  std::int32_t last_position = 8;
  std::int32_t left_choice_base = 15;
  std::int32_t right_choice_base = 35;
  std::int32_t second_input_count = 0;
  std::int32_t roster[10] = {1, 2, 4, 7, 3, 0, 5, 6, 8, 9};

 private:
  void press_start();
  void first_menu();
  void course_menu();
  void chara_menu(bool left_side);
  void wins_menu();
  // Cursor moves of every menu but the first: right, then left, both pressed
  // this frame, within 0 to `last`.
  void move_cursor(std::int32_t last);
  // Stops the music and fades to the duel scene.
  void leave();
};

}  // namespace kz
