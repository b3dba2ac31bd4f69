// The conduit of --impair on its own, against a connection's ends that only
// keep what comes out: what goes straight on, what waits, in what order,
// what a cut does with what is held, and the budget of bytes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "relay/impaired_conduit.h"

namespace relay::test {
namespace {

// A connection that becomes the left side when "join" reaches the rules.
class Ends : public Conduit::Ends {
 public:
  void to_rules(const std::string& bytes) override {
    rules.push_back(bytes);
    if (bytes == "join") side_ = 0;
  }
  void to_socket(std::string bytes) override { socket.push_back(std::move(bytes)); }
  bool hold(std::size_t bytes) override {
    if (held + bytes > budget) return false;
    held += bytes;
    return true;
  }
  void release(std::size_t bytes) override { held -= bytes; }
  void moved_down() override { ++moved; }
  int side() const override { return side_; }

  std::vector<std::string> rules;
  std::vector<std::string> socket;
  std::size_t held = 0;
  std::size_t budget = std::numeric_limits<std::size_t>::max();
  int moved = 0;

 private:
  int side_ = -1;
};

using Strings = std::vector<std::string>;

struct Fixture {
  explicit Fixture(const char* spec) {
    std::string error;
    impairment = parse_impairment(spec, &error).value();
    conduit = std::make_unique<ImpairedConduit>(io, impairment, ends);
  }
  boost::asio::io_context io;
  Impairment impairment;
  std::shared_ptr<Ends> ends = std::make_shared<Ends>();
  std::unique_ptr<ImpairedConduit> conduit;
};

TEST(RelayConduit, ASideWaitsEachWayInOrderAndNothingElseDoes) {
  Fixture f("left.up=20+-15,left.down=30");
  // Before the connection is a side (a Create, say, and the Room answering
  // it), and the message that makes it one, go straight on.
  f.conduit->up("hello");
  f.conduit->down("room");
  f.conduit->up("join");
  EXPECT_EQ(f.ends->rules, (Strings{"hello", "join"}));
  EXPECT_EQ(f.ends->socket, (Strings{"room"}));
  EXPECT_EQ(f.conduit->most_delay(), Millis(35));

  for (const char* m : {"a", "b", "c", "d"}) f.conduit->up(m);
  f.conduit->down("x");
  f.conduit->down("y");
  EXPECT_EQ(f.ends->rules.size(), 2u);
  EXPECT_EQ(f.ends->socket.size(), 1u);
  EXPECT_EQ(f.ends->held, 6u);
  EXPECT_TRUE(f.conduit->holding_down());

  f.io.run();
  EXPECT_EQ(f.ends->rules, (Strings{"hello", "join", "a", "b", "c", "d"}));
  EXPECT_EQ(f.ends->socket, (Strings{"room", "x", "y"}));
  EXPECT_EQ(f.ends->held, 0u);
  EXPECT_FALSE(f.conduit->holding_down());
  EXPECT_GT(f.ends->moved, 0);
}

// A cut brings what the side sent to the rules at once (its Leave arrives
// before its going) and sends nothing more down.
TEST(RelayConduit, ACutDeliversWhatTheSideSentAndDropsWhatWasForIt) {
  Fixture f("all=200");
  f.conduit->up("join");
  f.conduit->up("input");
  f.conduit->up("leave");
  f.conduit->down("peer");
  f.conduit->cut();
  EXPECT_EQ(f.ends->rules, (Strings{"join", "input", "leave"}));
  f.io.run();
  EXPECT_TRUE(f.ends->socket.empty());
}

// What waits counts against the connection's budget; a message past it is
// not held (the connection is cut for it).
TEST(RelayConduit, WhatWaitsCountsAgainstTheBudget) {
  Fixture f("all=10");
  f.conduit->up("join");
  f.ends->budget = 4;
  f.conduit->up("abc");
  f.conduit->down("de");
  f.conduit->up("f");
  EXPECT_EQ(f.ends->held, 4u);
  f.io.run();
  EXPECT_EQ(f.ends->rules, (Strings{"join", "abc", "f"}));
  EXPECT_TRUE(f.ends->socket.empty());
}

}  // namespace
}  // namespace relay::test
