// The duel's objects one by one on the fake kit: the duellists taking their
// poses from the pose table, the effects with their pictures, places and
// lifetimes, the flash, counter, marks and standing figure, and the result
// and staff screens.
#include <string>
#include <vector>

#include "duel/displays.h"
#include "duel/duel_state.h"
#include "duel/hefect.h"
#include "duel/kyara.h"
#include "duel/pose_table.h"
#include "engine/fade.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "input/buttons.h"
#include "kit/kit.h"
#include "resources/resources.h"
#include "screens/result.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

// Fixture for tests that check objects by the calls the fake kit records. Some tests call update()
// and draw() directly on a local object. Others hand an object to g_objects and run whole frames
// with pass().
class DuelObjectsTest : public GameTest {
 protected:
  // One frame of the object passes, as the running scene does.
  void pass() {
    // reap() comes last, after both passes have walked g_objects. Tests that wait for g_objects to
    // become empty depend on it.
    update_all();
    draw_all();
    reap();
  }
  // Returns the draw_rotated calls recorded since the kit's list was last cleared, so a test that
  // checks an exact count clears kit().calls first. In args the first two values are the place on
  // the screen and the fifth is the graphic.
  std::vector<kit::fake::Call> draws() { return kit().of("draw_rotated"); }
};

// ---- Duellists ------------------------------------------------------------------

TEST_F(DuelObjectsTest, DuellistsTakeDrawKeysAndAHiddenBoxFromTheMatchup) {
  // The matchup has to be set before the duellists are made, because their draw keys come from it
  // in the constructor. Here the one in front gets 50 and the other 51.
  g_chara_left = 1;
  g_chara_right = 0;  // record (1, 0): the right duellist is in front
  C_kyara1 left(80, 240);
  C_kyara2 right(432, 240);
  EXPECT_EQ(left.draw_key, 51);
  EXPECT_EQ(right.draw_key, 50);
  for (const C_chara* d : {static_cast<const C_chara*>(&left), static_cast<const C_chara*>(&right)}) {
    EXPECT_EQ(d->update_key, 0);
    EXPECT_EQ(d->box_count, 1);
    EXPECT_EQ(d->boxes[0].left, -10);
    EXPECT_EQ(d->boxes[0].bottom, 40);
    EXPECT_EQ(d->box_x_factor, 0.0);
    EXPECT_EQ(d->graph, default_graphic());
    EXPECT_EQ(d->x, d == &left ? 80 : 432);
  }
  EXPECT_EQ(left.name, "kyara1");
  EXPECT_EQ(right.name, "kyara2");
}

