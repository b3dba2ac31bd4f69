// Loading sprite sheets through the kit: cutting, mirroring, refusal of bad
// files with the log line, and handle validity, with the frames cut at load
// and cut when first drawn alike.
#include <gtest/gtest.h>
#include <lz4.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/kit.h"
#include "kit/shared.h"
#include "kit/web/web_media.h"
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

// The parameter: frames are cut when first drawn instead of at load.
class SheetTest : public KitInTempDir, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    KitInTempDir::SetUp();
    shared::set_cut_when_drawn(GetParam());
  }
  // The pixel at (x, y) after drawing `graph` with its top-left at (0, 0).
  std::uint16_t drawn(int graph, int x, int y) {
    shared::state().frame.clear(0);
    EXPECT_EQ(draw_image(0, 0, graph, 1), 0);
    return shared::state().frame.at(x, y);
  }
};

TEST_P(SheetTest, FramesAreCutInReadingOrder) {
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

TEST_P(SheetTest, MirroredFrameNIsCellNFlipped) {
  write_sheet("m.png", 3, 2, 4, 5);
  int handles[6] = {};
  ASSERT_EQ(load_sheet_mirrored("m.png", 6, 3, 2, 4, 5, handles), 0);
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(drawn(handles[n], 1, 1) >> 11, rgb_to_565(10 * n, 0, 0) >> 11) << n;
    EXPECT_EQ(drawn(handles[n], 3, 0) & 0x07E0, 0x07E0) << "green edge now on the right";
    EXPECT_EQ(drawn(handles[n], 0, 0) & 0x07E0, 0) << n;
  }
}

