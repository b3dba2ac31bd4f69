// The title screen's state machine on the recording fake kit: one table of
// single updates (state, cursor, buttons -> state, cursor, picture, duel
// state, leaving or not), then the hidden inputs, the constructor's resets,
// the reads that report "CheckPad error", and one run through the real frame
// loop with a title stage file.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "duel/duel_state.h"
#include "duel/ladder.h"
#include "engine/buttons.h"
#include "engine/fade.h"
#include "engine/loop.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "kit/kit.h"
#include "resources/resources.h"
#include "screens/title.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

// Sets the hold counters of the logical buttons the title reads from a short
// text: "L R U Z X" name left, right, up, decide, cancel; a letter alone is
// pressed in this frame (counter 1), a letter with a number has been held that
// many frames. Every other counter is 0.
void set_buttons(const std::string& buttons) {
  std::fill(std::begin(g_pad_counters), std::end(g_pad_counters), 0);
  std::istringstream in(buttons);
  std::string token;
  while (in >> token) {
    int k = -1;
    switch (token[0]) {
      case 'L':
        k = kButtonLeft;
        break;
      case 'R':
        k = kButtonRight;
        break;
      case 'U':
        k = kButtonUp;
        break;
      case 'Z':
        k = kButtonDecide;
        break;
      case 'X':
        k = kButtonCancel;
        break;
      default:
        FAIL() << "bad button " << token;
    }
    g_pad_counters[g_pad_slot[k]] = token.size() > 1 ? std::stoi(token.substr(1)) : 1;
  }
}

constexpr int kDefault = -1;  // the picture is the default graphic

std::int32_t picture(int frame) { return frame == kDefault ? default_graphic() : g_big_frames[frame]; }

// The characters stored before each row, so that a row shows which of them
// it changed.
constexpr int kOldLeft = 6;
constexpr int kOldRight = 9;

struct Row {
  const char* what;
  int unlocked;  // g_roster_unlocked when the screen is built
  int state;
  int cursor;
  const char* buttons;
  int want_state;
  int want_cursor;
  int want_picture;             // big-sheet frame or kDefault
  int mode, left, right, wins;  // duel state afterwards
};

constexpr bool kLeaves(const Row& r) { return r.want_state == kTitleLeaving && r.state != kTitleLeaving; }