// Each pose, applied after the ready pose, in a matchup with y offsets on
// both sides: record (9, 7) raises the left side, and (7, 4)'s strike moves
// the left side down. The camera is off the origin to show which x values
// follow it.
TEST_F(DuelObjectsTest, DuellistsFollowTheirSidesPose) {
  struct Case {
    int left, right, pose;
  };
  // Poses 5 and -1 lie outside the five that have their own images. They must end up looking like
  // the ready pose, not index past the table.
  const Case cases[] = {{9, 7, 0}, {9, 7, 1}, {9, 7, 2}, {9, 7, 3}, {9, 7, 4},
                        {7, 4, 2}, {4, 7, 2}, {9, 7, 5}, {9, 7, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("record (" + std::to_string(c.left) + ", " + std::to_string(c.right) + ") pose " +
                 std::to_string(c.pose));
    g_chara_left = c.left;
    g_chara_right = c.right;
    g_camera_x = 100;
    const MatchupRecord& rec = pose_table[c.left][c.right];
    C_kyara1 left(80, 300);
    C_kyara2 right(432, 300);
    // Going through ready first gives both sides a known picture and place. For poses 5 and -1 the
    // checks therefore hold whether the duellist keeps what it had or applies ready again.
    g_pose_left = g_pose_right = kPoseReady;
    left.update();
    right.update();
    g_pose_left = g_pose_right = c.pose;
    left.update();
    right.update();
    const C_chara* sides[2] = {&left, &right};
    // Standing poses keep the x given to the constructor and ignore the camera, so these stay 80
    // and 432 although g_camera_x is 100.
    const double stand_x[2] = {80, 432};
    for (int s = 0; s < 2; ++s) {
      const C_chara& d = *sides[s];
      // 248 is the common standing height and the record's offset is added to it. For record (9,
      // 7) the left offset is -8, which gives 240, higher on the screen.
      const double ready_y = 248 + rec.ready_y[s];
      switch (c.pose) {
        case 0:
        case 1:
          EXPECT_EQ(d.graph, rec.pose_image[c.pose][s]);
          EXPECT_EQ(d.x, stand_x[s]);
          EXPECT_EQ(d.y, ready_y);
          break;
        case 2:
          EXPECT_EQ(d.graph, rec.pose_image[2][s]);
          // 356 is the screen's middle, 256, plus the camera's 100. Unlike the standing poses,
          // strike, struck and clash are placed relative to the camera.
          EXPECT_EQ(d.x, 356 + rec.strike_x[s]);
          EXPECT_EQ(d.y, 248 + rec.strike_y[s]);
          break;
        case 3:
          EXPECT_EQ(d.graph, rec.pose_image[3][s]);
          EXPECT_EQ(d.x, 356 + rec.struck_x[s]);
          EXPECT_EQ(d.y, 248 + rec.struck_y[s]);
          break;
        case 4:
          EXPECT_EQ(d.graph, rec.pose_image[4][s]);
          EXPECT_EQ(d.x, 356 + rec.clash_x[s]);
          EXPECT_EQ(d.y, 248 + rec.clash_y[s]);
          break;
        default:
          EXPECT_EQ(d.graph, rec.pose_image[0][s]);
          EXPECT_EQ(d.x, stand_x[s]);
          EXPECT_EQ(d.y, ready_y);
      }
    }
  }
  // The raised character really is raised, and the (7, 4) strike lower.
  EXPECT_EQ(pose_table[9][7].ready_y[0], -8);
  // If these offsets were zero, the loop above would pass even with code that ignored them. With
  // 16, the left side of (7, 4) strikes at 248 + 16 = 264.
  EXPECT_EQ(pose_table[7][4].strike_y[0], 16);
}

TEST_F(DuelObjectsTest, SidesReadTheirOwnPoseOnly) {
  g_chara_left = 0;
  g_chara_right = 3;
  C_kyara1 left(80, 240);
  C_kyara2 right(432, 240);
  // The two sides get different poses, so a duellist that read the other side's variable would
  // show the wrong frame. The right side also draws from the mirrored frames.
  g_pose_left = kPoseFalseStart;
  g_pose_right = kPoseReady;
  left.update();
  right.update();
  EXPECT_EQ(left.graph, g_chara_frames[7]);
  EXPECT_EQ(right.graph, g_chara_frames_mirrored[37]);
}

TEST_F(DuelObjectsTest, DuellistsLookTheRecordUpAfreshEveryFrame) {
  g_chara_left = 0;
  g_chara_right = 3;
  C_kyara2 right(432, 240);
  const int key = right.draw_key;
  // The opponent changes after construction. The picture must follow at the next update, while the
  // draw key keeps the value taken from the first matchup.
  g_chara_right = 4;
  right.update();
  EXPECT_EQ(right.graph, pose_table[0][4].pose_image[0][1]);
  EXPECT_EQ(right.draw_key, key) << "the draw key is fixed at the round's start";
}

// ---- Effects --------------------------------------------------------------------

TEST_F(DuelObjectsTest, EffectKindsTakeTheirPicturePlaceAndKeys) {
  struct Case {
    int kind;
    // Kinds 1, 2 and 6 show the graphic passed in. Kinds 3, 4 and 5 are given 0 here and must pick
    // their own frame from g_big_frames.
    std::int32_t graphic_arg;
    std::int32_t want_graph;
    int draw_key;
    double screen_x, screen_y;  // after an update
  };
  const Case cases[] = {
      {1, 4242, 4242, 40, 160, 80},           {2, 4343, 4343, 40, 352, 208}, {3, 0, g_big_frames[63], 40, 256, 144},
      {4, 0, g_big_frames[64], 51, 700, 500},  // never moves from where it was made
      {5, 0, g_big_frames[62], 40, 256, 64},  {6, 4444, 4444, 40, 256, 144},
  };
  // The two camera offsets differ, so mixing up the axes would show. Kind 1, for example, must
  // land at 160 + 30 = 190 and 80 + 20 = 100.
  g_camera_x = 30;
  g_camera_y = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // The starting point (700, 500) is far from the places expected of the other kinds, so
    // matching coordinates prove that update() moved the effect. Kind 4 must still be there
    // afterwards.
    C_hefect e(700, 500, c.kind, 1.0, c.graphic_arg);
    EXPECT_EQ(e.graph, c.want_graph);
    EXPECT_EQ(e.name, "hefect");
    EXPECT_EQ(e.update_key, 60);
    EXPECT_EQ(e.draw_key, c.draw_key);
    EXPECT_EQ(e.box_count, 0);
    e.update();
    EXPECT_EQ(e.graph, c.want_graph);
    const double cam_x = c.kind == 4 ? 0 : 30;
    const double cam_y = c.kind == 4 ? 0 : 20;
    EXPECT_EQ(e.x, c.screen_x + cam_x);
    EXPECT_EQ(e.y, c.screen_y + cam_y);
    EXPECT_EQ(e.state, 1);
  }
}

