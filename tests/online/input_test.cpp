// One side's input and the merge of both: either side steers the menus, each
// side strikes only for its own duellist, and nothing else crosses over.
#include <gtest/gtest.h>

#include <array>

#include "online/input.h"

namespace online {
namespace {

// Checks side_input, which packs one side's keys and pad into a 16-bit word, and merge, which
// turns two such words back into key states and one pad value. The first test goes in through
// side(), the second starts from the words themselves. Both rest on kDefaults, so a changed slot
// there moves the expected bits of both.
constexpr int kZ = 44, kX = 45, kM = 50, kV = 47, kEscape = 1, kLeft = 203, kD = 32;

// The position in each list is the button's bit: position 4 holds pad button 7 and key 44, so
// either one gives 1u << 4.
const ButtonMap kDefaults{{1, 2, 3, 0, 7, 6, 4, 8}, {203, 205, 200, 208, 44, 45, 46, 30}};

std::uint16_t side(std::initializer_list<int> keys, int pad = 0, const ButtonMap& map = kDefaults) {
  std::array<std::uint8_t, 256> k{};
  for (int key : keys) k[static_cast<size_t>(key)] = 1;
  return side_input(k.data(), pad, map);
}

TEST(OnlineInput, ASideSendsItsButtonsAndItsStrike) {
  // Only the decide key moves, from 44 to 32, so Z loses bit 4 and keeps its strike bit.
  const ButtonMap decide_on_d{{1, 2, 3, 0, 7, 6, 4, 8}, {203, 205, 200, 208, kD, 45, 46, 30}};
  const struct {
    const char* what;
    std::uint16_t got;
    std::uint16_t want;
  } cases[] = {
      {"nothing", side({}), 0},
      {"Z: decide and the strike", side({kZ}), (1u << 4) | kStrikeBit},
      {"left arrow", side({kLeft}), 1u << 0},
      {"pad 1's A button: decide", side({}, 1 << 7), 1u << 4},
      {"pad 1's left", side({}, 1 << 1), 1u << 0},
      {"Escape, V and M are no button", side({kEscape, kV, kM}), 0},
      {"the player's own decide key", side({kD}, 0, decide_on_d), 1u << 4},
      {"Z strikes whatever decide is", side({kZ}, 0, decide_on_d), kStrikeBit},
      {"a button file's bad slot reads as never pressed",
       side({kX}, 0, ButtonMap{{1, 2, 3, 0, 7, 99, 4, 8}, {203, 205, 200, 208, 44, -5, 46, 30}}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(OnlineInput, EitherSideSteersTheMenusAndEachStrikesForItsOwnDuellist) {
  const std::uint16_t decide = 1u << 4;
  const std::uint16_t right_button = 1u << 1;
  const struct {
    const char* what;
    std::uint16_t left, right;
    bool z, m;
    int pad;
  } cases[] = {
      {"nothing", 0, 0, false, false, 0},
      {"the left side's strike is Z", kStrikeBit, 0, true, false, 0},
      {"the right side's strike is M", 0, kStrikeBit, false, true, 0},
      {"both strike in one frame", kStrikeBit, kStrikeBit, true, true, 0},
      {"the right side decides in a menu", 0, decide, false, false, 1 << 7},
      {"the left side moves right", right_button, 0, false, false, 1 << 2},
      {"both hold a button: one button", decide, decide, false, false, 1 << 7},
  };
  for (const auto& c : cases) {
    const Merged m = merge(c.left, c.right, kDefaults);
    // Decide's default key is 44, which is Z itself. A menu decide must therefore arrive as pad
    // bit 7 with Z still up, or it would count as the left side's strike.
    EXPECT_EQ(m.keys[kZ] != 0, c.z) << c.what;
    EXPECT_EQ(m.keys[kM] != 0, c.m) << c.what;
    EXPECT_EQ(m.pad1, c.pad) << c.what;
    int others = 0;
    for (int k = 0; k < 256; ++k) others += k != kZ && k != kM && m.keys[static_cast<size_t>(k)] != 0;
    EXPECT_EQ(others, 0) << c.what << ": no other key reaches the game";
  }
}

}  // namespace
}  // namespace online