// clang-format off
const Row kRows[] = {
  // what                                   unl st cur buttons    st  cur pic      mode left       right       wins
  {"press start: nothing",                   0,  0, 0, "",          0,  0, kDefault, 0, kOldLeft, kOldRight, 0},
  {"press start: decide opens menu 1",       0,  0, 0, "Z",         1,  0, kDefault, 0, kOldLeft, kOldRight, 0},
  {"press start: decide held is no press",   0,  0, 0, "Z2",        0,  0, kDefault, 0, kOldLeft, kOldRight, 0},
  {"press start: cancel does nothing",       0,  0, 0, "X",         0,  0, kDefault, 0, kOldLeft, kOldRight, 0},
  {"press start: arrows do not move",        0,  0, 0, "R",         0,  0, kDefault, 0, kOldLeft, kOldRight, 0},
  {"press start: decide with cancel",        0,  0, 0, "Z X",       1,  0, kDefault, 0, kOldLeft, kOldRight, 0},

  {"menu 1: shows frame 10",                 0,  1, 0, "",          1,  0, 10,       0, kOldLeft, kOldRight, 0},
  {"menu 1: right",                          0,  1, 0, "R",         1,  1, 11,       0, kOldLeft, kOldRight, 0},
  {"menu 1: right at the end",               0,  1, 1, "R",         1,  1, 11,       0, kOldLeft, kOldRight, 0},
  {"menu 1: left",                           0,  1, 1, "L",         1,  0, 10,       0, kOldLeft, kOldRight, 0},
  {"menu 1: left at the start",              0,  1, 0, "L",         1,  0, 10,       0, kOldLeft, kOldRight, 0},
  {"menu 1: both from 0 end on 1",           0,  1, 0, "L R",       1,  1, 11,       0, kOldLeft, kOldRight, 0},
  {"menu 1: both from 1 end on 1",           0,  1, 1, "L R",       1,  1, 11,       0, kOldLeft, kOldRight, 0},
  {"menu 1: held right is no press",         0,  1, 0, "R5",        1,  0, 10,       0, kOldLeft, kOldRight, 0},
  {"menu 1: decide on 0 to courses",         0,  1, 0, "Z",         2,  0, 10,       0, kOldLeft, kOldRight, 0},
  {"menu 1: decide on 1 to characters",      0,  1, 1, "Z",         3,  0, 11,       0, kOldLeft, kOldRight, 0},
  {"menu 1: move then decide",               0,  1, 0, "R Z",       3,  0, 11,       0, kOldLeft, kOldRight, 0},
  {"menu 1: no way back",                    0,  1, 1, "X",         1,  1, 11,       0, kOldLeft, kOldRight, 0},

  {"courses: shows frame 12",                0,  2, 0, "",          2,  0, 12,       0, kOldLeft, kOldRight, 0},
  {"courses: right",                         0,  2, 0, "R",         2,  1, 13,       0, kOldLeft, kOldRight, 0},
  {"courses: right to the end",              0,  2, 1, "R",         2,  2, 14,       0, kOldLeft, kOldRight, 0},
  {"courses: right at the end",              0,  2, 2, "R",         2,  2, 14,       0, kOldLeft, kOldRight, 0},
  {"courses: left",                          0,  2, 2, "L",         2,  1, 13,       0, kOldLeft, kOldRight, 0},
  {"courses: left at the start",             0,  2, 0, "L",         2,  0, 12,       0, kOldLeft, kOldRight, 0},
  {"courses: both from 0 stay",              0,  2, 0, "L R",       2,  0, 12,       0, kOldLeft, kOldRight, 0},
  {"courses: both from 1 stay",              0,  2, 1, "L R",       2,  1, 13,       0, kOldLeft, kOldRight, 0},
  {"courses: both at the end step left",     0,  2, 2, "L R",       2,  1, 13,       0, kOldLeft, kOldRight, 0},
  {"courses: cancel",                        0,  2, 2, "X",         1,  0, 14,       0, kOldLeft, kOldRight, 0},
  {"courses: cancel before decide",          0,  2, 1, "X Z",       1,  0, 13,       0, kOldLeft, kOldRight, 0},
  {"courses: decide held is no press",       0,  2, 1, "Z3",        2,  1, 13,       0, kOldLeft, kOldRight, 0},
  {"courses: course 0",                      0,  2, 0, "Z",        99,  0, 12,       0, 0,        3,         1},
  {"courses: course 1",                      0,  2, 1, "Z",        99,  1, 13,       1, 1,        3,         1},
  {"courses: course 2",                      0,  2, 2, "Z",        99,  2, 14,       2, 2,        3,         1},
  {"courses: move then decide",              0,  2, 1, "R Z",      99,  2, 14,       2, 2,        3,         1},

  {"left chara: shows frame 15",             0,  3, 0, "",          3,  0, 15,       0, kOldLeft, kOldRight, 0},
  {"left chara: right",                      0,  3, 0, "R",         3,  1, 16,       0, kOldLeft, kOldRight, 0},
  {"left chara: right at position 8",        0,  3, 8, "R",         3,  8, 23,       0, kOldLeft, kOldRight, 0},
  {"left chara: left at the start",          0,  3, 0, "L",         3,  0, 15,       0, kOldLeft, kOldRight, 0},
  {"left chara: both stay",                  0,  3, 4, "L R",       3,  4, 19,       0, kOldLeft, kOldRight, 0},
  {"left chara: both at the end step left",  0,  3, 8, "L R",       3,  7, 22,       0, kOldLeft, kOldRight, 0},
  {"left chara: cancel to menu 1",           0,  3, 3, "X",         1,  0, 18,       0, kOldLeft, kOldRight, 0},
  {"left chara: decide position 3",          0,  3, 3, "Z",         4,  0, 18,       0, 7,        kOldRight, 0},
  {"left chara: decide position 0",          0,  3, 0, "Z",         4,  0, 15,       0, 1,        kOldRight, 0},
  {"left chara: decide position 8",          0,  3, 8, "Z",         4,  0, 23,       0, 8,        kOldRight, 0},
  {"left chara x: shows frame 25",           1,  3, 0, "",          3,  0, 25,       0, kOldLeft, kOldRight, 0},
  {"left chara x: right to 9",               1,  3, 8, "R",         3,  9, 34,       0, kOldLeft, kOldRight, 0},
  {"left chara x: right at 9",               1,  3, 9, "R",         3,  9, 34,       0, kOldLeft, kOldRight, 0},
  {"left chara x: both at 9 step left",      1,  3, 9, "L R",       3,  8, 33,       0, kOldLeft, kOldRight, 0},
  {"left chara x: decide position 9",        1,  3, 9, "Z",         4,  0, 34,       0, 9,        kOldRight, 0},

  {"right chara: shows frame 35",            0,  4, 0, "",          4,  0, 35,       0, kOldLeft, kOldRight, 0},
  {"right chara: right at position 8",       0,  4, 8, "R",         4,  8, 43,       0, kOldLeft, kOldRight, 0},
  {"right chara: left",                      0,  4, 5, "L",         4,  4, 39,       0, kOldLeft, kOldRight, 0},
  {"right chara: both at the end step left", 0,  4, 8, "L R",       4,  7, 42,       0, kOldLeft, kOldRight, 0},
  {"right chara: cancel to left chara",      0,  4, 5, "X",         3,  0, 40,       0, kOldLeft, kOldRight, 0},
  {"right chara: decide position 5",         0,  4, 5, "Z",         5,  0, 40,       0, kOldLeft, 0,         0},
  {"right chara x: shows frame 45",          1,  4, 0, "",          4,  0, 45,       0, kOldLeft, kOldRight, 0},
  {"right chara x: right to 9",              1,  4, 8, "R",         4,  9, 54,       0, kOldLeft, kOldRight, 0},
  {"right chara x: decide position 9",       1,  4, 9, "Z",         5,  0, 54,       0, kOldLeft, 9,         0},

  {"wins: shows frame 75",                   0,  5, 0, "",          5,  0, 75,       0, kOldLeft, kOldRight, 0},
  {"wins: right",                            0,  5, 0, "R",         5,  1, 76,       0, kOldLeft, kOldRight, 0},
  {"wins: right at the end",                 0,  5, 2, "R",         5,  2, 77,       0, kOldLeft, kOldRight, 0},
  {"wins: both at the end step left",        0,  5, 2, "L R",       5,  1, 76,       0, kOldLeft, kOldRight, 0},
  {"wins: cancel to right chara",            0,  5, 1, "X",         4,  0, 76,       0, kOldLeft, kOldRight, 0},
  {"wins: two wins",                         0,  5, 0, "Z",        99,  0, 75,       3, kOldLeft, kOldRight, 2},
  {"wins: three wins",                       0,  5, 1, "Z",        99,  0, 76,       3, kOldLeft, kOldRight, 3},
  {"wins: four wins",                        0,  5, 2, "Z",        99,  0, 77,       3, kOldLeft, kOldRight, 4},

  {"leaving: decide does nothing",           0, 99, 0, "Z",        99,  0, kDefault, 0, kOldLeft, kOldRight, 0},
  {"leaving: cancel does nothing",           0, 99, 2, "X",        99,  2, kDefault, 0, kOldLeft, kOldRight, 0},
  {"leaving: arrows do nothing",             0, 99, 1, "L R U",    99,  1, kDefault, 0, kOldLeft, kOldRight, 0},
};
// clang-format on

class TitleTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The music the title scene started, so that stopping it shows.
    g_bgm = g_music_table[0];
  }
  // A title screen in the object list, as the factory makes it.
  C_title* make_title() {
    auto* t = new C_title();
    add_object(t);
    return t;
  }
  std::vector<std::string> prints() const {
    std::vector<std::string> out;
    for (const auto& c : kit::fake::get().of("screen_print")) out.push_back(c.text);
    return out;
  }
  // The sound handles play_cue was asked to play, in order.
  std::vector<int> cued() const {
    std::vector<int> out;
    for (const auto& c : kit::fake::get().of("play_sound")) {
      if (c.args[1] == kit::kPlayBack) out.push_back(static_cast<int>(c.args[0]));
    }
    return out;
  }
  // The pictures the title screen drew (at its position) since the calls
  // were last cleared.
  std::vector<double> title_pictures() const {
    std::vector<double> out;
    for (const auto& c : kit::fake::get().of("draw_rotated")) {
      if (c.args[0] == 256 && c.args[1] == 320) out.push_back(c.args[4]);
    }
    return out;
  }
  const C_feedout* fade_out() const {
    for (C_obj* obj : g_objects) {
      if (obj->name == "feedout") return static_cast<const C_feedout*>(obj);
    }
    return nullptr;
  }
};

