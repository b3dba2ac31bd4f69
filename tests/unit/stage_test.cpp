// The stage reader: the cell grammar, its limits, and what a scene start
// builds from a stage file.
#include <string>
#include <typeinfo>
#include <vector>

#include "duel/displays.h"
#include "duel/hefect.h"
#include "duel/kyara.h"
#include "duel/sinpan.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "resources/resources.h"
#include "screens/result.h"
#include "screens/title.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

class StageTest : public GameTest {
 protected:
  // Loads `text` as the title scene's stage file.
  void load(const std::string& text) {
    kit().files["./csv/title.csv"] = text;
    g_scene = kSceneTitle;
    load_stage();
  }
  // Names of the objects created, in creation order (the list holds them in
  // reverse).
  std::vector<std::string> created() {
    std::vector<std::string> names = object_names();
    return {names.rbegin(), names.rend()};
  }
};

// 192 cells, the first few given, the rest '0'.
std::string grid(const std::vector<std::string>& first) {
  std::string s;
  for (int i = 0; i < 192; ++i) {
    s += i < static_cast<int>(first.size()) ? first[static_cast<size_t>(i)] : "0";
    s += (i % 16 == 15) ? "\n" : ",";
  }
  return s;
}

TEST_F(StageTest, CellForms) {
  struct Case {
    std::string cell;
    int stored;
    std::string creates;  // "" for nothing
  } cases[] = {
      {"7", 7, ""},
      {"-1", -1, ""},
      {"0", 0, ""},
      {"12abc", 12, ""},
      {"  +42", 42, ""},
      {"00", 0, ""},
      {"", 0, ""},
      {"0\r", 0, ""},
      {"5\r", 5, ""},
      {"title", 0, "title"},
      {"title:3", 3, "title"},
      {"title:-2x", -2, "title"},
      {"Title", 0, ""},
      {":9", 9, ""},
      {"99999999999", 2147483647, ""},
      {"-99999999999", -2147483647 - 1, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    load(grid({c.cell}));
    EXPECT_EQ(g_map.tiles[0][0], c.stored) << "cell '" << c.cell << "'";
    const std::vector<std::string> want =
        c.creates.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.creates};
    EXPECT_EQ(created(), want) << "cell '" << c.cell << "'";
    TearDown();
  }
}

// The engine knows no object class: each name reaches the game's factory,
// which the start-up handed it, and must come back as its own class. Other
// objects' names and near misses create nothing.
TEST_F(StageTest, EachObjectNameCreatesItsOwnClass) {
  // Classes by their (mangled) names, which a failure prints readably.
  const std::string hefect = typeid(C_hefect).name();
  struct Case {
    std::string cell;
    std::vector<std::string> classes;  // in creation order
  } cases[] = {
      {"title", {typeid(C_title).name()}},
      {"gotan", {typeid(C_gotan).name()}},
      {"kyara1", {typeid(C_kyara1).name()}},
      {"kyara2", {typeid(C_kyara2).name()}},
      {"sinpan:-1", {typeid(C_sinpan).name()}},
      {"fre", {typeid(C_fre).name()}},
      {"katimake", {typeid(C_katimake).name()}},
      {"rset", {typeid(C_result).name(), hefect, hefect, hefect}},
      {"staff", {typeid(C_staff).name()}},
      {"map", {}},
      {"haikei", {}},
      {"feedout", {}},
      {"hefect", {}},
      {"mfrash", {}},
      {"result", {}},
      {"kyara", {}},
      {"KYARA1", {}},
      {"sinpan ", {}},
  };
  for (const Case& c : cases) {
    SetUp();
    load(grid({c.cell}));
    std::vector<std::string> made;
    for (auto it = g_objects.rbegin(); it != g_objects.rend(); ++it) {
      const auto& object = **it;
      made.emplace_back(typeid(object).name());
    }
    EXPECT_EQ(made, c.classes) << "cell '" << c.cell << "'";
    TearDown();
  }
}

