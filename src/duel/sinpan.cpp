// The referee runs one round as a phase machine: intro, waiting, signalled,
// then decided or halted. Each update runs the phases in that fixed order, so
// a phase entered during the update is run in the same update when it comes
// later; the frame counts below rely on that.
#include "duel/sinpan.h"

#include <algorithm>

#include "duel/displays.h"
#include "duel/duel_state.h"
#include "duel/hefect.h"
#include "duel/ladder.h"
#include "duel/pose_table.h"
#include "engine/buttons.h"
#include "engine/fade.h"
#include "engine/map.h"
#include "engine/scene.h"
#include "kit/kit.h"
#include "resources/resources.h"

namespace kz {
namespace {

constexpr std::int32_t kPhaseIntro = 0;
constexpr std::int32_t kPhaseWaiting = 1;
constexpr std::int32_t kPhaseSignalled = 2;
constexpr std::int32_t kPhaseDecided = 3;
constexpr std::int32_t kPhaseHalted = 99;

constexpr std::int32_t kDrumFrame = 60;
constexpr std::int32_t kIntroFrames = 150;
constexpr std::int32_t kMinWait = 180;
constexpr std::int32_t kWaitSpread = 240;  // waits of 180 to 420 frames
constexpr std::int32_t kCounterMax = 99;
constexpr std::int32_t kFadeFrame = 180;
constexpr std::int32_t kSettleFrame = 230;
constexpr std::int32_t kResultHold = 30;
constexpr std::int32_t kFoulsToLose = 2;

constexpr int kBigFoulLoss = 24;
constexpr int kBigHalted = 44;

bool pressed(int key) { return g_key_counters[key] == 1; }

bool two_players() { return g_game_mode == kModeTwoPlayers; }

const MatchupRecord& matchup() { return pose_table[g_chara_left][g_chara_right]; }

// Only single-player rounds read the ladder, and only the title sets the
// mode: 0 to 2 here. The stage is past the ladder's end once the course is
// cleared; a referee that a stage file puts on the result screen then still
// runs its round, and meets the last opponent again.
const LadderEntry& ladder_entry() { return ladder[g_game_mode][std::min<std::int32_t>(g_stage, kStages - 1)]; }

// Stage 6 means the course is cleared: a single-player round played after
// that (by a referee a stage file puts on the result screen, or a second one
// in the duel) leads nowhere but back to the result screen.
bool course_cleared() { return g_stage >= kStages; }

void fade_to(std::int32_t scene) { add_object(new C_feedout(scene, scene == kSceneResult ? kResultHold : 0)); }

// Two players play on while neither has the wins the match needs.
void fade_after_two_player_round() {
  fade_to(g_wins_left < g_wins_needed && g_wins_right < g_wins_needed ? kSceneMain : kSceneResult);
}

}  // namespace

C_sinpan::C_sinpan(double x_, double y_) {
  x = x_;
  y = y_;
  draw_key = 50;
  update_key = 50;
  name = "sinpan";
  box_x_factor = 0.0;
  half_w = 10;
  half_h = 10;
  clear_boxes(*this);
  add_box(*this);
  wait_frames = kMinWait + kit::random_upto(kWaitSpread);
}

void C_sinpan::update() {
  graph = default_graphic();
  x = g_camera_x + 256;
  y = g_camera_y + 192 - 48;
  if (phase == kPhaseIntro) intro();
  if (phase == kPhaseWaiting) waiting();
  if (phase == kPhaseSignalled) signalled();
  if (phase == kPhaseDecided) decided();
  if (phase == kPhaseHalted) halted();
}

// The drum and the name banners, then the wait begins.
void C_sinpan::intro() {
  ++frame_count;
  if (frame_count == kDrumFrame) {
    play_cue(kSeDrum);
    append_object(new C_hefect(x, y, 1, 1.0, matchup().banner_image[0]));
    append_object(new C_hefect(x, y, 2, 1.0, matchup().banner_image[1]));
    append_object(new C_hefect(x, y, 3, 1.0, 0));
  }
  if (frame_count >= kIntroFrames) {
    frame_count = 0;
    phase = kPhaseWaiting;
  }
}

// Until the signal: a press is a false start, which halts the round.
void C_sinpan::waiting() {
  // Presses are read before the signal is given, so a press in the very
  // frame of the signal is still a false start.
  if (pressed(kKeyZ) && left_early == 0) left_early = 1;
  if (two_players() && pressed(kKeyM) && right_early == 0) right_early = 1;
  if (g_hidden_mode == 1 && pressed(kKeyV)) {
    left_early = 1;
    if (two_players()) right_early = 1;
  }
  if (left_early == 1 && right_early == 1) {
    // Both in the same frame: nobody is to blame, the round is replayed.
    g_pose_left = kPoseFalseStart;
    g_pose_right = kPoseFalseStart;
    false_start = 1;
  } else if (left_early == 1) {
    ++g_fouls_left;
    g_pose_left = kPoseFalseStart;
    false_start = 1;
  } else if (right_early == 1) {
    ++g_fouls_right;
    g_pose_right = kPoseFalseStart;
    false_start = 1;
  }
  if (false_start == 1) {
    play_cue(kSeFalseStart);
    frame_count = 0;
    phase = kPhaseHalted;
  } else if (frame_count >= wait_frames) {
    play_cue(kSeSignal);
    append_object(new C_hefect(g_camera_x + 256, g_camera_y + 192, 4, 1.0, 0));
    g_reaction_frames = 0;
    g_round_decided = 0;
    phase = kPhaseSignalled;
  } else {
    ++frame_count;
  }
}

// After the signal: the first strike wins the round, two in the same frame
// clash; the reaction counter runs until then.
void C_sinpan::signalled() {
  if (pressed(kKeyZ) && left_struck == 0) left_struck = 1;
  if (two_players()) {
    if (pressed(kKeyM) && right_struck == 0) right_struck = 1;
  } else if (g_hidden_mode == 1) {
    if (g_reaction_frames == kCounterMax) right_struck = 1;
  } else if (g_reaction_frames == ladder_entry().reaction_time) {
    // The computer strikes on the exact count; a press in the same frame
    // is a clash.
    right_struck = 1;
  }
  if (g_hidden_mode == 1 && pressed(kKeyV)) {
    left_struck = 1;
    right_struck = 1;
  }

  if (left_struck == 1 && right_struck == 1) {
    g_pose_left = kPoseClash;
    g_pose_right = kPoseClash;
    append_object(new C_mfrash());
    play_cue(kSeStrike);
    g_round_decided = 1;
    frame_count = 0;
    phase = kPhaseHalted;
  } else if (left_struck == 1 || right_struck == 1) {
    const bool left_wins = left_struck == 1;
    g_pose_left = left_wins ? kPoseStrike : kPoseStruck;
    g_pose_right = left_wins ? kPoseStruck : kPoseStrike;
    append_object(new C_mfrash());
    play_cue(kSeStrike);
    ++(left_wins ? g_wins_left : g_wins_right);
    g_round_decided = 1;
    frame_count = 0;
    append_object(new C_hefect(x, y, 5, 1.0, 0));
    append_object(new C_hefect(x, y, 6, 1.0, matchup().banner_image[left_wins ? 0 : 1]));
    phase = kPhaseDecided;
  } else if (g_reaction_frames < kCounterMax) {
    ++g_reaction_frames;
  }
}

// A round won by a strike: the fade to what follows, then the match moves on.
void C_sinpan::decided() {
  ++frame_count;
  if (frame_count == kFadeFrame) {
    if (two_players()) {
      fade_after_two_player_round();
    } else if (g_wins_left >= g_wins_needed) {
      fade_to(g_stage >= kStages - 1 ? kSceneResult : kSceneMain);
    } else {
      fade_to(kSceneResult);
    }
  }
  // Settled while the fade is still darkening, so the next round already
  // meets the next opponent.
  if (frame_count == kSettleFrame) {
    g_fouls_left = 0;
    g_fouls_right = 0;
    if (!two_players() && g_wins_left >= g_wins_needed && !course_cleared()) {
      ++g_stage;
      if (g_stage < kStages) {
        g_chara_right = ladder_entry().opponent;
        g_wins_left = 0;
      }
    }
  }
}

// A false start or a clash, which no strike won: the referee shows it, then
// fades to the next round or, when the match is over, to the result.
void C_sinpan::halted() {
  // A side's second foul loses it the round, counted once however long
  // the referee shows it.
  if (g_fouls_left >= kFoulsToLose) {
    graph = g_big_frames[kBigFoulLoss];
    if (foul_loss == 0) ++g_wins_right;
    foul_loss = 1;
  } else if (g_fouls_right >= kFoulsToLose) {
    graph = g_big_frames[kBigFoulLoss];
    if (foul_loss == 0) ++g_wins_left;
    foul_loss = 1;
  } else {
    graph = g_big_frames[kBigHalted];
    foul_loss = 0;
  }
  ++frame_count;
  if (frame_count == kFadeFrame) {
    if (two_players()) {
      fade_after_two_player_round();
    } else {
      fade_to(g_wins_right >= g_wins_needed || course_cleared() ? kSceneResult : kSceneMain);
    }
  }
  if (frame_count == kSettleFrame && foul_loss == 1) {
    g_fouls_left = 0;
    g_fouls_right = 0;
  }
}

}  // namespace kz