TEST_F(TitleTest, MenuTable) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    g_roster_unlocked = r.unlocked;
    g_chara_left = kOldLeft;
    g_chara_right = kOldRight;
    C_title* t = make_title();
    t->menu_state = r.state;
    t->cursor = r.cursor;
    set_buttons(r.buttons);
    t->update();

    EXPECT_EQ(t->menu_state, r.want_state);
    EXPECT_EQ(t->cursor, r.want_cursor);
    EXPECT_EQ(t->graph, picture(r.want_picture));
    EXPECT_EQ(g_game_mode, r.mode);
    EXPECT_EQ(g_chara_left, r.left);
    EXPECT_EQ(g_chara_right, r.right);
    EXPECT_EQ(g_wins_needed, r.wins);
    EXPECT_EQ(g_stage, 0);
    EXPECT_TRUE(prints().empty());
    EXPECT_TRUE(cued().empty());

    const C_feedout* fade = fade_out();
    if (kLeaves(r)) {
      ASSERT_NE(fade, nullptr);
      EXPECT_EQ(fade->target, kSceneMain);
      EXPECT_EQ(fade->hold, 0);
      EXPECT_EQ(g_objects.front(), fade) << "inserted at the front";
      ASSERT_EQ(kit().count("stop_sound"), 1u);
      EXPECT_EQ(kit().of("stop_sound")[0].args[0], g_music_table[0]);
    } else {
      EXPECT_EQ(fade, nullptr);
      EXPECT_EQ(kit().count("stop_sound"), 0u);
    }
  }
}

TEST_F(TitleTest, PicturesAreDistinctFramesOfTheBigSheet) {
  // The table compares handles; this makes sure distinct frames have
  // distinct handles and none is the default graphic.
  for (int f : {10, 11, 12, 14, 15, 23, 25, 34, 35, 43, 45, 54, 75, 77}) {
    EXPECT_NE(g_big_frames[f], default_graphic());
    EXPECT_NE(g_big_frames[f], g_big_frames[f - 1]);
  }
}

TEST_F(TitleTest, ConstructorSetsItsOwnValuesAndClearsTheScores) {
  g_game_mode = 2;
  g_chara_left = 4;
  g_chara_right = 8;
  g_stage = 6;
  g_wins_needed = 3;
  g_wins_left = 2;
  g_wins_right = 1;
  g_fouls_left = 1;
  g_fouls_right = 1;
  g_pose_left = 2;
  g_reaction_frames = 17;
  g_hidden_mode = 1;
  C_title t;
  EXPECT_DOUBLE_EQ(t.x, 256.0);
  EXPECT_DOUBLE_EQ(t.y, 320.0);
  EXPECT_EQ(t.draw_key, 10);
  EXPECT_EQ(t.update_key, 0);
  EXPECT_EQ(t.name, "title");
  EXPECT_EQ(t.state, 1);
  EXPECT_EQ(t.graph, default_graphic());
  EXPECT_EQ(t.cursor, 0);
  EXPECT_EQ(t.menu_state, 0);
  EXPECT_EQ(t.first_input_count, 0);
  EXPECT_EQ(t.second_input_count, 0);
  EXPECT_EQ(t.last_position, 8);
  EXPECT_EQ(t.left_choice_base, 15);
  EXPECT_EQ(t.right_choice_base, 35);
  EXPECT_EQ(std::vector<int>(std::begin(t.roster), std::end(t.roster)),
            (std::vector<int>{1, 2, 4, 7, 3, 0, 5, 6, 8, 9}));

  EXPECT_EQ(g_game_mode, 0);
  EXPECT_EQ(g_stage, 0);
  EXPECT_EQ(g_wins_needed, 0);
  EXPECT_EQ(g_wins_left, 0);
  EXPECT_EQ(g_wins_right, 0);
  EXPECT_EQ(g_fouls_left, 0);
  EXPECT_EQ(g_fouls_right, 0);
  // Kept: the characters until chosen again, the hidden mode for the run,
  // and the round values, which belong to the scene start.
  EXPECT_EQ(g_chara_left, 4);
  EXPECT_EQ(g_chara_right, 8);
  EXPECT_EQ(g_hidden_mode, 1);
  EXPECT_EQ(g_pose_left, 2);
  EXPECT_EQ(g_reaction_frames, 17);
  // Nothing is played, stopped or printed by the construction.
  EXPECT_TRUE(kit().calls.empty());
}

