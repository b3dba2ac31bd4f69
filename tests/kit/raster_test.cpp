// The rasteriser against small hand-made images: exact pixels for fills,
// copies, cut-outs, blending, clipping, rotation, scaling and mirroring.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kit/raster.h"

namespace kit {
namespace {

constexpr std::uint16_t kRed = 0xF800;
constexpr std::uint16_t kGreen = 0x07E0;
constexpr std::uint16_t kBlue = 0x001F;
constexpr std::uint16_t kWhite = 0xFFFF;

// An image from rows of characters: 'R', 'G', 'B', 'W' opaque colours, '.'
// transparent, 'h' white at alpha 128.
Image make_image(const std::vector<std::string>& rows, bool mirror = false) {
  const int w = static_cast<int>(rows[0].size());
  const int h = static_cast<int>(rows.size());
  std::vector<std::uint8_t> rgba;
  for (const std::string& row : rows) {
    for (char c : row) {
      const std::uint8_t r = c == 'R' || c == 'W' || c == 'h' ? 255 : 0;
      const std::uint8_t g = c == 'G' || c == 'W' || c == 'h' ? 255 : 0;
      const std::uint8_t b = c == 'B' || c == 'W' || c == 'h' ? 255 : 0;
      const std::uint8_t a = c == '.' ? 0 : c == 'h' ? 128 : 255;
      rgba.insert(rgba.end(), {r, g, b, a});
    }
  }
  return Image(Image::Source{rgba.data(), w * 4, nullptr}, 0, 0, w, h, mirror);
}

// The frame's pixels in a rectangle as characters ('R', 'G', 'B', 'W', '.' for
// black, '?' for anything else).
std::vector<std::string> read(const Frame& f, int x0, int y0, int w, int h) {
  std::vector<std::string> out;
  for (int y = y0; y < y0 + h; ++y) {
    std::string row;
    for (int x = x0; x < x0 + w; ++x) {
      const std::uint16_t c = f.at(x, y);
      row += c == kRed ? 'R' : c == kGreen ? 'G' : c == kBlue ? 'B' : c == kWhite ? 'W' : c == 0 ? '.' : '?';
    }
    out.push_back(row);
  }
  return out;
}

TEST(Raster, ColourConversionRoundTripsEveryLevel) {
  EXPECT_EQ(rgb_to_565(255, 255, 255), 0xFFFF);
  EXPECT_EQ(rgb_to_565(255, 0, 0), kRed);
  EXPECT_EQ(rgb_to_565(-5, 300, 0), kGreen);
  for (int c = 0; c < 65536; c += 7) {
    std::uint8_t rgb[3];
    Frame::to_rgb888(static_cast<std::uint16_t>(c), rgb);
    EXPECT_EQ(rgb_to_565(rgb[0], rgb[1], rgb[2]), c);
  }
}

TEST(Raster, FillIsClippedAndExcludesRightAndBottom) {
  Frame f;
  f.fill_rect(-3, -3, 2, 1, kRed, true);
  f.fill_rect(510, 382, 600, 600, kBlue, true);
  f.fill_rect(5, 5, 5, 9, kWhite, true);  // empty
  f.fill_rect(9, 9, 4, 4, kWhite, true);  // inverted: empty
  EXPECT_EQ(read(f, 0, 0, 3, 2), (std::vector<std::string>{"RR.", "..."}));
  EXPECT_EQ(read(f, 509, 381, 3, 3), (std::vector<std::string>{"...", ".BB", ".BB"}));
  EXPECT_EQ(read(f, 4, 4, 6, 6), (std::vector<std::string>(6, "......")));
}

TEST(Raster, OutlineDrawsOnlyTheBorder) {
  Frame f;
  f.fill_rect(1, 1, 5, 4, kGreen, false);
  EXPECT_EQ(read(f, 0, 0, 6, 5), (std::vector<std::string>{"......", ".GGGG.", ".G..G.", ".GGGG.", "......"}));
}

TEST(Raster, BlendingRoundsEachChannel) {
  Frame f;
  f.clear(kWhite);
  f.set_blend(1, 128);
  f.fill_rect(0, 0, 1, 1, 0x0000, true);
  // 31 * 127 / 255 = 15.44 -> 15; 63 * 127 / 255 = 31.38 -> 31.
  EXPECT_EQ(f.at(0, 0), (15 << 11) | (31 << 5) | 15);
  f.set_blend(1, 0);
  f.fill_rect(1, 0, 2, 1, 0x0000, true);
  EXPECT_EQ(f.at(1, 0), kWhite);
  EXPECT_EQ(f.set_blend(7, 0), -1);
  f.set_blend(0, 0);
  f.fill_rect(2, 0, 3, 1, kRed, true);
  EXPECT_EQ(f.at(2, 0), kRed);
}

TEST(Raster, ImagesHonourAlphaOnlyWithTheTransparencyFlag) {
  const Image img = make_image({"R.G", ".h."});
  Frame f;
  f.clear(kBlue);
  f.draw_image(img, 0, 0, true);
  f.draw_image(img, 4, 0, false);
  EXPECT_EQ(read(f, 0, 0, 3, 1), (std::vector<std::string>{"RBG"}));
  // Half-transparent white over blue: (31*128 + 0)/255 red, etc.
  EXPECT_EQ(f.at(1, 1), (16 << 11) | (32 << 5) | 31);
  EXPECT_EQ(read(f, 4, 0, 3, 2), (std::vector<std::string>{"R.G", ".W."}));
}

TEST(Raster, OpacityScalesTheImageAlpha) {
  const Image img = make_image({"W"});
  Frame f;
  f.set_blend(1, 255);
  f.draw_image(img, 0, 0, true);
  EXPECT_EQ(f.at(0, 0), kWhite);
  f.set_blend(1, 51);  // 20 %
  f.draw_image(img, 1, 0, true);
  EXPECT_EQ(f.at(1, 0), (6 << 11) | (13 << 5) | 6);
}

TEST(Raster, ImagesClipAtEveryEdge) {
  const Image img = make_image({"RG", "BW"});
  Frame f;
  f.draw_image(img, -1, -1, true);
  f.draw_image(img, 511, 383, true);
  f.draw_image(img, -5000, 20, true);
  f.draw_image(img, 20, 9000, true);
  EXPECT_EQ(f.at(0, 0), kWhite);
  EXPECT_EQ(f.at(511, 383), kRed);
  EXPECT_EQ(f.at(1, 0), 0);
}

TEST(Raster, PositionsRoundToPixelCentres) {
  const Image img = make_image({"R"});
  Frame f;
  f.draw_image(img, 2.4f, 0, true);
  f.draw_image(img, 4.6f, 0, true);
  EXPECT_EQ(read(f, 0, 0, 7, 1), (std::vector<std::string>{"..R..R."}));
}

TEST(Raster, RotatedAtAngleZeroMatchesThePlainCopyExactly) {
  const Image img = make_image({"RG.B", "BWhR", "..RW", "GGB."});
  for (const float cx : {10.0f, 10.5f, 11.25f, 0.0f, 511.0f}) {
    for (const float cy : {20.0f, 20.5f, 1.75f}) {
      Frame centred;
      Frame corner;
      centred.draw_rotated(img, cx, cy, 1.0f, 0.0f, true, false);
      corner.draw_image(img, cx - 2.0f, cy - 2.0f, true);
      EXPECT_EQ(read(centred, 0, 0, 512, 30), read(corner, 0, 0, 512, 30)) << cx << "," << cy;
      // A turn too small to move a pixel centre across an edge takes the
      // general sampler; where no centre lies exactly on an edge it must
      // cover the very same pixels.
      if (cx == 10.5f || cy == 20.5f) continue;
      Frame turned;
      turned.draw_rotated(img, cx, cy, 1.0f, 1e-6f, true, false);
      EXPECT_EQ(read(centred, 0, 0, 512, 30), read(turned, 0, 0, 512, 30)) << cx << "," << cy;
    }
  }
}

TEST(Raster, QuarterTurnIsClockwise) {
  const Image img = make_image({"RG", "BW", "RR", "GB"});
  Frame f;
  f.draw_rotated(img, 10, 10, 1.0f, static_cast<float>(M_PI / 2), true, false);
  // Clockwise on screen: the left column becomes the top row, read upward.
  EXPECT_EQ(read(f, 7, 8, 6, 4), (std::vector<std::string>{"......", ".GRBR.", ".BRWG.", "......"}));
}

TEST(Raster, DoubleScaleLeavesNoGaps) {
  const Image img = make_image({"RG", "BW"});
  Frame f;
  f.draw_rotated(img, 10, 10, 2.0f, 0.0f, true, false);
  EXPECT_EQ(read(f, 8, 8, 4, 4), (std::vector<std::string>{"RRGG", "RRGG", "BBWW", "BBWW"}));
  Frame g;
  g.draw_rotated(img, 100, 100, 3.0f, 0.7f, true, false);
  // Inside the turned square every pixel is covered.
  for (int y = 98; y <= 101; ++y) {
    for (int x = 98; x <= 101; ++x) EXPECT_NE(g.at(x, y), 0) << x << "," << y;
  }
}

TEST(Raster, MirrorFlagEqualsAMirroredImage) {
  const Image img = make_image({"RGB", "W.h"});
  const Image mirrored = make_image({"RGB", "W.h"}, true);
  Frame a;
  Frame b;
  a.draw_rotated(img, 50, 50, 1.0f, 0.0f, true, true);
  b.draw_rotated(mirrored, 50, 50, 1.0f, 0.0f, true, false);
  EXPECT_EQ(read(a, 40, 40, 20, 20), read(b, 40, 40, 20, 20));
  EXPECT_EQ(read(b, 48, 49, 3, 1), (std::vector<std::string>{"BGR"}));
}

TEST(Raster, DegenerateTransformsDrawNothing) {
  const Image img = make_image({"W"});
  Frame f;
  f.draw_rotated(img, 10, 10, 0.0f, 0.0f, true, false);
  f.draw_rotated(img, 10, 10, -1.0f, 0.0f, true, false);
  f.draw_rotated(img, 10, 10, NAN, 0.0f, true, false);
  f.draw_rotated(img, INFINITY, 10, 2.0f, 0.0f, true, false);
  f.draw_rotated(img, 10, 10, 1e-30f, 1.0f, true, false);
  f.draw_rotated(img, 1e30f, -1e30f, 1.0f, 0.0f, true, false);
  f.draw_image(img, -3e9f, NAN, true);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(f.at(x, y), 0);
}

// Cutting a frame out of a palette sheet skips invisible and opaque
// stretches several pixels at a time. Stretches of every length around those
// steps, several invisible colours and partly transparent ones, both
// directions and cells at odd offsets: the box, the pixels and the runs are
// those of the plain definition, pixel by pixel.
TEST(Raster, PaletteFramesAreCutExactlyWhateverTheirStretches) {
  std::vector<std::uint32_t> palette(256, 0);  // unused entries: transparent black
  palette[3] = 0xFF0000FF;                     // opaque red
  palette[4] = 0xFF00FF00;                     // opaque green
  palette[5] = 0x80FFFFFF;                     // white at alpha 128
  palette[6] = 0x00FFFFFF;                     // invisible, yet not black
  std::mt19937 random(7);
  const std::uint8_t kinds[] = {0, 9, 3, 4, 5, 6};
  for (int trial = 0; trial < 300; ++trial) {
    const int pitch = 61;
    const int rows = 1 + static_cast<int>(random() % 9);
    std::vector<std::uint8_t> pixels(static_cast<size_t>(pitch) * (rows + 2));
    for (size_t i = 0; i < pixels.size();) {
      const std::uint8_t kind = kinds[random() % 6];
      const size_t len = random() % 20;
      for (size_t k = 0; k < len && i < pixels.size(); ++k) pixels[i++] = kind;
      if (len == 0) ++i;
    }
    const int x_at = static_cast<int>(random() % 7);
    const int y_at = static_cast<int>(random() % 2);
    const int w = 1 + static_cast<int>(random() % (pitch - x_at));
    const bool mirror = trial % 2 == 1;
    const Image::Source source{pixels.data(), pitch, palette.data()};
    const Image image(source, x_at, y_at, w, rows, mirror);

    // The plain definition: the image's pixel (x, y) and its box.
    const auto colour_at = [&](int x, int y) {
      const int sx = x_at + (mirror ? w - 1 - x : x);
      return palette[pixels[static_cast<size_t>(y_at + y) * pitch + sx]];
    };
    int x0 = w, y0 = rows, x1 = -1, y1 = -1;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < w; ++x) {
        if (colour_at(x, y) != 0) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
      }
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    if (x1 < 0) {
      EXPECT_EQ(image.box_width() * image.box_height(), 0);
      continue;
    }
    ASSERT_EQ(image.box_x(), x0);
    ASSERT_EQ(image.box_y(), y0);
    ASSERT_EQ(image.box_width(), x1 - x0 + 1);
    ASSERT_EQ(image.box_height(), y1 - y0 + 1);
    for (int row = 0; row < image.box_height(); ++row) {
      std::vector<Image::Run> expected;
      for (int i = 0; i < image.box_width(); ++i) {
        const std::uint32_t p = colour_at(x0 + i, y0 + row);
        const int alpha = static_cast<int>(p >> 24);
        ASSERT_EQ(image.colour_row(row)[i], rgb_to_565(p & 255, (p >> 8) & 255, (p >> 16) & 255));
        ASSERT_EQ(image.alpha_row(row)[i], alpha);
        if (alpha == 0) continue;
        if (!expected.empty() && expected.back().x + expected.back().len == i &&
            expected.back().opaque == (alpha == 255)) {
          ++expected.back().len;
        } else {
          expected.push_back(Image::Run{static_cast<std::uint16_t>(i), 1, alpha == 255});
        }
      }
      ASSERT_EQ(image.runs_end(row) - image.runs_begin(row), static_cast<std::ptrdiff_t>(expected.size()));
      for (size_t k = 0; k < expected.size(); ++k) {
        const Image::Run& run = image.runs_begin(row)[k];
        EXPECT_EQ(run.x, expected[k].x);
        EXPECT_EQ(run.len, expected[k].len);
        EXPECT_EQ(run.opaque, expected[k].opaque);
      }
    }
  }
}

TEST(TextLog, KeepsTheNewestLinesThatFit) {
  TextLog log;
  log.print("read errer\n");
  log.print("Check");
  log.print("Pad error\n");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(std::string(log.lines()[1].begin(), log.lines()[1].end()), "CheckPad error");
  for (int i = 0; i < 100; ++i) log.print("x\n");
  EXPECT_EQ(static_cast<int>(log.lines().size()), TextLog::kMaxLines);
  Frame f;
  log.draw(f);
  int white = 0;
  for (int y = 0; y < Frame::kHeight; ++y)
    for (int x = 0; x < 16; ++x) white += f.at(x, y) == kWhite;
  EXPECT_GT(white, TextLog::kMaxLines * 4);  // every line's 'x' is drawn
  EXPECT_EQ(f.at(300, 200), 0);
}

}  // namespace
}  // namespace kit