TEST_F(DuelObjectsTest, IntroPicturesAreDrawnInEightyNineFrames) {
  for (int kind : {1, 2, 3}) {
    auto* e = new C_hefect(256, 144, kind, 1.0, 4242);
    append_object(e);
    int drawn = 0;
    // The limit of 100 frames makes an effect that never ends fail the checks below instead of
    // looping for ever. The loop normally stops once reap() has emptied g_objects.
    for (int frame = 0; frame < 100 && !g_objects.empty(); ++frame) {
      // Remembering the length of the call list before the pass lets the loop below count this
      // frame's draws alone, without clearing the record.
      const size_t before = kit().calls.size();
      pass();
      for (size_t i = before; i < kit().calls.size(); ++i) drawn += kit().calls[i].op == "draw_rotated";
    }
    EXPECT_EQ(drawn, 89) << "kind " << kind;
    EXPECT_TRUE(g_objects.empty());
  }
}

TEST_F(DuelObjectsTest, SignalMarkLeavesOnTheFirstDecidedFrame) {
  C_hefect mark(256, 192, 4, 1.0, 0);
  mark.graph = 0;
  mark.update();
  EXPECT_EQ(mark.graph, g_big_frames[64]) << "set again every update";
  EXPECT_EQ(mark.state, 1);
  // The decision is made between two updates, and the mark must be dying after the very next one.
  // It is a local object outside g_objects, so the test sees the state change itself and not the
  // removal.
  g_round_decided = 1;
  mark.update();
  EXPECT_EQ(mark.state, kStateDying);
}

TEST_F(DuelObjectsTest, ResultPicturesShowHowTheGameEnded) {
  struct Case {
    const char* what;
    int mode, stage, chara_left, chara_right, wins_needed, wins_left, wins_right;
    std::int32_t header, figure_graph, banner;
    double figure_y;
  };
  // In the course modes the header has no picture of its own and must show the default graphic.
  // Only the two-player cases expect a real header.
  const std::int32_t none = default_graphic();
  // In a course the banner is big frame 55 plus the stage: lost on stage 2 gives 57, and cleared,
  // which is stage 6, gives 61. With two players the banner's frame is the winner's character
  // number, the winner being the side whose wins reach wins_needed. Character 9 as winner takes
  // its figure from the big frames and stands 8 higher, at 240.
  const Case cases[] = {
      {"course 0 lost on stage 2", 0, 2, 0, 5, 1, 0, 1, none, g_chara_frames[3], g_big_frames[57], 248},
      {"course 1 cleared", 1, 6, 1, 8, 1, 1, 0, none, g_chara_frames[12], g_big_frames[61], 248},
      {"course 2 lost on stage 3", 2, 3, 2, 6, 1, 0, 1, none, g_chara_frames[25], g_big_frames[58], 248},
      {"course 0 lost on stage 0", 0, 0, 0, 3, 1, 0, 1, none, g_chara_frames[3], g_big_frames[55], 248},
      {"two players, right wins with 9", 3, 0, 3, 9, 2, 1, 2, g_big_frames[62], g_big_frames[74], g_big_frames[9], 240},
      {"two players, left wins with 4", 3, 0, 4, 9, 3, 3, 2, g_big_frames[62], g_chara_frames[48], g_big_frames[4],
       248},
      {"two players, left wins with 0", 3, 0, 0, 1, 2, 2, 0, g_big_frames[62], g_chara_frames[0], g_big_frames[0], 248},
  };
  // All three pictures are centred on the screen, so with this camera their x must be 256 + 8 =
  // 264.
  g_camera_x = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_game_mode = c.mode;
    g_stage = c.stage;
    g_chara_left = c.chara_left;
    g_chara_right = c.chara_right;
    g_wins_needed = c.wins_needed;
    g_wins_left = c.wins_left;
    g_wins_right = c.wins_right;
    C_hefect header(256, 192, 7, 1.0, 0);
    C_hefect figure(256, 192, 8, 1.0, 0);
    C_hefect banner(256, 192, 9, 1.0, 0);
    for (C_hefect* e : {&header, &figure, &banner}) e->update();
    EXPECT_EQ(header.graph, c.header);
    EXPECT_EQ(figure.graph, c.figure_graph);
    EXPECT_EQ(banner.graph, c.banner);
    EXPECT_EQ(header.x, 264);
    EXPECT_EQ(header.y, 64);
    EXPECT_EQ(figure.x, 264);
    EXPECT_EQ(figure.y, c.figure_y);
    EXPECT_EQ(banner.x, 264);
    EXPECT_EQ(banner.y, 144);
  }
}