TEST_F(TitleTest, ConstructorOffersTheExtendedRosterOnceUnlocked) {
  g_roster_unlocked = 1;
  C_title t;
  EXPECT_EQ(t.last_position, 9);
  EXPECT_EQ(t.left_choice_base, 25);
  EXPECT_EQ(t.right_choice_base, 45);
  EXPECT_EQ(t.first_input_count, 0);
  EXPECT_TRUE(kit().calls.empty()) << "no sound for a roster unlocked in an earlier visit";
}

TEST_F(TitleTest, TwelfthPressOfUpUnlocksTheRosterWithEntry5) {
  C_title* t = make_title();
  for (int press = 1; press <= 13; ++press) {
    SCOPED_TRACE(press);
    // Each press goes down in its own frame; a held key is no new press.
    set_buttons("U");
    t->update();
    set_buttons("U2");
    t->update();
    set_buttons("");
    t->update();
    const bool unlocked = press >= 12;
    EXPECT_EQ(t->first_input_count, press >= 12 ? 12 : press);
    EXPECT_EQ(g_roster_unlocked, unlocked ? 1 : 0);
    EXPECT_EQ(t->last_position, unlocked ? 9 : 8);
    EXPECT_EQ(t->left_choice_base, unlocked ? 25 : 15);
    EXPECT_EQ(t->right_choice_base, unlocked ? 45 : 35);
    EXPECT_EQ(cued(), unlocked ? std::vector<int>{g_sound_table[kSeRosterUnlocked]} : std::vector<int>{});
    EXPECT_EQ(t->menu_state, 0);
  }
  const auto volumes = kit().of("set_sound_volume");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].args, (std::vector<double>{200, double(g_sound_table[kSeRosterUnlocked])}));
  EXPECT_EQ(kit().of("play_sound")[0].args[2], 1);
  EXPECT_EQ(g_hidden_mode, 0);

  // The extended roster at once: the left character menu reaches position 9.
  set_buttons("Z");
  t->update();
  t->menu_state = kTitleLeftCharaMenu;
  t->cursor = 8;
  set_buttons("R");
  t->update();
  EXPECT_EQ(t->cursor, 9);
  EXPECT_EQ(t->graph, g_big_frames[34]);
}

TEST_F(TitleTest, FifthRightPressWithLeftHeldSetsTheHiddenModeWithEntry45) {
  C_title* t = make_title();
  int held = 0;
  for (int press = 1; press <= 6; ++press) {
    SCOPED_TRACE(press);
    set_buttons("L" + std::to_string(++held) + " R");
    t->update();
    set_buttons("L" + std::to_string(++held) + " R2");
    t->update();
    EXPECT_EQ(t->second_input_count, press >= 5 ? 5 : press);
    EXPECT_EQ(g_hidden_mode, press >= 5 ? 1 : 0);
    EXPECT_EQ(cued(), press >= 5 ? std::vector<int>{g_sound_table[kSeHiddenMode]} : std::vector<int>{});
  }
  EXPECT_EQ(g_roster_unlocked, 0);
  EXPECT_EQ(t->menu_state, 0);
}

