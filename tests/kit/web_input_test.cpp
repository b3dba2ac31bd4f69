// The browser's keys and gamepads as the game's codes: the same keys as the
// desktop kit, the layout rule for letters, the latch, and the joypad mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/desktop/keymap.h"
#include "kit/web/web_input.h"

namespace kit::web_input {
namespace {

constexpr int kA = 0x1E, kQ = 0x10, kW = 0x11, kY = 0x15, kZ = 0x2C, kM = 0x32;

TEST(WebKeys, NameTheSameKeysAsTheDesktop) {
  const std::array<bool, 256> named = named_codes();
  for (int dik = 0; dik < 256; ++dik) {
    EXPECT_EQ(named[static_cast<size_t>(dik)], keymap::scancode_of(dik) != SDL_SCANCODE_UNKNOWN) << "code " << dik;
  }
  const std::vector<std::pair<std::string, int>> keys = {
      {"Escape", 0x01},  {"KeyZ", kZ},          {"KeyM", kM},         {"ArrowLeft", 0xCB}, {"ArrowDown", 0xD0},
      {"Enter", 0x1C},   {"NumpadEnter", 0x9C}, {"ShiftRight", 0x36}, {"F11", 0x57},       {"Digit0", 0x0B},
      {"IntlYen", 0x7D}, {"OSLeft", 0xDB},      {"MetaLeft", 0xDB},   {"Fn", 0},           {"", 0},
      {"keyz", 0}};
  for (const auto& [code, dik] : keys) EXPECT_EQ(dik_of_code(code), dik) << code;
}

TEST(WebKeys, LettersFollowTheLayoutOtherKeysThePosition) {
  struct Case {
    const char* code;
    const char* key;
    int dik;
  };
  const Case cases[] = {
      {"KeyZ", "z", kZ},        {"KeyZ", "Z", kZ},     // shifted
      {"KeyQ", "a", kA},        {"KeyA", "q", kQ},     // AZERTY
      {"KeyW", "z", kZ},        {"KeyZ", "w", kW},     // AZERTY
      {"KeyY", "z", kZ},        {"KeyZ", "y", kY},     // QWERTZ
      {"KeyA", "ф", kA},        {"KeyZ", "Dead", kZ},  // no Latin letter: the position
      {"KeyM", ",", kM},        {"KeyZ", "", kZ},
      {"Semicolon", "m", 0x27}, {"Digit1", "a", 0x02},  // not a letter position
      {"Space", "z", 0x39},
  };
  for (const Case& c : cases) EXPECT_EQ(dik_of_event(c.code, c.key), c.dik) << c.code << " " << c.key;
}

std::vector<int> down(Keyboard& k) {
  std::uint8_t keys[256];
  k.read(keys);
  std::vector<int> out;
  for (int i = 0; i < 256; ++i) {
    if (keys[i] != 0) out.push_back(i);
  }
  return out;
}

TEST(WebKeyboard, ATapBetweenTwoReadsReadsDownOnce) {
  Keyboard k;
  k.key_down("KeyZ", "z");
  k.key_up("KeyZ");
  EXPECT_EQ(down(k), std::vector<int>{kZ});
  EXPECT_EQ(down(k), std::vector<int>{});
}

TEST(WebKeyboard, AHeldKeyReadsDownUntilReleased) {
  Keyboard k;
  k.key_down("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{kZ});
  k.key_down("KeyZ", "z");  // auto-repeat
  EXPECT_EQ(down(k), std::vector<int>{kZ});
  k.key_up("KeyZ");
  EXPECT_EQ(down(k), std::vector<int>{});
}

TEST(WebKeyboard, TheReleaseLiftsTheCodeChosenAtThePress) {
  Keyboard k;
  k.key_down("KeyQ", "a");
  EXPECT_EQ(down(k), std::vector<int>{kA});
  k.key_up("KeyQ");  // the layout may have changed meanwhile
  EXPECT_EQ(down(k), std::vector<int>{});
}

TEST(WebKeyboard, AReleaseAndANewPressBetweenTwoReadsReadUpThenDown) {
  Keyboard k;
  k.key_down("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{kZ});
  k.key_up("KeyZ");
  k.key_down("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{}) << "the release";
  EXPECT_EQ(down(k), std::vector<int>{kZ}) << "the new press";
}

// A key is pressed only when the page sees it go down while it has the
// focus. The page hears no key while it has not the focus and nothing of the
// keys when it comes back: a key down then announces itself by its repeats,
// which are no press until it has been let go and pressed again; a key
// pressed after the return is a press at once. A pad button held across the
// change, or pressed while away, is held back until it is let go.
TEST(WebKeyboard, OnlyAKeyGoingDownWhileThePageHasTheFocusIsAPress) {
  Keyboard k;
  // Z held, the focus away, Z let go there: Z pressed after the return is a
  // press at once.
  k.key_down("KeyZ", "z");
  k.key_down("KeyM", "m");
  k.focus_lost();
  EXPECT_EQ(down(k), (std::vector<int>{kZ, kM})) << "a press not yet read is not lost";
  EXPECT_EQ(down(k), std::vector<int>{}) << "away, every key is up";
  k.focus_gained();
  k.key_down("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{kZ}) << "pressed after the return";
  k.key_up("KeyZ", "z");
  k.key_up("KeyM", "m");  // let go after the return, pressed before
  EXPECT_EQ(down(k), std::vector<int>{});
  // Z pressed in another window and held as the page takes the focus: its
  // repeats come, it is let go, and only the next press counts.
  k.focus_lost();
  k.focus_gained();
  k.key_down("KeyZ", "z", true);
  k.key_down("KeyZ", "z", true);
  EXPECT_EQ(down(k), std::vector<int>{}) << "held since before the return";
  k.key_up("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{});
  k.key_down("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{kZ}) << "pressed again";
  k.key_up("KeyZ", "z");
  EXPECT_EQ(down(k), std::vector<int>{});
  // Pad 1's face button held across the change, and pad 2's pressed while
  // away: neither is a press until let go and pressed again.
  k.hold("pad 1", kZ, true);
  EXPECT_EQ(down(k), std::vector<int>{kZ});
  k.focus_lost();
  k.hold("pad 1", kZ, true);
  k.hold("pad 2", kM, true);
  k.focus_gained();
  k.hold("pad 1", kZ, true);
  k.hold("pad 2", kM, true);
  EXPECT_EQ(down(k), std::vector<int>{});
  k.hold("pad 1", kZ, false);
  k.hold("pad 2", kM, false);
  k.hold("pad 1", kZ, true);
  k.hold("pad 2", kM, true);
  EXPECT_EQ(down(k), (std::vector<int>{kZ, kM}));
}

TEST(WebKeyboard, APadsFaceButtonIsADuelKeyBesideTheKey) {
  Keyboard k;
  k.hold("pad 1", kZ, true);
  k.hold("pad 1", kZ, false);
  EXPECT_EQ(down(k), std::vector<int>{kZ}) << "a short press is latched";
  k.key_down("KeyZ", "z");
  k.hold("pad 1", kZ, true);
  k.hold("pad 1", kZ, false);
  EXPECT_EQ(down(k), std::vector<int>{kZ});
  EXPECT_EQ(down(k), std::vector<int>{kZ}) << "the key still holds Z";
  k.hold("pad 2", kM, true);
  k.key_up("KeyZ");
  EXPECT_EQ(down(k), std::vector<int>{kM});
}

TEST(WebPad, MaskBitsByStandardButtonAndAxis) {
  struct Case {
    const char* what;
    int button;  // -1: none
    double value;
    int axis;  // -1: none
    double position;
    int mask;
  };
  const Case cases[] = {
      {"d-pad down", 13, 1, -1, 0, 1 << 0},
      {"d-pad left", 14, 1, -1, 0, 1 << 1},
      {"d-pad right", 15, 1, -1, 0, 1 << 2},
      {"d-pad up", 12, 1, -1, 0, 1 << 3},
      {"stick down", -1, 0, 1, 0.6, 1 << 0},
      {"stick left", -1, 0, 0, -0.6, 1 << 1},
      {"stick right", -1, 0, 0, 0.6, 1 << 2},
      {"stick up", -1, 0, 1, -0.6, 1 << 3},
      {"stick at half", -1, 0, 0, 0.5, 0},
      {"right stick", -1, 0, 2, 1.0, 0},
      {"X", 2, 1, -1, 0, 1 << 4},
      {"Y", 3, 1, -1, 0, 1 << 5},
      {"B", 1, 1, -1, 0, 1 << 6},
      {"A", 0, 1, -1, 0, 1 << 7},
      {"left shoulder", 4, 1, -1, 0, 1 << 8},
      {"right shoulder", 5, 1, -1, 0, 1 << 9},
      {"back", 8, 1, -1, 0, 1 << 10},
      {"start", 9, 1, -1, 0, 1 << 11},
      {"left stick press", 10, 1, -1, 0, 1 << 12},
      {"right stick press", 11, 1, -1, 0, 1 << 13},
      {"left trigger", 6, 0.6, -1, 0, 1 << 14},
      {"right trigger", 7, 0.6, -1, 0, 1 << 15},
      {"trigger under half", 7, 0.4, -1, 0, 0},
      {"home", 16, 1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    Pad pad;
    if (c.button >= 0) {
      pad.pressed[c.button] = c.value > 0;
      pad.value[c.button] = c.value;
    }
    if (c.axis >= 0) pad.axis[c.axis] = c.position;
    EXPECT_EQ(pad_mask(pad), c.mask) << c.what;
    EXPECT_EQ(face_down(pad), c.button >= 0 && c.button <= 3) << c.what;
  }
}

}  // namespace
}  // namespace kit::web_input
