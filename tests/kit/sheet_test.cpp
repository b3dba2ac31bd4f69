// Loading sprite sheets through the kit: cutting, mirroring, refusal of bad
// files with the log line, and handle validity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/kit.h"
#include "kit/shared.h"
#include "kit_in_temp_dir.h"
#include "support/replay_run.h"

namespace kit {
namespace {

using kz::test::TempDir;

// A sheet of cols x rows cells of w x h; cell n has red = 10 * n and its
// left-most column green, so a frame's cell and its orientation both show.
void write_sheet(const std::string& path, int cols, int rows, int w, int h) {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(cols * w) * rows * h * 4);
  for (int y = 0; y < rows * h; ++y) {
    for (int x = 0; x < cols * w; ++x) {
      const int n = (y / h) * cols + x / w;
      std::uint8_t* p = &rgba[(static_cast<size_t>(y) * cols * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(10 * n);
      p[1] = x % w == 0 ? 255 : 0;
      p[2] = 0;
      p[3] = 255;
    }
  }
  kz::test::write_png(path, cols * w, rows * h, rgba);
}

class SheetTest : public KitInTempDir {
 protected:
  // The pixel at (x, y) after drawing `graph` with its top-left at (0, 0).
  std::uint16_t drawn(int graph, int x, int y) {
    shared::state().frame.clear(0);
    EXPECT_EQ(draw_image(0, 0, graph, 1), 0);
    return shared::state().frame.at(x, y);
  }
};

TEST_F(SheetTest, FramesAreCutInReadingOrder) {
  write_sheet("s.png", 3, 2, 4, 5);
  int handles[6] = {};
  ASSERT_EQ(load_sheet("s.png", 6, 3, 2, 4, 5, handles), 0);
  for (int n = 0; n < 6; ++n) {
    EXPECT_NE(handles[n], 0);
    EXPECT_NE(handles[n], -1);
    EXPECT_EQ(drawn(handles[n], 1, 1) >> 11, rgb_to_565(10 * n, 0, 0) >> 11) << n;
    EXPECT_EQ(drawn(handles[n], 0, 0) & 0x07E0, 0x07E0);  // green edge on the left
    EXPECT_EQ(shared::state().frame.at(4, 0), 0) << "a frame is only its cell";
  }
}

TEST_F(SheetTest, MirroredFrameNIsCellNFlipped) {
  write_sheet("m.png", 3, 2, 4, 5);
  int handles[6] = {};
  ASSERT_EQ(load_sheet_mirrored("m.png", 6, 3, 2, 4, 5, handles), 0);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(drawn(handles[n], 1, 1) >> 11, rgb_to_565(10 * n, 0, 0) >> 11) << n;
    EXPECT_EQ(drawn(handles[n], 3, 0) & 0x07E0, 0x07E0) << "green edge now on the right";
    EXPECT_EQ(drawn(handles[n], 0, 0) & 0x07E0, 0) << n;
  }
}

TEST_F(SheetTest, BadFilesFailWithMinusOneAndALogLine) {
  write_sheet("wide.png", 3, 2, 4, 5);
  std::ofstream("text.png") << "not a picture at all";
  // A JPEG-like or BMP file must not pass either; an empty file is not a PNG.
  std::ofstream("empty.png");
  const char* files[] = {"absent.png", "text.png", "empty.png", "wide.png"};
  for (const char* file : files) {
    int handles[6] = {7, 7, 7, 7, 7, 7};
    // wide.png is 12 x 10: ask for a grid it does not match exactly.
    EXPECT_EQ(load_sheet(file, 6, 2, 2, 4, 5, handles), -1) << file;
    for (int h : handles) EXPECT_EQ(h, 7) << "handles are left alone";
  }
  const std::string log = log_text();
  for (const char* file : files) {
    EXPECT_NE(log.find(std::string("画像ファイル ") + file + " のロードに失敗しました"), std::string::npos)
        << log;
  }
}

TEST_F(SheetTest, CountBeyondTheGridIsRefused) {
  write_sheet("s.png", 2, 2, 4, 4);
  int handles[5] = {};
  EXPECT_EQ(load_sheet("s.png", 5, 2, 2, 4, 4, handles), -1);
  EXPECT_EQ(load_sheet("s.png", 0, 2, 2, 4, 4, handles), -1);
  EXPECT_EQ(load_sheet("s.png", 3, 2, 2, 4, 4, handles), 0);
}

TEST_F(SheetTest, InvalidHandlesDrawNothing) {
  write_sheet("s.png", 1, 1, 4, 4);
  int handle = 0;
  ASSERT_EQ(load_sheet("s.png", 1, 1, 1, 4, 4, &handle), 0);
  for (const int bad : {0, -1, handle + 1, handle - 1, 0x7FFFFFFF, shared::kSoundBase}) {
    EXPECT_EQ(draw_image(0, 0, bad, 1), -1) << bad;
    EXPECT_EQ(draw_rotated(10, 10, 1, 0, bad, 1, 0), -1) << bad;
  }
}

TEST_F(SheetTest, UnwritableLogDoesNotStopLoading) {
  // A folder in the log's place cannot be opened as a file, even by root.
  shared::close_log_file();
  std::filesystem::remove("Log.txt");
  std::filesystem::create_directory("Log.txt");
  shared::open_log_file();
  write_sheet("s.png", 1, 1, 4, 4);
  int handle = 0;
  EXPECT_EQ(load_sheet("absent.png", 1, 1, 1, 4, 4, &handle), -1);
  EXPECT_EQ(load_sheet("s.png", 1, 1, 1, 4, 4, &handle), 0);
  EXPECT_EQ(draw_image(0, 0, handle, 1), 0);
}

}  // namespace
}  // namespace kit