TEST_P(SheetTest, BadFilesFailWithMinusOneAndALogLine) {
  write_sheet("wide.png", 3, 2, 4, 5);
  std::ofstream("text.png") << "not a picture at all";
  // A JPEG-like or BMP file must not pass either; an empty file is not a PNG.
  std::ofstream("empty.png").close();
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

TEST_P(SheetTest, CountBeyondTheGridIsRefused) {
  write_sheet("s.png", 2, 2, 4, 4);
  int handles[5] = {};
  EXPECT_EQ(load_sheet("s.png", 5, 2, 2, 4, 4, handles), -1);
  EXPECT_EQ(load_sheet("s.png", 0, 2, 2, 4, 4, handles), -1);
  EXPECT_EQ(load_sheet("s.png", 3, 2, 2, 4, 4, handles), 0);
}

TEST_P(SheetTest, InvalidHandlesDrawNothing) {
  write_sheet("s.png", 1, 1, 4, 4);
  int handle = 0;
  ASSERT_EQ(load_sheet("s.png", 1, 1, 1, 4, 4, &handle), 0);
  for (const int bad : {0, -1, handle + 1, handle - 1, 0x7FFFFFFF, shared::kSoundBase}) {
    EXPECT_EQ(draw_image(0, 0, bad, 1), -1) << bad;
    EXPECT_EQ(draw_rotated(10, 10, 1, 0, bad, 1, 0), -1) << bad;
  }
}

TEST_P(SheetTest, UnwritableLogDoesNotStopLoading) {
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

INSTANTIATE_TEST_SUITE_P(Cut, SheetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "WhenDrawn" : "AtLoad"; });

// Everything a cut frame keeps, to compare frames cut one way and the other.
std::string describe(const Image& image) {
  std::ostringstream out;
  out << image.width() << 'x' << image.height() << ' ' << image.box_x() << ',' << image.box_y() << ' '
      << image.box_width() << 'x' << image.box_height() << '\n';
  for (int row = 0; row < image.box_height(); ++row) {
    out.write(reinterpret_cast<const char*>(image.colour_row(row)), image.box_width() * 2);
    out.write(reinterpret_cast<const char*>(image.alpha_row(row)), image.box_width());
    for (const Image::Run* run = image.runs_begin(row); run != image.runs_end(row); ++run) {
      out << run->x << '+' << run->len << (run->opaque ? 'o' : 't');
    }
    out << '\n';
  }
  return out.str();
}

// The game's own sheets, cut at load and cut late: some frames when first
// drawn, the rest one at a time as the web kit cuts them while it waits.
using CutWhenDrawn = KitInTempDir;

TEST_F(CutWhenDrawn, GivesTheGamesSheetsTheFramesCutAtLoad) {
  struct Sheet {
    const char* name;
    int count, cols, rows, w, h;
    bool mirrored;
  };
  const Sheet sheets[] = {
      {"マップ", 768, 32, 24, 32, 32, false},   {"背景", 6, 3, 2, 512, 448, false},
      {"キャラ表", 144, 12, 12, 96, 96, false}, {"キャラ裏", 144, 12, 12, 96, 96, true},
      {"小物", 192, 16, 12, 32, 32, false},     {"巨大", 85, 5, 17, 384, 128, false},
  };
  const auto load_all = [&] {
    for (const Sheet& sheet : sheets) {
      const std::string path = std::string(KZ_SOURCE_DIR) + "/data/gazo/" + sheet.name + ".png";
      std::vector<int> handles(static_cast<size_t>(sheet.count));
      const auto load = sheet.mirrored ? load_sheet_mirrored : load_sheet;
      ASSERT_EQ(load(path.c_str(), sheet.count, sheet.cols, sheet.rows, sheet.w, sheet.h, handles.data()), 0)
          << sheet.name;
    }
  };
  load_all();
  std::vector<std::string> at_load;
  for (const auto& image : shared::state().images) at_load.push_back(describe(*image));
  EXPECT_FALSE(shared::cut_next_frame()) << "nothing is left to cut";

  shared::reset();
  shared::set_cut_when_drawn(true);
  load_all();
  shared::State& s = shared::state();
  ASSERT_EQ(s.images.size(), at_load.size());
  for (const auto& image : s.images) EXPECT_EQ(image, nullptr) << "nothing is cut at load";
  for (size_t i = 0; i < s.images.size(); i += 7) {
    ASSERT_EQ(draw_image(0, 0, shared::kGraphBase + static_cast<int>(i), 1), 0);
  }
  size_t cut = 0;
  while (shared::cut_next_frame()) ++cut;
  EXPECT_EQ(cut, at_load.size() - (at_load.size() + 6) / 7) << "each frame is cut once";
  for (size_t i = 0; i < at_load.size(); ++i) {
    ASSERT_NE(s.images[i], nullptr) << i;
    EXPECT_EQ(describe(*s.images[i]), at_load[i]) << "frame " << i;
    EXPECT_EQ(s.uncut[i].sheet, nullptr) << "a cut frame lets its sheet go";
  }
}

// A sheet whose pixels are unpacked as they are needed, cut in steps that
// each unpack a little of it or cut one frame: the same frames as that
// sheet cut whole at load.
TEST_F(CutWhenDrawn, InStepsGivesTheFramesOfTheSheetCutAtLoad) {
  constexpr int kCols = 3, kRows = 4, kW = 40, kH = 30;
  constexpr int kWidth = kCols * kW, kHeight = kRows * kH;
  // Runs of eight pixels of a few kinds, so that LZ4 packs them in short
  // sequences, with transparent ones among them.
  std::vector<std::uint8_t> pixels(static_cast<size_t>(kWidth * kHeight));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t run = static_cast<std::uint32_t>(i / 8) * 2654435761u >> 28;
    pixels[i] = run < 4 ? 0 : static_cast<std::uint8_t>(run * 16 + i % 3);
  }
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t i = 1; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010203u;
  std::vector<std::uint8_t> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(pixels.size()))));
  packed.resize(static_cast<size_t>(LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()),
                                                         reinterpret_cast<char*>(packed.data()),
                                                         static_cast<int>(pixels.size()), static_cast<int>(packed.size()))));
  std::vector<std::uint8_t> file = web_media::sheet_header(kWidth, kHeight, palette, packed.size());
  file.insert(file.end(), packed.begin(), packed.end());
  const auto cut = [&](bool late) {
    shared::reset();
    shared::set_cut_when_drawn(late);
    shared::DecodedImage sheet;
    std::string why;
    ASSERT_TRUE(web_media::read_sheet(file, kWidth, kHeight, &sheet, &why)) << why;
    int handles[kCols * kRows];
    // Mirrored, so that each frame's cell and its flipping both count.
    shared::cut_sheet(std::move(sheet), kCols * kRows, kCols, kW, kH, handles, true);
  };
  cut(false);
  std::vector<std::string> at_load;
  for (const auto& image : shared::state().images) at_load.push_back(describe(*image));

  cut(true);
  const shared::State& s = shared::state();
  ASSERT_TRUE(shared::cut_next_frame(500));
  ASSERT_NE(s.uncut[0].sheet, nullptr) << "the first frame needs more than one step";
  const std::size_t ready = s.uncut[0].sheet->prepare(0);
  EXPECT_GT(ready, 0u);
  EXPECT_LT(ready, static_cast<size_t>(kWidth * kH)) << "a step unpacks about as much as it may, not a frame's rows";
  while (shared::cut_next_frame(500)) {
  }
  ASSERT_EQ(s.images.size(), at_load.size());
  for (size_t i = 0; i < s.images.size(); ++i) {
    ASSERT_NE(s.images[i], nullptr) << i;
    EXPECT_EQ(describe(*s.images[i]), at_load[i]) << "frame " << i;
  }
}

}  // namespace
}  // namespace kit
