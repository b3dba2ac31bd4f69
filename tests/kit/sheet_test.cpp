// Loading sprite sheets through the kit: cutting, mirroring, refusal of bad
// files with the log line, and handle validity; frames cut when first drawn,
// in steps or in a frame wait, byte for byte the frames cut from the whole
// sheet, and the headless kit's frames on its two clocks.
#include <gtest/gtest.h>
#include <lz4.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cut_frames.h"
#include "kit/headless/headless.h"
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
    EXPECT_NE(log.find(std::string("画像ファイル ") + file + " のロードに失敗しました"), std::string::npos) << log;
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

using test::frames_cut_whole;
using test::kit_frames;

// The game's own sheets, as the desktop and headless kits decode them.
struct GameSheet {
  const char* name;
  int count, cols, rows, w, h;
  bool mirrored;
  std::string path() const { return std::string(KZ_SOURCE_DIR) + "/data/gazo/" + name + ".png"; }
};
const GameSheet kGameSheets[] = {
    {"マップ", 768, 32, 24, 32, 32, false},   {"背景", 6, 3, 2, 512, 448, false},
    {"キャラ表", 144, 12, 12, 96, 96, false}, {"キャラ裏", 144, 12, 12, 96, 96, true},
    {"小物", 192, 16, 12, 32, 32, false},     {"巨大", 85, 5, 17, 384, 128, false},
};

using CutWhenDrawn = KitInTempDir;

// Nothing is cut at load; some frames are cut when first drawn, the rest one
// at a time as the kits cut them while they wait.
TEST_F(CutWhenDrawn, GivesTheGamesSheetsTheFramesCutFromTheWholeSheet) {
  std::vector<int> first;  // each sheet's first handle
  for (const GameSheet& sheet : kGameSheets) {
    std::vector<int> handles(static_cast<size_t>(sheet.count));
    const auto load = sheet.mirrored ? load_sheet_mirrored : load_sheet;
    ASSERT_EQ(load(sheet.path().c_str(), sheet.count, sheet.cols, sheet.rows, sheet.w, sheet.h, handles.data()), 0)
        << sheet.name;
    first.push_back(handles[0]);
  }
  shared::State& s = shared::state();
  for (const auto& image : s.images) EXPECT_EQ(image, nullptr) << "nothing is cut at load";
  for (size_t i = 0; i < s.images.size(); i += 7) {
    ASSERT_EQ(draw_image(0, 0, shared::kGraphBase + static_cast<int>(i), 1), 0);
  }
  size_t cut = 0;
  while (shared::cut_next_frame()) ++cut;
  EXPECT_EQ(cut, s.images.size() - (s.images.size() + 6) / 7) << "each frame is cut once";
  for (size_t i = 0; i < s.uncut.size(); ++i) {
    EXPECT_EQ(s.uncut[i].sheet, nullptr) << "a cut frame lets its sheet go: " << i;
  }
  // A sheet at a time, to keep no more than one decoded.
  for (size_t n = 0; n < std::size(kGameSheets); ++n) {
    const GameSheet& sheet = kGameSheets[n];
    shared::DecodedImage decoded;
    ASSERT_TRUE(shared::decode_png(sheet.path().c_str(), sheet.cols * sheet.w, sheet.rows * sheet.h, &decoded));
    EXPECT_EQ(kit_frames(first[n], sheet.count),
              frames_cut_whole(decoded, sheet.count, sheet.cols, sheet.w, sheet.h, sheet.mirrored))
        << sheet.name;
  }
}

// A sheet whose pixels are unpacked as they are needed (the web kit's), cut
// in steps that each unpack a little of it or cut one frame: the same frames
// as that sheet cut whole.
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
  packed.resize(static_cast<size_t>(
      LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), reinterpret_cast<char*>(packed.data()),
                           static_cast<int>(pixels.size()), static_cast<int>(packed.size()))));
  std::vector<std::uint8_t> file = web_media::sheet_header(kWidth, kHeight, palette, packed.size());
  file.insert(file.end(), packed.begin(), packed.end());
  const auto read = [&](shared::DecodedImage* sheet) {
    std::string why;
    ASSERT_TRUE(web_media::read_sheet(file, kWidth, kHeight, sheet, &why)) << why;
  };
  // Mirrored, so that each frame's cell and its flipping both count.
  shared::DecodedImage reference;
  read(&reference);
  const std::vector<std::string> whole = frames_cut_whole(reference, kCols * kRows, kCols, kW, kH, true);
  shared::DecodedImage sheet;
  read(&sheet);
  int handles[kCols * kRows];
  shared::add_sheet(std::move(sheet), kCols * kRows, kCols, kW, kH, handles, true);
  const shared::State& s = shared::state();
  ASSERT_TRUE(shared::cut_next_frame(500));
  ASSERT_NE(s.uncut[0].sheet, nullptr) << "the first frame needs more than one step";
  const std::size_t ready = s.uncut[0].sheet->prepare(0);
  EXPECT_GT(ready, 0u);
  EXPECT_LT(ready, static_cast<size_t>(kWidth * kH)) << "a step unpacks about as much as it may, not a frame's rows";
  while (shared::cut_next_frame(500)) {
  }
  EXPECT_EQ(kit_frames(handles[0], kCols * kRows), whole);
}

