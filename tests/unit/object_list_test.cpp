// The object list: stable sorts, insertion during the update pass, reaping,
// and the default sprite draw with its translucent hit boxes.
#include <functional>
#include <string>
#include <vector>

#include "engine/map.h"
#include "engine/obj.h"
#include "resources/resources.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

std::vector<std::string> g_log;

// Logs its updates and draws; can run a callback in its update.
class Probe : public C_obj {
 public:
  Probe(std::string label, int update_key_, int draw_key_) {
    name = std::move(label);
    update_key = update_key_;
    draw_key = draw_key_;
  }
  void update() override {
    g_log.push_back("u:" + name);
    if (on_update) on_update(*this);
  }
  void draw() override { g_log.push_back("d:" + name); }
  std::function<void(Probe&)> on_update;
};

class ObjectListTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    g_log.clear();
  }
  void pass() {
    update_all();
    draw_all();
    reap();
  }
};

TEST_F(ObjectListTest, EmptyAndSingleListsPassWithoutEffect) {
  pass();
  EXPECT_TRUE(g_log.empty());
  add_object(new Probe("one", 3, 7));
  pass();
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:one", "d:one"}));
}

TEST_F(ObjectListTest, EqualKeysKeepInsertionOrderFrameAfterFrame) {
  add_object(new Probe("older", 0, 0));
  add_object(new Probe("newer", 0, 0));
  for (int frame = 0; frame < 3; ++frame) {
    g_log.clear();
    pass();
    // The later insertion stands in front: updated first and drawn first,
    // that is behind the earlier one.
    EXPECT_EQ(g_log, (std::vector<std::string>{"u:newer", "u:older", "d:newer", "d:older"}));
  }
}

TEST_F(ObjectListTest, DrawOrderAmongEqualDrawKeysFollowsUpdateOrder) {
  add_object(new Probe("older", 0, 20));
  add_object(new Probe("newer", 5, 20));
  pass();
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:older", "u:newer", "d:older", "d:newer"}));
}

TEST_F(ObjectListTest, SortsAreStableOverManyKeys) {
  // Keys chosen so that each sort must keep the previous order among equals.
  const int keys[][2] = {{2, 1}, {1, 2}, {2, 2}, {1, 1}, {2, 1}, {1, 2}};
  for (int i = 0; i < 6; ++i) append_object(new Probe(std::to_string(i), keys[i][0], keys[i][1]));
  update_all();
  EXPECT_EQ(object_names(), (std::vector<std::string>{"1", "3", "5", "0", "2", "4"}));
  draw_all();
  EXPECT_EQ(object_names(), (std::vector<std::string>{"1", "5", "2", "3", "0", "4"}));
}

TEST_F(ObjectListTest, AppendedDuringUpdateRunsThisPassAddedRunsNext) {
  auto* spawner = new Probe("spawner", 0, 0);
  spawner->on_update = [](Probe& self) {
    append_object(new Probe("back", 0, 0));
    add_object(new Probe("front", 0, 0));
    self.on_update = nullptr;
  };
  add_object(spawner);
  update_all();
  draw_all();
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:spawner", "u:back", "d:front", "d:spawner", "d:back"}));
  g_log.clear();
  update_all();
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:front", "u:spawner", "u:back"}));
}

TEST_F(ObjectListTest, DyingObjectIsSkippedThenDestroyedByTheNextReap) {
  auto* doomed = new Probe("doomed", 0, 0);
  doomed->on_update = [](Probe& self) { self.state = kStateDying; };
  add_object(new Probe("other", 1, 0));
  add_object(doomed);
  pass();  // frame n: not drawn, marked dead
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:doomed", "u:other", "d:other"}));
  EXPECT_EQ(object_names().size(), 2u);
  EXPECT_EQ(doomed->state, kStateDead);
  g_log.clear();
  pass();  // frame n+1: neither updated nor drawn, then destroyed
  EXPECT_EQ(g_log, (std::vector<std::string>{"u:other", "d:other"}));
  EXPECT_EQ(object_names(), std::vector<std::string>{"other"});
}

