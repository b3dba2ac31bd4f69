#include "screens/result.h"

#include "duel/duel_state.h"
#include "engine/buttons.h"
#include "engine/fade.h"
#include "engine/scene.h"
#include "resources/resources.h"

namespace kz {
namespace {

// The course whose clearing earns the staff roll.
constexpr std::int32_t kHardestCourse = 2;
constexpr std::int32_t kCourseCleared = 6;

void construct(C_chara& self, const char* type_name) {
  self.x = 256;
  self.y = 192;
  self.draw_key = 10;
  self.name = type_name;
}

// One press of decide creates the fade; later presses find `leaving` set.
void leave_on_decide(std::int32_t& leaving, std::int32_t scene) {
  if (button(kButtonDecide) == 1 && leaving == 0) {
    add_object(new C_feedout(scene, 0));
    leaving = 1;
  }
}

}  // namespace

// Cheers a two-player match and a cleared course; a lost course is silent.
C_result::C_result() {
  construct(*this, "result");
  if (g_game_mode == kModeTwoPlayers || g_stage >= kCourseCleared) play_cue(kSeCheer);
}

void C_result::update() {
  graph = default_graphic();
  const bool staff_roll = g_game_mode == kHardestCourse && g_stage >= kCourseCleared;
  leave_on_decide(leaving, staff_roll ? kSceneStaff : kSceneTitle);
}

C_staff::C_staff() {
  construct(*this, "staff");
  play_cue(kSeCheer);
}

void C_staff::update() {
  graph = default_graphic();
  leave_on_decide(leaving, kSceneTitle);
}

}  // namespace kz