TEST_F(DuelObjectsTest, ResultFigureFollowsTheStageAtEveryUpdate) {
  g_game_mode = 1;
  g_chara_left = 1;
  // The stage changes while the figure exists, which shows that the frame is chosen at each update
  // and not fixed in the constructor. The same character goes from frame 15 to frame 12.
  g_stage = 2;
  C_hefect figure(0, 0, 8, 1.0, 0);
  figure.update();
  EXPECT_EQ(figure.graph, g_chara_frames[15]);
  g_stage = 3;
  figure.update();
  EXPECT_EQ(figure.graph, g_chara_frames[12]);
}

// ---- Flash, counter, marks, figure -----------------------------------------------

TEST_F(DuelObjectsTest, FlashWhitensFiveFramesFromItsCreation) {
  std::vector<int> white_per_frame;
  append_object(new C_mfrash());
  // Seven frames are two more than the flash lasts, so the test also sees that the white stops and
  // that the object is gone.
  for (int frame = 0; frame < 7; ++frame) {
    const size_t before = kit().calls.size();
    pass();
    int white = 0;
    for (size_t i = before; i < kit().calls.size(); ++i) {
      const auto& call = kit().calls[i];
      EXPECT_NE(call.op, "set_blend_mode") << "the flash sets no blending";
      if (call.op == "fill_rect") {
        // The rectangle reaches one pixel past the 512 x 384 screen on every side, so no edge is
        // left uncovered.
        EXPECT_EQ(call.args, (std::vector<double>{-1, -1, 513, 385, double(kit::pack_colour(255, 255, 255)), 1}));
        ++white;
      }
    }
    white_per_frame.push_back(white);
  }
  EXPECT_EQ(white_per_frame, (std::vector<int>{1, 1, 1, 1, 1, 0, 0}));
  EXPECT_TRUE(g_objects.empty());
}

TEST_F(DuelObjectsTest, FlashKeysAndPlace) {
  // The camera is set before the flash is made because the constructor already adds it: x is 256 +
  // 10 = 266 with no update run.
  g_camera_x = 10;
  C_mfrash flash;
  EXPECT_EQ(flash.name, "mfrash");
  EXPECT_EQ(flash.draw_key, 10);
  EXPECT_EQ(flash.update_key, 11);
  EXPECT_EQ(flash.x, 266);
  EXPECT_EQ(flash.y, 192);
}

TEST_F(DuelObjectsTest, CounterShowsTwoDigitsOnesFirst) {
  struct Case {
    int value, tens, ones;
  };
  // Values outside two digits are clamped: 150 shows as 99 and -3 as 00. Without that, the digit
  // would index outside the digit frames.
  const Case cases[] = {{7, 0, 7}, {99, 9, 9}, {42, 4, 2}, {0, 0, 0}, {150, 9, 9}, {-3, 0, 0}};
  g_camera_x = 100;
  g_camera_y = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    kit().calls.clear();
    g_reaction_frames = c.value;
    C_fre counter;
    EXPECT_EQ(counter.draw_key, 40);
    EXPECT_EQ(counter.update_key, 200);
    counter.update();
    counter.draw();
    const auto d = draws();
    ASSERT_EQ(d.size(), 2u);
    // The digit frames start at item frame 16, so 42 draws frame 18 for the ones at x 264, then
    // frame 20 for the tens 16 pixels to the left. The places are the same whatever the camera is.
    EXPECT_EQ(d[0].args, (std::vector<double>{264, 351, 1, 0, double(g_item_frames[16 + c.ones]), 1, 0}));
    EXPECT_EQ(d[1].args, (std::vector<double>{248, 351, 1, 0, double(g_item_frames[16 + c.tens]), 1, 0}));
  }
}