TEST_F(ObjectListTest, AddBoxFillsFiveBoxesAndNoMore) {
  C_chara c;
  c.half_w = 3;
  c.half_h = 4;
  for (int i = 0; i < 6; ++i) add_box(c);
  EXPECT_EQ(c.box_count, 5);
  EXPECT_DOUBLE_EQ(c.boxes[4].left, -3);
  EXPECT_DOUBLE_EQ(c.boxes[4].bottom, 4);
  clear_boxes(c);
  EXPECT_EQ(c.box_count, 0);
  EXPECT_DOUBLE_EQ(c.boxes[0].right, 0);
}

TEST_F(ObjectListTest, CharaStartsWithTheDefaultGraphicAndDefaults) {
  C_chara c;
  EXPECT_EQ(c.graph, default_graphic());
  EXPECT_NE(c.graph, 0);
  EXPECT_EQ(c.state, 1);
  EXPECT_EQ(c.name, "noname");
  EXPECT_DOUBLE_EQ(c.box_x_factor, 1.0);
  EXPECT_EQ(c.alpha, 255);
}

TEST_F(ObjectListTest, DefaultDrawShowsBoxesTranslucentlyThenTheSprite) {
  C_chara c;
  c.x = 100;
  c.y = 50;
  c.half_w = 16;
  c.half_h = 64;
  c.graph = 4242;
  c.alpha = 200;
  c.angle = 90;
  add_box(c);
  c.draw();
  const auto& calls = kit().calls;
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[0].op, "set_blend_mode");
  EXPECT_EQ(calls[0].args, (std::vector<double>{1, 128}));
  EXPECT_EQ(calls[1].op, "fill_rect");
  EXPECT_EQ(calls[1].args, (std::vector<double>{84, -14, 116, 114, 0xF800, 1}));
  for (int i = 2; i <= 5; ++i) {
    EXPECT_EQ(calls[i].op, "fill_rect");
    EXPECT_EQ(calls[i].args[0], calls[i].args[2]) << "an unused box is empty";
  }
  EXPECT_EQ(calls[6].args, (std::vector<double>{0, 0}));
  EXPECT_EQ(calls[7].args, (std::vector<double>{1, 200}));
  EXPECT_EQ(calls[8].op, "draw_rotated");
  EXPECT_EQ(calls[8].args[0], 100);
  EXPECT_EQ(calls[8].args[1], 50);
  EXPECT_FLOAT_EQ(static_cast<float>(calls[8].args[3]), static_cast<float>(90 * 3.1415926 / 180));
  EXPECT_EQ(calls[8].args[4], 4242);
  EXPECT_EQ(calls[8].args[5], 1);
  EXPECT_EQ(calls[8].args[6], 0);
  EXPECT_EQ(calls[9].args, (std::vector<double>{0, 0}));
}

TEST_F(ObjectListTest, DefaultDrawSubtractsTheCameraAndTruncates) {
  C_chara c;
  c.x = 10.7;
  c.y = 20.2;
  c.half_w = 5;
  c.half_h = 5;
  add_box(c);
  g_camera_x = 3;
  g_camera_y = -2;
  c.draw();
  const auto fills = kit().of("fill_rect");
  // 10.7 - 5 - 3 = 2.7 -> 2; 20.2 - 5 + 2 = 17.2 -> 17; 12.7 -> 12; 27.2 -> 27.
  EXPECT_EQ(fills[0].args, (std::vector<double>{2, 17, 12, 27, 0xF800, 1}));
  const auto sprite = kit().of("draw_rotated")[0];
  EXPECT_FLOAT_EQ(static_cast<float>(sprite.args[0]), 7.7f);
  EXPECT_FLOAT_EQ(static_cast<float>(sprite.args[1]), 22.2f);
}

TEST_F(ObjectListTest, ZeroBoxFactorHidesEveryBox) {
  C_chara c;
  c.half_w = 10;
  c.half_h = 40;
  add_box(c);
  c.box_x_factor = 0.0;
  c.draw();
  for (const auto& f : kit().of("fill_rect")) EXPECT_EQ(f.args[0], f.args[2]);
}

}  // namespace
}  // namespace kz::test
