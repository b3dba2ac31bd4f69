// The desktop kit's sheets: the first load on a second thread while the
// window opens, a sheet that cannot be loaded fails there at load as it
// would anywhere, and the frames are cut when first drawn and in the frame
// waits, byte for byte the frames cut from the whole sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "kit/cut_frames.h"
#include "kit/kit.h"
#include "kit/shared.h"
#include "support/replay_run.h"

namespace kit {
namespace {

using DesktopSheets = test::DesktopFixture;

TEST_F(DesktopSheets, LoadBesideTheOpeningWindowAndAreCutInTheFrameWaits) {
  kz::test::write_file("gazo/damaged.png", "not a picture at all");
  int untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(load_sheet("gazo/damaged.png", 4, 2, 2, 32, 32, untouched), -1);
  for (const int h : untouched) EXPECT_EQ(h, 7) << "handles are left alone";
  EXPECT_NE(kz::test::read_file("Log.txt").find("画像ファイル gazo/damaged.png のロードに失敗しました"),
            std::string::npos);

  // The game's sheet of small things: 192 frames of 32 x 32.
  const std::string path = std::string(KZ_SOURCE_DIR) + "/data/gazo/小物.png";
  constexpr int kCount = 192;
  std::vector<int> handles(kCount);
  ASSERT_EQ(load_sheet(path.c_str(), kCount, 16, 12, 32, 32, handles.data()), 0);
  EXPECT_EQ(test::kit_frames(handles[0], kCount), std::vector<std::string>(kCount, "uncut"))
      << "nothing is cut at load";
  shared::DecodedImage decoded;
  ASSERT_TRUE(shared::decode_png(path.c_str(), 16 * 32, 12 * 32, &decoded));
  const std::vector<std::string> whole = test::frames_cut_whole(decoded, kCount, 16, 32, 32, false);

  ASSERT_EQ(draw_image(0, 0, handles[100], 1), 0);
  EXPECT_EQ(test::kit_frames(handles[100], 1)[0], whole[100]) << "a frame is cut when first drawn";
  // The game's frames of 16 ms, as many as it takes on a busy machine.
  std::vector<std::string> frames;
  for (int frame = 0; frame < 300 && frames != whole; ++frame) {
    clock_ms();
    sleep_ms(16);
    clock_ms();
    frames = test::kit_frames(handles[0], kCount);
  }
  EXPECT_EQ(frames, whole);
}

}  // namespace
}  // namespace kit