// The result screen's three pictures: header, figure and banner, made after
// the screen and so in front of it in the list.
TEST_F(StageTest, TheResultSetMakesTheScreensThreePicturesInOrder) {
  load(grid({"rset"}));
  std::vector<std::int32_t> kinds;
  for (const C_obj* obj : g_objects) {
    if (const auto* h = dynamic_cast<const C_hefect*>(obj)) kinds.push_back(h->kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{9, 8, 7}));
}

TEST_F(StageTest, ObjectsAreCreatedAtTheirCellCentresInReverseListOrder) {
  std::vector<std::string> cells(40, "1");
  cells[17] = "gotan";  // row 1, column 1
  cells[35] = "gotan";  // row 2, column 3
  load(grid(cells));
  ASSERT_EQ(g_objects.size(), 2u);
  EXPECT_DOUBLE_EQ(g_objects.front()->x, 3.5 * 32);
  EXPECT_DOUBLE_EQ(g_objects.back()->x, 1.5 * 32);
  EXPECT_EQ(g_map.tiles[1][0], 1);
  EXPECT_EQ(g_map.tiles[1][1], 0);
}

TEST_F(StageTest, SixteenCharactersEndACellAndTheNextCharacterStartsAnother) {
  // Sixteen characters fill a cell; the "7" right after them begins the next.
  load(std::string("0000000000000042") + "7,8\n" + grid({}));
  EXPECT_EQ(g_map.tiles[0][0], 42);
  EXPECT_EQ(g_map.tiles[0][1], 7);
  EXPECT_EQ(g_map.tiles[0][2], 8);
}

TEST_F(StageTest, RowsAreCountedInCellsNotLines) {
  // A first line of 17 cells pushes everything after it one column on.
  std::string text;
  for (int i = 0; i < 17; ++i) text += std::to_string(i + 1) + (i == 16 ? "\n" : ",");
  text += "99\n";
  load(text);
  EXPECT_EQ(g_map.tiles[0][15], 16);
  EXPECT_EQ(g_map.tiles[1][0], 17);
  EXPECT_EQ(g_map.tiles[1][1], 99);
}

TEST_F(StageTest, ShortFileEndsInCellsOfEndBytes) {
  g_map.tiles[11][15] = 55;
  load("3,title");  // no separator after the name: it runs into the end bytes
  EXPECT_EQ(g_map.tiles[0][0], 3);
  EXPECT_EQ(g_map.tiles[0][1], 0);
  EXPECT_EQ(g_map.tiles[11][15], 0);
  EXPECT_TRUE(g_objects.empty());
}

TEST_F(StageTest, MissingFilePrintsReadErrerAndChangesNothing) {
  g_map.tiles[3][3] = 77;
  g_bgm = 1234;
  g_scene = kSceneMain;
  load_stage();
  const auto prints = kit().of("screen_print");
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0].text, "read errer\n");
  EXPECT_EQ(g_map.tiles[3][3], 77);
  EXPECT_EQ(g_bgm, 1234);
  EXPECT_EQ(kit().count("play_sound"), 0u);
}

TEST_F(StageTest, TitleMusicLoopsAtVolume100AndOtherScenesStartNone) {
  load(grid({}));
  EXPECT_EQ(g_bgm, g_music_table[0]);
  const auto volume = kit().of("set_sound_volume");
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_EQ(volume[0].args, (std::vector<double>{100, double(g_music_table[0])}));
  const auto play = kit().of("play_sound");
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(play[0].args, (std::vector<double>{double(g_music_table[0]), 3, 1}));

  kit().calls.clear();
  kit().files["./csv/main.csv"] = grid({});
  g_scene = kSceneMain;
  load_stage();
  EXPECT_EQ(g_bgm, -1);
  EXPECT_EQ(kit().count("play_sound"), 0u);
  EXPECT_EQ(kit().count("stop_sound"), 0u);  // the title's music is not stopped here
}

TEST_F(StageTest, StopBgmStopsOnlyARealHandle) {
  g_bgm = -1;
  stop_bgm();
  EXPECT_EQ(kit().count("stop_sound"), 0u);
  g_bgm = 77;
  stop_bgm();
  ASSERT_EQ(kit().count("stop_sound"), 1u);
  EXPECT_EQ(kit().of("stop_sound")[0].args[0], 77);
}

}  // namespace
}  // namespace kz::test