TEST_F(DuelObjectsTest, MarksShowWinsInTwoPlayersAndFoulsAlways) {
  struct Mark {
    double x, y;
    int frame;
  };
  struct Case {
    const char* what;
    int mode, wins_left, wins_right, fouls_left, fouls_right;
    std::vector<Mark> marks;
  };
  // Marks run inwards from each edge in steps of 32: 16, 48 on the left and 496, 464 on the right.
  // Wins are on the upper row and fouls on the lower. The list is in drawing order (wins before
  // fouls, left before right), since the check below compares by index.
  const Case cases[] = {
      {"course: wins are not shown", 0, 1, 1, 0, 0, {}},
      {"two players", 3, 2, 1, 0, 0, {{16, 16, 58}, {48, 16, 58}, {496, 16, 58}}},
      {"fouls on both sides", 1, 0, 0, 1, 2, {{16, 336, 59}, {496, 336, 59}, {464, 336, 59}}},
      {"two players with fouls", 3, 0, 1, 2, 0, {{496, 16, 58}, {16, 336, 59}, {48, 336, 59}}},
  };
  g_camera_x = 77;  // the marks stand on the screen, not in the world
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit().calls.clear();
    g_game_mode = c.mode;
    g_wins_left = c.wins_left;
    g_wins_right = c.wins_right;
    g_fouls_left = c.fouls_left;
    g_fouls_right = c.fouls_right;
    C_katimake marks;
    EXPECT_EQ(marks.draw_key, 45);
    marks.update();
    marks.draw();
    const auto d = draws();
    // This has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(d.size(), c.marks.size());
    for (size_t i = 0; i < d.size(); ++i) {
      EXPECT_EQ(d[i].args,
                (std::vector<double>{c.marks[i].x, c.marks[i].y, 1, 0, double(g_item_frames[c.marks[i].frame]), 1, 0}))
          << "mark " << i;
    }
  }
}

TEST_F(DuelObjectsTest, StandingFigureRestsOnItsGridRow) {
  // The figure's y is the given y less 48, here 80 - 48 = 32. Its box reaches 64 below that, to
  // 96, the lower edge of a 32-pixel row centred on 80. In the same way 368 gives 320, with the
  // box ending at 384, the bottom of the screen.
  C_gotan row2(48, 80);
  EXPECT_EQ(row2.x, 48);
  EXPECT_EQ(row2.y, 32);
  EXPECT_EQ(row2.box_count, 1);
  EXPECT_EQ(row2.boxes[0].left, -16);
  EXPECT_EQ(row2.boxes[0].right, 16);
  EXPECT_EQ(row2.boxes[0].top, -64);
  EXPECT_EQ(row2.boxes[0].bottom, 64);
  EXPECT_EQ(row2.draw_key, 40);
  EXPECT_EQ(row2.graph, default_graphic());
  EXPECT_EQ(C_gotan(48, 368).y, 320);
  // The generic draw shows the box as a translucent red rectangle.
  row2.draw();
  const auto fills = kit().of("fill_rect");
  ASSERT_FALSE(fills.empty());
  // The box offsets are added to the figure's place (48, 32): 48 - 16 and 48 + 16 across, 32 - 64
  // and 32 + 64 down. The negative top is passed on unclipped.
  EXPECT_EQ(fills[0].args, (std::vector<double>{32, -32, 64, 96, double(kit::pack_colour(255, 0, 0)), 1}));
}

// ---- Result and staff screens --------------------------------------------------

class ScreensTest : public DuelObjectsTest {
 protected:
  void SetUp() override {
    DuelObjectsTest::SetUp();
    g_run_state = kRunScene;
  }
  // Counts the play_sound calls whose first argument is the cheer's entry in g_sound_table. The
  // count runs from the last clearing of the kit's calls, so a test with several cases must clear
  // between them.
  int cheers() {
    int n = 0;
    for (const auto& c : kit().of("play_sound")) n += c.args[0] == g_sound_table[kSeCheer];
    return n;
  }
  // Picks the fades out of g_objects by their dynamic type. The pointers still belong to the
  // object list and may be stale after another step, so call this afresh each time.
  std::vector<const C_feedout*> fades() const {
    std::vector<const C_feedout*> out;
    for (const C_obj* obj : g_objects) {
      if (const auto* f = dynamic_cast<const C_feedout*>(obj)) out.push_back(f);
    }
    return out;
  }
  // The second step, with the key up, brings the button's counter back to 0. Without it the next
  // tap would carry on at 2 and not count as a new press.
  void tap_decide() {
    hold_key(kKeyZ);
    step();
    hold_key(kKeyZ, false);
    step();
  }
};

