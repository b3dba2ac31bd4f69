// Button sampling, the merge of keys into joypad bits, CheckPad, and the
// button file.
#include <string>

#include "engine/buttons.h"
#include "engine/world.h"
#include "support/game_test.h"

namespace kz::test {
namespace {

class ButtonsTest : public GameTest {
 protected:
  void sample() {
    sample_keyboard();
    sample_pad();
  }
};

TEST_F(ButtonsTest, KeyCounterCountsHeldFramesAndDropsToZero) {
  std::vector<int> seen;
  for (const bool down : {true, true, true, false}) {
    hold_key(kKeyZ, down);
    sample();
    seen.push_back(g_key_counters[kKeyZ]);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
}

TEST_F(ButtonsTest, KeyboardZReadsAsDecideThroughItsPadBit) {
  hold_key(kKeyZ);
  for (int f = 1; f <= 5; ++f) {
    sample();
    EXPECT_EQ(g_pad_counters[7], f);
    EXPECT_EQ(button(kButtonDecide), f);
  }
}

TEST_F(ButtonsTest, JoypadContinuesFromTheMergedCount) {
  hold_key(kKeyZ);
  for (int f = 0; f < 10; ++f) sample();
  hold_key(kKeyZ, false);
  kit().pad_mask = 1 << 7;
  sample();
  EXPECT_EQ(g_pad_counters[7], 11);
  sample();
  EXPECT_EQ(g_pad_counters[7], 12);
}

TEST_F(ButtonsTest, SharedPadBitTakesTheLargestCount) {
  g_pad_slot[kButtonDecide] = 1;  // Left and Z both on bit 1
  hold_key(kKeyZ);
  sample();
  sample();
  hold_key(203);
  kit().pad_mask = 1 << 1;
  sample();
  EXPECT_EQ(g_pad_counters[1], 3);
}

TEST_F(ButtonsTest, PadBitsAboveFifteenAreIgnored) {
  kit().pad_mask = static_cast<int>(0xFFFF0000u);
  sample();
  for (int b = 0; b < kPadBits; ++b) EXPECT_EQ(g_pad_counters[b], 0);
}

TEST_F(ButtonsTest, SamplingCountsOnlyIntoTheCountersItIsGiven) {
  // The input room keeps no counters of its own: two sets sampled from the
  // same keys count apart, and the game's, the world's, stay as they were.
  ButtonCounters held_long;
  ButtonCounters fresh;
  hold_key(kKeyZ);
  for (int f = 0; f < 3; ++f) {
    sample_keyboard(held_long);
    sample_pad(held_long);
  }
  sample_keyboard(fresh);
  sample_pad(fresh);
  EXPECT_EQ(held_long.keys[kKeyZ], 3);
  EXPECT_EQ(CheckPad(held_long, 7), 3);
  EXPECT_EQ(CheckPad(fresh, 7), 1);
  EXPECT_EQ(g_key_counters[kKeyZ], 0);
  EXPECT_EQ(g_pad_counters[7], 0);

  // The game's names sample into and read the world's own counters, which
  // a saved game holds.
  sample();
  EXPECT_EQ(g_world.buttons.keys[kKeyZ], 1);
  EXPECT_EQ(g_world.buttons.pads[7], 1);
  g_world.buttons.pads[7] = 40;
  EXPECT_EQ(button(kButtonDecide), 40);
  EXPECT_EQ(g_pad_counters[7], 40);
}

TEST_F(ButtonsTest, BadPadBitReadsAsUpAndPrintsCheckPadError) {
  for (const int bad : {-1, 16, 1000000}) {
    kit().calls.clear();
    EXPECT_EQ(CheckPad(bad), 0);
    ASSERT_EQ(kit().count("screen_print"), 1u);
    EXPECT_EQ(kit().of("screen_print")[0].text, "CheckPad error\n");
  }
}

TEST_F(ButtonsTest, OutOfRangeSlotsNeverIndexOutsideTheCounters) {
  g_pad_slot[0] = -7;
  g_key_slot[1] = 256;
  g_key_slot[2] = -1;
  g_pad_slot[3] = 99;
  for (int i = 0; i < 256; ++i) kit().keys[i] = 1;
  sample();                         // AddressSanitizer would catch a stray index here
  EXPECT_EQ(g_pad_counters[2], 0);  // Right's bit: its key 256 is not a key
  EXPECT_EQ(g_pad_counters[7], 1);
}

// Runs load_config with `bytes` as the button file the kit serves (or none
// for a null pointer), and checks that it read the file through the kit and
// closed it again.
void load_config_from(const std::string* bytes) {
  kit::fake::Fake& fake = kit::fake::get();
  fake.files.erase("configsave.dat");
  if (bytes != nullptr) fake.files["configsave.dat"] = *bytes;
  fake.calls.clear();
  load_config();
  ASSERT_EQ(fake.count("file_open"), 1u);
  EXPECT_EQ(fake.of("file_open")[0].text, "configsave.dat");
  EXPECT_EQ(fake.count("file_close"), bytes != nullptr ? 1u : 0u);
}

std::string le32(int v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF);
  return s;
}

TEST_F(ButtonsTest, ConfigFileGivesPadBitsThenKeyCodes) {
  std::string bytes;
  for (int k = 0; k < 8; ++k) bytes += le32(k);
  for (int k = 0; k < 8; ++k) bytes += le32(2 + k);  // digit keys 1 to 8
  bytes += "trailing bytes are ignored";
  load_config_from(&bytes);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(g_pad_slot[k], k);
    EXPECT_EQ(g_key_slot[k], 2 + k);
  }
  hold_key(2 + kButtonDecide);
  sample();
  EXPECT_EQ(button(kButtonDecide), 1);
}

TEST_F(ButtonsTest, MissingOrShortConfigFileGivesTheDefaults) {
  const int defaults_pad[8] = {1, 2, 3, 0, 7, 6, 4, 8};
  const int defaults_key[8] = {203, 205, 200, 208, 44, 45, 46, 30};
  const std::string short_file(63, '\x05');
  for (const std::string* bytes : {static_cast<const std::string*>(nullptr), &short_file}) {
    std::fill(std::begin(g_pad_slot), std::end(g_pad_slot), 42);
    load_config_from(bytes);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(g_pad_slot[k], defaults_pad[k]);
      EXPECT_EQ(g_key_slot[k], defaults_key[k]);
    }
  }
}

