// The player's devices during an online match, read through the desktop kit:
// a tap that the kit hands to one read is not lost in a tick of the frame
// loop that made no frame, and what was done while waiting for the match is
// not the match's.
#include <SDL.h>
#include <gtest/gtest.h>

#include "desktop/desktop_fixture.h"
#include "kit/kit.h"
#include "online/input.h"
#include "online/match.h"

namespace kit {
namespace {

using OnlineDevices = test::DesktopFixture;

const online::ButtonMap kDefaults{{1, 2, 3, 0, 7, 6, 4, 8}, {203, 205, 200, 208, 44, 45, 46, 30}};

TEST_F(OnlineDevices, ATapCountsInTheNextFrameWhateverTheTicksBetween) {
  online::PlayHooks hooks = online::device_hooks(kDefaults);
  const auto tick = [&] {
    EXPECT_EQ(process_messages(), 0);
    return hooks.quitting();
  };
  const std::uint16_t strike = online::kStrikeBit | (1u << 4);

  // A tap, then a tick that makes no frame (early, or held back for the
  // other side), then one that does.
  push_key(SDL_SCANCODE_Z, true);
  push_key(SDL_SCANCODE_Z, false);
  EXPECT_FALSE(tick());
  EXPECT_FALSE(tick());
  EXPECT_EQ(hooks.local(1), strike) << "the tap reaches the frame";
  EXPECT_EQ(hooks.local(2), strike) << "every frame of that tick shares it";
  EXPECT_FALSE(tick());
  EXPECT_EQ(hooks.local(3), 0) << "and it is one press, not a held key";

  // A tap while the match has not begun stays out of it.
  push_key(SDL_SCANCODE_Z, true);
  push_key(SDL_SCANCODE_Z, false);
  EXPECT_FALSE(tick());
  hooks.waiting();
  EXPECT_FALSE(tick());
  EXPECT_EQ(hooks.local(1), 0);

  // A held key is down in each frame; Escape quits at once.
  push_key(SDL_SCANCODE_Z, true);
  EXPECT_FALSE(tick());
  EXPECT_EQ(hooks.local(2), strike);
  EXPECT_FALSE(tick());
  EXPECT_EQ(hooks.local(3), strike);
  push_key(SDL_SCANCODE_ESCAPE, true);
  EXPECT_TRUE(tick());
}

}  // namespace
}  // namespace kit