// A frame wait cuts frames while there is time and ends on time: a step is
// begun only while the last step's time and the margin are left. The clock
// is made up: every reading is a millisecond after the one before, so each
// step reads as a millisecond long.
long long g_fake_ns = 0;
std::vector<long long> g_readings;
long long fake_clock() {
  g_readings.push_back(g_fake_ns);
  g_fake_ns += 1000000;
  return g_readings.back();
}

TEST_F(CutWhenDrawn, AFrameWaitCutsWhileItHasTheTimeAndEndsOnTime) {
  constexpr int kCount = 40;
  write_sheet("s.png", 8, 5, 16, 16);
  int handles[kCount];
  const struct {
    const char* what;
    long long left_ns;  // from the wait's start to its end
    bool some, all;
  } cases[] = {
      {"no more than the margin and a step", shared::kCutMarginNs + 1000000, false, false},
      {"20 ms", 20000000, true, false},
      {"a second", 1000000000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shared::reset();
    ASSERT_EQ(load_sheet("s.png", kCount, 8, 5, 16, 16, handles), 0);
    g_fake_ns = 5000000000;
    g_readings.clear();
    const long long deadline = g_fake_ns + c.left_ns;
    shared::cut_while_waiting(deadline, fake_clock);
    const std::vector<std::string> frames = kit_frames(handles[0], kCount);
    const auto cut = static_cast<size_t>(
        std::count_if(frames.begin(), frames.end(), [](const std::string& f) { return f != "uncut"; }));
    EXPECT_EQ(cut > 0, c.some) << cut;
    EXPECT_EQ(cut == frames.size(), c.all) << cut;
    for (size_t n = 0; n < frames.size(); ++n) EXPECT_EQ(frames[n] == "uncut", n >= cut) << "in handle order: " << n;
    // The readings alternate, a step's start and its end; the end of the
    // last step comes the margin before the deadline or sooner.
    if (cut > 0 && !c.all) {
      ASSERT_GE(g_readings.size(), 2u);
      EXPECT_LE(g_readings[g_readings.size() - 2] + shared::kCutMarginNs, deadline);
    }
  }
}

// The headless kit on its virtual clock cuts a frame when the game draws it
// and no other: a wait takes no time there, and a replay costs only the
// frames it shows. On the machine's clock (one side of an online match) it
// cuts the rest in its waits, as the window does. Either way a frame is the
// one cut from the whole sheet. The kit runs in a child process, which its
// start-up tunes the allocator of.
TEST_F(CutWhenDrawn, TheHeadlessKitCutsInItsWaitsOnlyOnTheMachinesClock) {
  const GameSheet& sheet = kGameSheets[4];
  shared::DecodedImage decoded;
  ASSERT_TRUE(shared::decode_png(sheet.path().c_str(), sheet.cols * sheet.w, sheet.rows * sheet.h, &decoded));
  const std::vector<std::string> whole = frames_cut_whole(decoded, sheet.count, sheet.cols, sheet.w, sheet.h, false);
  for (const bool real_time : {false, true}) {
    SCOPED_TRACE(real_time ? "on the machine's clock" : "on the virtual clock");
    std::vector<std::string> expected(whole.size(), "uncut");
    expected[5] = whole[5];
    if (real_time) expected = whole;
    const kz::test::ChildResult r = kz::test::run_in_child(
        [&] {
          headless::Config config;
          config.real_time = real_time;
          headless::configure(config);
          std::vector<int> handles(static_cast<size_t>(sheet.count));
          if (init() != 0 ||
              load_sheet(sheet.path().c_str(), sheet.count, sheet.cols, sheet.rows, sheet.w, sheet.h, handles.data()) !=
                  0 ||
              draw_image(0, 0, handles[5], 1) != 0) {
            return 2;
          }
          // Enough frames of the game's 16 ms for every frame to be cut on a
          // busy machine; on the virtual clock ten seconds of the game.
          std::vector<std::string> frames;
          for (int frame = 0; frame < 600 && frames != expected; ++frame) {
            clock_ms();
            sleep_ms(16);
            clock_ms();
            frames = kit_frames(handles[0], sheet.count);
          }
          for (size_t n = 0; n < frames.size(); ++n) {
            if (frames[n] != expected[n]) std::printf("frame %zu is %s\n", n, frames[n] == "uncut" ? "uncut" : "cut");
          }
          end();
          return frames == expected ? 0 : 1;
        },
        {.seconds = 60});
    EXPECT_EQ(r.exit_code, 0) << r.stdout_text;
  }
}

}  // namespace
}  // namespace kit