TEST_F(ButtonsTest, ExtremeConfigValuesAreKeptAndReportedWhenRead) {
  std::string bytes;
  for (int k = 0; k < 8; ++k) bytes += le32(k == 4 ? 0x7FFFFFFF : k);
  for (int k = 0; k < 8; ++k) bytes += le32(k == 4 ? -2147483647 - 1 : 30);
  load_config_from(&bytes);
  EXPECT_EQ(g_pad_slot[kButtonDecide], 0x7FFFFFFF);
  sample();
  EXPECT_EQ(button(kButtonDecide), 0);
  EXPECT_EQ(kit().of("screen_print").back().text, "CheckPad error\n");
}

TEST_F(ButtonsTest, ButtonFilesOfEveryLengthFromZeroToSeventy) {
  // Bytes that make every slot extreme: pad bits and key codes far outside
  // their arrays, negative and positive.
  std::string bytes;
  for (int i = 0; i < 70; ++i) bytes += static_cast<char>(i % 3 == 0 ? 0x80 : i % 3 == 1 ? 0xFF : 0x7F);
  for (size_t n = 0; n <= 70; ++n) {
    apply_config(reinterpret_cast<const unsigned char*>(bytes.data()), n);
    if (n < 64) {
      EXPECT_EQ(g_pad_slot[kButtonDecide], 7) << n;
      EXPECT_EQ(g_key_slot[kButtonDecide], 44) << n;
    } else {
      EXPECT_EQ(g_pad_slot[0], static_cast<std::int32_t>(0x807FFF80u)) << n;
    }
    for (int i = 0; i < 256; ++i) kit().keys[i] = static_cast<std::uint8_t>(i & 1);
    kit().pad_mask = -1;
    for (int f = 0; f < 3; ++f) {
      sample();
      for (int k = 0; k < kButtons; ++k) button(k);
    }
  }
}

}  // namespace
}  // namespace kz::test