TEST_F(ScreensTest, ResultCheersAndLeadsOnAsTheGameEnded) {
  struct Case {
    const char* what;
    int mode, stage;
    bool cheer;
    int next_scene;
  };
  // Stage 6 means the course was cleared. Only clearing course 2 leads to the staff screen, while
  // a two-player game cheers whatever the stage says.
  const Case cases[] = {
      {"course 0 lost on stage 0", 0, 0, false, kSceneTitle}, {"course 2 lost on stage 5", 2, 5, false, kSceneTitle},
      {"course 0 cleared", 0, 6, true, kSceneTitle},          {"course 1 cleared", 1, 6, true, kSceneTitle},
      {"course 2 cleared", 2, 6, true, kSceneStaff},          {"two players", 3, 0, true, kSceneTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fades and screens left from the previous case would be counted in this one, so the objects
    // go first and then the recorded calls.
    destroy_all_objects(nullptr, nullptr);
    kit().calls.clear();
    // Mode and stage must be in place before the screen is made, as the cheer is expected from
    // creating and adding it, before any step has run.
    g_game_mode = c.mode;
    g_stage = c.stage;
    auto* screen = new C_result();
    add_object(screen);
    EXPECT_EQ(cheers(), c.cheer ? 1 : 0);
    EXPECT_EQ(screen->name, "result");
    EXPECT_EQ(screen->draw_key, 10);
    EXPECT_EQ(screen->x, 256);
    EXPECT_EQ(screen->y, 192);
    // One step without a press shows that the screen waits for the player and does not leave by
    // itself.
    step();
    EXPECT_TRUE(fades().empty());
    tap_decide();
    ASSERT_EQ(fades().size(), 1u);
    EXPECT_EQ(fades()[0]->target, c.next_scene);
    EXPECT_EQ(fades()[0]->hold, 0);
    EXPECT_EQ(screen->leaving, 1);
    tap_decide();
    EXPECT_EQ(fades().size(), 1u) << "a second press makes no second fade";
    EXPECT_EQ(g_game_mode, c.mode) << "the result screen changes no duel state";
    EXPECT_EQ(g_stage, c.stage);
  }
}

TEST_F(ScreensTest, DecideHeldFromTheDuelDoesNotSkipTheResult) {
  hold_key(kKeyZ);
  // The counter is already 1 here, so the screen first sees it at 2 or more. A screen that
  // accepted any count above zero would leave at once.
  step();  // held since before the screen
  add_object(new C_result());
  steps(5);
  EXPECT_TRUE(fades().empty());
  hold_key(kKeyZ, false);
  step();
  tap_decide();
  EXPECT_EQ(fades().size(), 1u);
}

TEST_F(ScreensTest, StaffCheersAgainAndLeadsToTheTitle) {
  g_game_mode = 2;
  g_stage = 6;
  auto* staff = new C_staff();
  add_object(staff);
  EXPECT_EQ(cheers(), 1);
  EXPECT_EQ(staff->name, "staff");
  // Tapping twice also checks that the staff screen, like the result screen, starts a single fade.
  tap_decide();
  tap_decide();
  ASSERT_EQ(fades().size(), 1u);
  EXPECT_EQ(fades()[0]->target, kSceneTitle);
}

TEST_F(ScreensTest, ScreensShowTheDefaultGraphicAndReportABadDecideButton) {
  // 16 is the first number past the pad bits, which run from 0 to 15. CheckPad reports it and
  // reads it as up, so the tap below can never start a fade.
  g_pad_slot[kButtonDecide] = 16;
  auto* screen = new C_result();
  screen->graph = 1;
  add_object(screen);
  tap_decide();
  EXPECT_EQ(screen->graph, default_graphic());
  EXPECT_TRUE(fades().empty());
  const auto prints = kit().of("screen_print");
  // A tap is two steps and the screen reads the button once in each, which makes two reports.
  ASSERT_EQ(prints.size(), 2u) << "one report per update";
  EXPECT_EQ(prints[0].text, "CheckPad error\n");
}

}  // namespace
}  // namespace kz::test
