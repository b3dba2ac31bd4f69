#include "duel/kyara.h"

#include "duel/duel_state.h"
#include "duel/pose_table.h"
#include "engine/map.h"

namespace kz {
namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr double kStandingLine = 248.0;
constexpr double kMiddleX = 256.0;

const MatchupRecord& matchup() { return pose_table[g_chara_left][g_chara_right]; }

// Both duellists share everything but their side.
void construct(C_chara& self, int side, double x, double y) {
  self.x = x;
  self.y = y;
  self.draw_key = matchup().draw_rank[side] + 50;
  self.box_x_factor = 0.0;
  self.half_w = 10;
  self.half_h = 40;
  clear_boxes(self);
  add_box(self);
}

// Takes the picture and place of `pose` for one side. The ready pose keeps
// the stage cell's column; a false start only changes the picture; an
// unknown pose shows the ready picture and moves nothing.
void apply_pose(C_chara& self, int side, std::int32_t pose) {
  const MatchupRecord& rec = matchup();
  switch (pose) {
    case kPoseReady:
      self.graph = rec.pose_image[kPoseReady][side];
      self.y = kStandingLine + rec.ready_y[side];
      break;
    case kPoseFalseStart:
      self.graph = rec.pose_image[kPoseFalseStart][side];
      break;
    case kPoseStrike:
      self.graph = rec.pose_image[kPoseStrike][side];
      self.x = g_camera_x + kMiddleX + rec.strike_x[side];
      self.y = kStandingLine + rec.strike_y[side];
      break;
    case kPoseStruck:
      self.graph = rec.pose_image[kPoseStruck][side];
      self.x = g_camera_x + kMiddleX + rec.struck_x[side];
      self.y = kStandingLine + rec.struck_y[side];
      break;
    case kPoseClash:
      self.graph = rec.pose_image[kPoseClash][side];
      self.x = g_camera_x + kMiddleX + rec.clash_x[side];
      self.y = kStandingLine + rec.clash_y[side];
      break;
    default:
      self.graph = rec.pose_image[kPoseReady][side];
      break;
  }
}

}  // namespace

C_kyara1::C_kyara1(double x_, double y_) {
  name = "kyara1";
  construct(*this, kLeft, x_, y_);
}

void C_kyara1::update() { apply_pose(*this, kLeft, g_pose_left); }

C_kyara2::C_kyara2(double x_, double y_) {
  name = "kyara2";
  construct(*this, kRight, x_, y_);
}

void C_kyara2::update() { apply_pose(*this, kRight, g_pose_right); }

}  // namespace kz
