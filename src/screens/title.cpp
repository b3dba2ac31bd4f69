#include "screens/title.h"

#include "duel/duel_state.h"
#include "duel/ladder.h"
#include "engine/buttons.h"
#include "engine/fade.h"
#include "engine/scene.h"
#include "resources/resources.h"

namespace kz {
namespace {

// Every read of a button is one CheckPad call, so a button configured with a
// bad joypad bit reports "CheckPad error" once for each read below; the order
// and the number of the reads are therefore part of the behaviour.
bool pressed(int k) { return button(k) == 1; }
bool held(int k) { return button(k) > 0; }

// A big-sheet frame; the menus only ask for frames inside the sheet, but an
// index outside it must never read beyond the array.
std::int32_t big_frame(std::int32_t n) { return n >= 0 && n < kBigFrames ? g_big_frames[n] : default_graphic(); }

constexpr std::int32_t kFirstMenuFrame = 10;
constexpr std::int32_t kCourseMenuFrame = 12;
constexpr std::int32_t kWinsMenuFrame = 75;
constexpr std::int32_t kLastCourse = 2;
constexpr std::int32_t kLastWinsChoice = 2;
constexpr std::int32_t kFewestWinsNeeded = 2;  // for the wins menu's first item

}  // namespace

C_title::C_title() {
  x = 256.0;
  y = 320.0;
  draw_key = 10;
  name = "title";
  if (g_roster_unlocked == 1) {
    last_position = 9;
    left_choice_base = 25;
    right_choice_base = 45;
  }
  // A new game starts here; the characters of the last one are kept until
  // they are chosen again.
  g_fouls_left = 0;
  g_fouls_right = 0;
  g_wins_left = 0;
  g_wins_right = 0;
  g_wins_needed = 0;
  g_game_mode = 0;
  g_stage = 0;
}

void C_title::update() {
  graph = default_graphic();
  switch (menu_state) {
    case kTitlePressStart:
      press_start();
      break;
    case kTitleFirstMenu:
      first_menu();
      break;
    case kTitleCourseMenu:
      course_menu();
      break;
    case kTitleLeftCharaMenu:
      chara_menu(true);
      break;
    case kTitleRightCharaMenu:
      chara_menu(false);
      break;
    case kTitleWinsMenu:
      wins_menu();
      break;
    default:  // leaving: the fade-out runs, this screen only waits
      break;
  }
}

void C_title::press_start() {
  if (pressed(kButtonDecide)) {
    cursor = 0;
    menu_state = kTitleFirstMenu;
    return;
  }
  if (g_roster_unlocked == 0 && pressed(kButtonUp)) {
    ++first_input_count;
    if (first_input_count > kRosterPresses - 1) {
      play_cue(kSeRosterUnlocked);
      last_position = 9;
      left_choice_base = 25;
      right_choice_base = 45;
      g_roster_unlocked = 1;
    }
  }
  // Right is read only while left is held: the check stops at the first
  // condition that fails, left first.
  if (g_hidden_mode == 0 && held(kButtonLeft) && pressed(kButtonRight)) {
    ++second_input_count;
    if (second_input_count > kHiddenModePresses - 1) {
      play_cue(kSeHiddenMode);
      g_hidden_mode = 1;
    }
  }
}

void C_title::first_menu() {
  // Left first, then right with the cursor left moves: pressing both ends on
  // position 1 from either side.
  if (pressed(kButtonLeft) && cursor == 1) cursor = 0;
  if (pressed(kButtonRight) && cursor == 0) cursor = 1;
  graph = big_frame(kFirstMenuFrame + cursor);
  if (pressed(kButtonDecide)) {
    menu_state = cursor == 0 ? kTitleCourseMenu : kTitleLeftCharaMenu;
    cursor = 0;
  }
}

void C_title::move_cursor(std::int32_t last) {
  if (pressed(kButtonRight) && cursor < last) ++cursor;
  if (pressed(kButtonLeft) && cursor > 0) --cursor;
}

void C_title::course_menu() {
  move_cursor(kLastCourse);
  graph = big_frame(kCourseMenuFrame + cursor);
  if (pressed(kButtonCancel)) {
    cursor = 0;
    menu_state = kTitleFirstMenu;
    return;
  }
  if (pressed(kButtonDecide)) {
    g_game_mode = cursor;
    g_chara_left = cursor;
    // A course starts at its first stage. The constructor cleared g_stage,
    // but a referee that a stage file puts on this screen may have moved it
    // since.
    g_stage = 0;
    g_chara_right = ladder[g_game_mode][g_stage].opponent;
    g_wins_needed = 1;
    leave();
  }
}

void C_title::chara_menu(bool left_side) {
  move_cursor(last_position);
  graph = big_frame((left_side ? left_choice_base : right_choice_base) + cursor);
  if (pressed(kButtonCancel)) {
    cursor = 0;
    menu_state = left_side ? kTitleFirstMenu : kTitleLeftCharaMenu;
    return;
  }
  if (pressed(kButtonDecide)) {
    (left_side ? g_chara_left : g_chara_right) = roster[cursor];
    cursor = 0;
    menu_state = left_side ? kTitleRightCharaMenu : kTitleWinsMenu;
  }
}

void C_title::wins_menu() {
  move_cursor(kLastWinsChoice);
  graph = big_frame(kWinsMenuFrame + cursor);
  if (pressed(kButtonCancel)) {
    cursor = 0;
    menu_state = kTitleRightCharaMenu;
    return;
  }
  if (pressed(kButtonDecide)) {
    g_wins_needed = kFewestWinsNeeded + cursor;
    cursor = 0;
    g_game_mode = kModeTwoPlayers;
    leave();
  }
}

void C_title::leave() {
  stop_bgm();
  add_object(new C_feedout(kSceneMain, 0));
  menu_state = kTitleLeaving;
}

}  // namespace kz
