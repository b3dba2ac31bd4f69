// The world as one value: a copy holds every object of its own class, a
// world put back plays the very frames the original played, and the digest
// changes with any part of it.
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "duel/displays.h"
#include "duel/duel_state.h"
#include "duel/hefect.h"
#include "engine/fade.h"
#include "engine/loop.h"
#include "engine/map.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "engine/world.h"
#include "input/buttons.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

// A 16 x 12 stage with the given cells first.
std::string stage(const std::string& cells) {
  std::string s = cells;
  int count = 1;
  for (char c : cells) count += c == ',';
  for (int i = count; i < 192; ++i) s += i % 16 == 0 ? "\n0" : ",0";
  return s + "\n";
}

class WorldTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    kit().files["./csv/title.csv"] = stage("title");
    kit().files["./csv/main.csv"] = stage("kyara1,kyara2,sinpan,gotan,fre,katimake,7");
    kit().files["./csv/result.csv"] = stage("rset");
    kit().files["./csv/staff.csv"] = stage("staff");
    kit().recording = false;
  }
};

TEST_F(WorldTest, ACopyHoldsEveryObjectOfItsOwnClass) {
  for (const char* name : {"title", "gotan", "kyara1", "kyara2", "sinpan", "fre", "katimake", "rset", "staff"}) {
    create_object(name, 10, 20);
  }
  add_object(new C_feedout(kSceneMain, 3));
  add_object(new C_feedin());
  add_object(new C_mfrash());
  add_object(new C_hefect(1, 2, 4, 1.0, 0));
  add_object(&g_map);
  add_object(&g_haikei);
  g_objects.front()->x = 77;

  const World copy(g_world);
  ASSERT_EQ(copy.objects.size(), g_objects.size());
  auto it = g_objects.begin();
  for (const C_obj* c : copy.objects) {
    const C_obj* original = *it++;
    EXPECT_EQ(typeid(*c), typeid(*original)) << original->name;
    EXPECT_NE(c, original) << original->name << ": a copy, not the same object";
    EXPECT_EQ(c->name, original->name);
    EXPECT_EQ(c->x, original->x);
  }
  EXPECT_EQ(copy.objects.front(), &copy.haikei) << "the copy's scenery is its own";
  EXPECT_EQ(*std::next(copy.objects.begin()), &copy.map);

  // Put back after a change, the world is the copy again, objects and all.
  g_objects.front()->x = 1;
  create_object("gotan", 0, 0);
  g_world = copy;
  EXPECT_EQ(g_objects.size(), copy.objects.size());
  EXPECT_EQ(g_objects.front(), &g_haikei);
  EXPECT_EQ(world_digest(g_world), world_digest(copy));
}

// Plays `frames` frames with Z and M pressed at the given frames, and keeps
// the digest after each and every call the game made of the kit.
std::vector<std::string> play(int frames, const std::vector<std::pair<int, int>>& presses,
                              const std::function<void()>& step) {
  std::vector<std::string> out;
  kit::fake::Fake& k = kit::fake::get();
  k.recording = true;
  for (int f = 0; f < frames; ++f) {
    k.keys[kKeyZ] = k.keys[kKeyM] = 0;
    for (const auto& [frame, key] : presses) {
      if (frame == f) k.keys[key] = 1;
    }
    k.calls.clear();
    step();
    std::string line = std::to_string(world_digest(g_world));
    for (const kit::fake::Call& c : k.calls) {
      line += " " + c.op + ":" + c.text;
      // The fake numbers the files it opens afresh every time.
      if (c.op.rfind("file_", 0) == 0) continue;
      for (double a : c.args) line += "," + std::to_string(a);
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(WorldTest, AWorldPutBackPlaysTheVeryFramesItPlayedBefore) {
  // A two-player match under way: the duel, with a strike, a clash and a
  // false start ahead of it, a scene change and the next round.
  g_game_mode = kModeTwoPlayers;
  g_wins_needed = 3;
  g_scene = kSceneMain;
  kit().random_value = 40;
  steps(100);
  const World saved = g_world;
  // Presses all through: false starts, strikes and clashes in turn.
  std::vector<std::pair<int, int>> presses;
  for (int f = 30; f < 1200; f += 40) presses.push_back({f, kKeyZ});
  for (int f = 130; f < 1200; f += 55) presses.push_back({f, kKeyM});
  const auto first = play(1200, presses, [this] { step(); });
  g_world = saved;
  const auto again = play(1200, presses, [this] { step(); });
  ASSERT_EQ(first.size(), again.size());
  for (size_t f = 0; f < first.size(); ++f) ASSERT_EQ(again[f], first[f]) << "frame " << f << " after the copy";
  EXPECT_GT(g_wins_left + g_wins_right, 0) << "the frames decided rounds";
}

TEST_F(WorldTest, TheDigestChangesWithAnyPartOfTheWorld) {
  g_scene = kSceneMain;
  steps(3);
  const std::uint64_t before = world_digest(g_world);
  EXPECT_EQ(world_digest(World(g_world)), before) << "a copy digests alike";
  const std::vector<std::pair<const char*, std::function<void(World&)>>> changes = {
      {"run state", [](World& w) { w.run_state = kRunClear; }},
      {"camera", [](World& w) { w.camera_y += 0.5; }},
      {"a key's counter", [](World& w) { w.buttons.keys[kKeyZ] = 1; }},
      {"a pad bit's counter", [](World& w) { w.buttons.pads[7] = 2; }},
      {"wins", [](World& w) { w.wins_right = 1; }},
      {"hidden mode", [](World& w) { w.hidden_mode = 1; }},
      {"music", [](World& w) { w.bgm = 12; }},
      {"a tile", [](World& w) { w.map.tiles[11][15] = 3; }},
      {"an object's place", [](World& w) { w.objects.front()->y += 1; }},
      {"an object's picture",
       [](World& w) {
         for (C_obj* o : w.objects) {
           if (auto* c = dynamic_cast<C_chara*>(o)) c->graph += 1;
         }
       }},
      {"an object gone",
       [](World& w) {
         C_obj* last = w.objects.front();
         w.objects.pop_front();
         if (last != &w.map && last != &w.haikei) last->destroy();
       }},
  };
  for (const auto& [what, change] : changes) {
    World w(g_world);
    change(w);
    EXPECT_NE(world_digest(w), before) << what;
  }
}

}  // namespace
}  // namespace kz::test
