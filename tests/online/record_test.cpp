// The merged input kept as a replay script: a line for each change, and a
// script cut at the match's last frame holds no line of a later one (the
// runner refuses a script with lines past its frame count).
#include <gtest/gtest.h>

#include "online/input_record.h"

namespace online {
namespace {

RawInput keys_down(std::initializer_list<int> keys, int pad = 0) {
  RawInput in;
  for (int k : keys) in.keys[static_cast<size_t>(k)] = 1;
  in.pad1 = pad;
  return in;
}

TEST(InputRecord, AScriptHoldsTheChangesUpToItsLastFrameOnly) {
  InputRecord record;
  record.frame(1, keys_down({}));
  record.frame(2, keys_down({44}));        // Z down
  record.frame(3, keys_down({44, 50}));    // M down
  record.frame(4, keys_down({}, 1 << 4));  // both up, a pad button down
  record.frame(5, keys_down({}, 1 << 4));
  record.frame(6, keys_down({50}));  // the pad button up, M down

  const struct {
    Frame last;
    std::string lines;
  } cases[] = {
      {1, ""},
      {2, "2 Z down\n"},
      {3, "2 Z down\n3 M down\n"},
      {5, "2 Z down\n3 M down\n4 Z up\n4 M up\n4 pad4 down\n"},
      {6, "2 Z down\n3 M down\n4 Z up\n4 M up\n4 pad4 down\n6 M down\n6 pad4 up\n"},
  };
  for (const auto& c : cases) {
    const std::string script = record.script(77, "ABC234", c.last);
    SCOPED_TRACE(script);
    const std::string tail = "# seed 77\n# frames " + std::to_string(c.last) + "\n" + c.lines;
    ASSERT_GE(script.size(), tail.size());
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
    EXPECT_NE(script.find("online match ABC234"), std::string::npos);
  }
}

}  // namespace
}  // namespace online
