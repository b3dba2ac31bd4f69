// A fixture for unit tests of the game logic on the recording fake kit: every
// test starts from the state of a freshly started program (globals cleared,
// resources "loaded" with the fake's predictable handles, scene table and
// duel tables built) with an empty object list and no recorded calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fake/fake.h"

namespace kz::test {

// Restores every process-wide variable of the game to its start-up value.
void reset_game_globals();

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  kit::fake::Fake& kit() { return kit::fake::get(); }

  // Holds a raw key (DirectInput code) down or lets it up for the next samples.
  void hold_key(int code, bool down = true) { kit().keys[code] = down ? 1 : 0; }
  // Samples input and runs one step of the run-state machine, as a frame does.
  void step();
  // step() n times.
  void steps(int n);
};

// The names of the objects in the list, front first.
std::vector<std::string> object_names();

}  // namespace kz::test
