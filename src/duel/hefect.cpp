#include "duel/hefect.h"

#include "duel/duel_state.h"
#include "engine/map.h"
#include "resources/resources.h"

namespace kz {
namespace {

constexpr int kIntroLeftBanner = 1;
constexpr int kIntroRightBanner = 2;
constexpr int kIntroCaption = 3;
constexpr int kSignalMark = 4;
constexpr int kStrikeCaption = 5;
constexpr int kWinnerBanner = 6;
constexpr int kResultHeader = 7;
constexpr int kResultFigure = 8;
constexpr int kResultBanner = 9;

// Intro pictures stay up for this many updates.
constexpr int kIntroLifetime = 90;

constexpr int kBigIntroCaption = 63;
constexpr int kBigSignalMark = 64;
constexpr int kBigStrikeCaption = 62;
constexpr int kBigStageReached = 55;  // + stage: 55 to 61
constexpr int kBigFigure9 = 74;

// The result screen's figure of a character. Characters 0 to 2, the course
// players, have two figures: one for a course that got past its third
// opponent (or any two-player match), another for an early loss.
std::int32_t figure_image(std::int32_t figure, std::int32_t current) {
  const bool far = g_game_mode == kModeTwoPlayers || g_stage >= 3;
  switch (figure) {
    case 0:
      return g_chara_frames[far ? 0 : 3];
    case 1:
      return g_chara_frames[far ? 12 : 15];
    case 2:
      return g_chara_frames[far ? 25 : 27];
    case 3:
      return g_chara_frames[37];
    case 4:
      return g_chara_frames[48];
    case 5:
      return g_chara_frames[61];
    case 6:
      return g_chara_frames[72];
    case 7:
      return g_chara_frames[84];
    case 8:
      return g_chara_frames[96];
    case 9:
      return g_big_frames[kBigFigure9];
    default:
      return current;
  }
}

bool left_won_match() { return g_wins_left == g_wins_needed; }

}  // namespace

C_hefect::C_hefect(double x_, double y_, std::int32_t kind_, double box_x_factor_, std::int32_t graphic) : kind(kind_) {
  x = x_;
  y = y_;
  box_x_factor = box_x_factor_;
  name = "hefect";
  update_key = 60;
  draw_key = kind == kSignalMark ? 51 : 40;
  switch (kind) {
    case kIntroLeftBanner:
    case kIntroRightBanner:
    case kWinnerBanner:
      graph = graphic;
      break;
    case kIntroCaption:
      graph = g_big_frames[kBigIntroCaption];
      break;
    case kSignalMark:
      graph = g_big_frames[kBigSignalMark];
      break;
    case kStrikeCaption:
      graph = g_big_frames[kBigStrikeCaption];
      break;
    case kResultHeader:
      if (g_game_mode == kModeTwoPlayers) graph = g_big_frames[kBigStrikeCaption];
      break;
    case kResultFigure:
      // The match winner in a two-player match, the player otherwise.
      if (g_game_mode == kModeTwoPlayers) {
        figure = left_won_match() ? g_chara_left : g_chara_right;
      } else {
        figure = g_chara_left;
      }
      graph = figure_image(figure, graph);
      break;
    case kResultBanner:
      // The winner's banner, or how far the course went.
      if (g_game_mode == kModeTwoPlayers) {
        figure = left_won_match() ? g_chara_left : g_chara_right;
      } else {
        figure = g_stage + kBigStageReached;
      }
      graph = g_big_frames[figure];
      break;
    default:
      break;
  }
}

void C_hefect::update() {
  // The camera is read afresh, so the pictures keep their place on screen.
  switch (kind) {
    case kIntroLeftBanner:
      x = g_camera_x + 160;
      y = g_camera_y + 80;
      break;
    case kIntroRightBanner:
      x = g_camera_x + 352;
      y = g_camera_y + 208;
      break;
    case kIntroCaption:
    case kWinnerBanner:
    case kResultBanner:
      x = g_camera_x + 256;
      y = g_camera_y + 144;
      break;
    case kStrikeCaption:
    case kResultHeader:
      x = g_camera_x + 256;
      y = g_camera_y + 64;
      break;
    case kResultFigure:
      x = g_camera_x + 256;
      y = figure == 9 ? 240 : 248;
      break;
    default:
      break;
  }

  if (kind >= kIntroLeftBanner && kind <= kIntroCaption) {
    ++frame_count;
    if (frame_count >= kIntroLifetime) state = kStateDying;
  }
  if (kind == kSignalMark) {
    graph = g_big_frames[kBigSignalMark];
    if (g_round_decided > 0) state = kStateDying;
  }
  if (kind == kResultFigure) graph = figure_image(figure, graph);
  if (kind == kResultBanner) graph = g_big_frames[figure];
}

}  // namespace kz