TEST_F(TitleTest, HiddenInputsCountOnlyTheirOwnPresses) {
  struct Case {
    const char* what;
    std::vector<const char*> frames;  // buttons of each update, one a line
    int first, second;
  };
  const Case cases[] = {
      {"right without left", {"R", "", "R", "", "R", "", "R", "", "R"}, 0, 0},
      {"left held, right held", {"L1 R1", "L2 R2", "L3 R3"}, 0, 1},
      {"left held alone", {"L1", "L2", "L3", "L4", "L5", "L6"}, 0, 0},
      {"left and right pressed together", {"L R"}, 0, 1},
      {"up held is one press", {"U", "U2", "U3", "U4"}, 1, 0},
      {"other buttons between presses", {"U", "X", "U", "R", "U", "D", "U"}, 4, 0},
      {"up and the hidden mode in one frame", {"U L3 R"}, 1, 1},
      {"decide first: nothing counted", {"Z U L3 R"}, 0, 0},
      {"cancel does not reset", {"U", "X", "", "U"}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    C_title* t = make_title();
    for (const char* f : c.frames) {
      // "D" stands for a button the title does not read.
      if (std::string(f) == "D") {
        set_buttons("");
        g_pad_counters[g_pad_slot[kButtonDown]] = 1;
      } else {
        set_buttons(f);
      }
      t->update();
    }
    EXPECT_EQ(t->first_input_count, c.first);
    EXPECT_EQ(t->second_input_count, c.second);
  }
}

TEST_F(TitleTest, HiddenInputsAreNotCountedOnceInForce) {
  g_roster_unlocked = 1;
  g_hidden_mode = 1;
  C_title* t = make_title();
  for (int i = 0; i < 20; ++i) {
    set_buttons(i % 2 == 0 ? "U L5 R" : "L6");
    t->update();
  }
  EXPECT_EQ(t->first_input_count, 0);
  EXPECT_EQ(t->second_input_count, 0);
  EXPECT_TRUE(cued().empty());
}

TEST_F(TitleTest, EveryVisitCountsAfresh) {
  C_title* first = make_title();
  for (int i = 0; i < 11; ++i) {
    set_buttons("U");
    first->update();
    set_buttons("");
    first->update();
  }
  for (int i = 0; i < 4; ++i) {
    set_buttons("L9 R");
    first->update();
  }
  EXPECT_EQ(first->first_input_count, 11);
  EXPECT_EQ(first->second_input_count, 4);
  C_title second;
  EXPECT_EQ(second.first_input_count, 0);
  EXPECT_EQ(second.second_input_count, 0);
  set_buttons("U");
  second.update();
  set_buttons("L9 R");
  second.update();
  EXPECT_EQ(g_roster_unlocked, 0) << "the 12th press must be on one screen";
  EXPECT_EQ(g_hidden_mode, 0);
}

TEST_F(TitleTest, LeavingStopsNothingWithoutMusic) {
  g_bgm = -1;
  C_title* t = make_title();
  t->menu_state = kTitleCourseMenu;
  set_buttons("Z");
  t->update();
  EXPECT_EQ(t->menu_state, kTitleLeaving);
  EXPECT_EQ(kit().count("stop_sound"), 0u);
  EXPECT_NE(fade_out(), nullptr);
}

TEST_F(TitleTest, CourseStartReadsTheLaddersFirstOpponent) {
  // The opponent comes from the ladder, not from a constant.
  const LadderEntry saved = ladder[1][0];
  ladder[1][0].opponent = 5;
  C_title* t = make_title();
  t->menu_state = kTitleCourseMenu;
  t->cursor = 1;
  set_buttons("Z");
  t->update();
  EXPECT_EQ(g_chara_right, 5);
  ladder[1][0] = saved;
}

TEST_F(TitleTest, WholeTwoPlayerPathWithCancelSteps) {
  C_title* t = make_title();
  // One press per update, each followed by a release.
  const char* presses[] = {"Z", "R", "Z",                 // two players
                           "R", "R", "X",                 // back to menu 1 on position 0
                           "R", "Z", "R", "R", "R", "Z",  // left: position 3, character 7
                           "R", "Z",                      // right: position 1, character 2
                           "X",                           // back to the right menu
                           "R", "R", "Z",                 // right: position 2, character 4
                           "R", "R", "Z"};                // four wins
  for (const char* p : presses) {
    set_buttons(p);
    t->update();
    set_buttons("");
    t->update();
  }
  EXPECT_EQ(t->menu_state, kTitleLeaving);
  EXPECT_EQ(g_game_mode, 3);
  EXPECT_EQ(g_chara_left, 7);
  EXPECT_EQ(g_chara_right, 4);
  EXPECT_EQ(g_wins_needed, 4);
}

TEST_F(TitleTest, CancelFromTheWinsMenuKeepsTheStoredCharacters) {
  C_title* t = make_title();
  t->menu_state = kTitleRightCharaMenu;
  t->cursor = 3;
  set_buttons("Z");
  t->update();
  EXPECT_EQ(g_chara_right, 7);
  EXPECT_EQ(t->menu_state, kTitleWinsMenu);
  set_buttons("");
  t->update();
  set_buttons("R");
  t->update();
  EXPECT_EQ(t->cursor, 1);
  set_buttons("X");
  t->update();
  EXPECT_EQ(t->menu_state, kTitleRightCharaMenu);
  EXPECT_EQ(t->cursor, 0);
  EXPECT_EQ(g_chara_right, 7);
  set_buttons("");
  t->update();
  EXPECT_EQ(t->graph, g_big_frames[35]) << "the menu reopens on its first item";
}

// A button whose joypad bit is out of range reads as not pressed and reports
// once for every read, and the reads follow the order of the checks.
TEST_F(TitleTest, BadJoypadBitReportsAtEveryRead) {
  struct Case {
    const char* what;
    std::vector<int> bad;  // logical buttons configured with a bad bit
    int bad_bit;
    int unlocked, hidden;
    int state;
    const char* buttons;
    int errors;
    int want_state;
  };
  const Case cases[] = {
      // Press start reads decide, up (while locked), left (while the hidden
      // mode is off) and right only when left is held.
      {"press start: all bad", {0, 1, 2, 4, 5}, 16, 0, 0, 0, "", 3, 0},
      {"press start: all bad, negative", {0, 1, 2, 4, 5}, -1, 0, 0, 0, "", 3, 0},
      {"press start: decide bad", {4}, 99, 0, 0, 0, "", 1, 0},
      {"press start: decide bad, flags set", {4}, 99, 1, 1, 0, "", 1, 0},
      {"press start: up bad", {2}, 16, 0, 0, 0, "", 1, 0},
      {"press start: up bad, unlocked", {2}, 16, 1, 0, 0, "", 0, 0},
      {"press start: left bad", {0}, 16, 0, 0, 0, "", 1, 0},
      {"press start: left bad, hidden mode", {0}, 16, 0, 1, 0, "", 0, 0},
      {"press start: right bad, left up", {1}, 16, 0, 0, 0, "", 0, 0},
      {"press start: right bad, left held", {1}, 16, 0, 0, 0, "L4", 1, 0},
      {"press start: cancel bad", {5}, 16, 0, 0, 0, "", 0, 0},
      {"press start: decide pressed first", {2, 0}, 16, 0, 0, 0, "Z", 0, 1},
      // The menus read left and right every frame, then cancel, then decide
      // unless cancel was pressed; the first menu reads no cancel.
      {"menu 1: all bad", {0, 1, 2, 4, 5}, 16, 0, 0, 1, "", 3, 1},
      {"menu 1: cancel bad", {5}, 16, 0, 0, 1, "", 0, 1},
      {"courses: all bad", {0, 1, 2, 4, 5}, 16, 0, 0, 2, "", 4, 2},
      {"courses: decide bad", {4}, 16, 0, 0, 2, "", 1, 2},
      {"courses: decide bad after cancel", {4}, 16, 0, 0, 2, "X", 0, 1},
      {"courses: left bad, right works", {0}, 16, 0, 0, 2, "R", 1, 2},
      {"left chara: all bad", {0, 1, 2, 4, 5}, 16, 0, 0, 3, "", 4, 3},
      {"right chara: up bad", {2}, 16, 0, 0, 4, "", 0, 4},
      {"wins: cancel bad, decide works", {5}, 16, 0, 0, 5, "Z", 1, 99},
      {"leaving: all bad", {0, 1, 2, 4, 5}, 16, 0, 0, 99, "", 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    g_roster_unlocked = c.unlocked;
    g_hidden_mode = c.hidden;
    C_title* t = make_title();
    t->menu_state = c.state;
    set_buttons(c.buttons);
    for (int k : c.bad) g_pad_slot[k] = c.bad_bit;
    for (int frame = 0; frame < 2 && t->menu_state == c.state; ++frame) {
      kit().calls.clear();
      t->update();
      EXPECT_EQ(prints(), std::vector<std::string>(static_cast<size_t>(c.errors), "CheckPad error\n"))
          << "frame " << frame;
    }
    EXPECT_EQ(t->menu_state, c.want_state);
  }
}

TEST_F(TitleTest, BadDecideBitLeavesTheScreenWaitingButWorking) {
  // Decide on joypad bit 20: the Z key is never merged and decide never
  // reads as pressed, while the hidden inputs still work.
  g_pad_slot[kButtonDecide] = 20;
  C_title* t = make_title();
  hold_key(44);
  for (int i = 0; i < 12; ++i) {
    hold_key(200, true);
    sample_keyboard();
    sample_pad();
    t->update();
    hold_key(200, false);
    sample_keyboard();
    sample_pad();
    t->update();
  }
  EXPECT_EQ(t->menu_state, 0);
  EXPECT_EQ(g_roster_unlocked, 1);
  EXPECT_EQ(prints().size(), 24u);
}

// The real frame loop: the stage file's "title" cell creates the screen, the
// loader starts the music, keys go through the counters, and decide in the
// course menu stops the music and fades into the duel.
TEST_F(TitleTest, FrameLoopFromStageFileToTheDuel) {
  std::string stage;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 16; ++c) {
      stage += (r == 5 && c == 3) ? "title" : "1";
      stage += c == 15 ? "\n" : ",";
    }
  }
  kit().files["./csv/title.csv"] = stage;
  kit().files["./csv/main.csv"] = "1";
  step();  // frame 1 starts the scene
  ASSERT_EQ(object_names(), (std::vector<std::string>{"title", "haikei", "map"}));
  ASSERT_EQ(kit().count("play_sound"), 1u);
  const int music = static_cast<int>(kit().of("play_sound")[0].args[0]);
  EXPECT_EQ(music, g_music_table[0]);
  EXPECT_EQ(kit().of("play_sound")[0].args[1], kit::kPlayLoop);

  const int z = 44, right = 205;
  const int script[] = {z, 0, z, 0, right, 0, right, 0};
  for (int key : script) {
    std::fill(std::begin(kit().keys), std::end(kit().keys), 0);
    if (key != 0) hold_key(key);
    kit().calls.clear();
    step();
    EXPECT_EQ(kit().count("stop_sound"), 0u);
  }
  EXPECT_EQ(title_pictures(), std::vector<double>{double(g_big_frames[14])});
  kit().calls.clear();
  hold_key(z);
  step();
  EXPECT_EQ(g_game_mode, 2);
  EXPECT_EQ(g_chara_left, 2);
  EXPECT_EQ(g_chara_right, 3);
  EXPECT_EQ(g_wins_needed, 1);
  ASSERT_EQ(kit().count("stop_sound"), 1u);
  EXPECT_EQ(kit().of("stop_sound")[0].args[0], music);
  // The menu frame is still drawn in the decide frame, the default graphic
  // from the next frame on.
  EXPECT_EQ(title_pictures(), std::vector<double>{double(g_big_frames[14])});

  hold_key(z, false);
  kit().calls.clear();
  step();
  EXPECT_EQ(title_pictures(), std::vector<double>{double(default_graphic())});
  // 52 updates of the fade (this one included), then the clear, then the
  // duel scene starts.
  steps(51);
  EXPECT_EQ(g_scene, kSceneMain);
  EXPECT_EQ(g_run_state, kRunClear);
  step();
  step();
  EXPECT_EQ(g_run_state, kRunScene);
  EXPECT_EQ(g_game_mode, 2) << "the duel scene starts with the title's choice";
  EXPECT_EQ(g_chara_right, 3);
  EXPECT_EQ(kit().count("stop_sound"), 0u);
}

}  // namespace
}  // namespace kz::test
