// Sprite sheets: any bytes as a PNG file, cut by any grid, every frame drawn.
//
// The first 16 bytes of an input are a header, the rest is the file:
//   0      bit 0 mirrored load, bit 1 alpha honoured, bit 2 blending
//   1, 2   columns and rows, 0 to 16
//   3-4    cell width, -4 to 65531 (little-endian), so that grids and
//          files claim sizes far beyond any sheet
//   5-6    cell height, the same
//   7      frame count, -1 to columns * rows + 1
//   8, 9   where to draw (x, y), 10 scale, 11 angle, 12 opacity; 13 to 15
//          vary these from frame to frame
// A refused load must leave the handles alone; a load that succeeds must give
// one distinct, drawable frame of the cell's size per handle. Each frame is
// then drawn plainly and turned, at places, scales and angles that include
// far off screen, zero, negative and not-a-number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include "kit/kit.h"
#include "kit/shared.h"
#include "scratch.h"

namespace {

constexpr size_t kHeader = 16;
constexpr int kUntouched = 0x7EEDBEEF;
// Drawing every frame of a 256-frame grid at full-screen scales would make
// each input slow; a spread of this many frames covers the same code.
constexpr int kMostDrawn = 12;

void fail(const char* what) {
  std::fprintf(stderr, "sheet fuzz: %s\n", what);
  std::abort();
}

int cell_size(std::uint8_t lo, std::uint8_t hi) { return (lo | (hi << 8)) - 4; }

float scale_of(std::uint8_t b) {
  constexpr float kOdd[] = {
      0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-30f, 1e30f,
      1.0f, 0.5f};
  if (b < 8) return kOdd[b];
  return static_cast<float>(b) / 64.0f;
}

float angle_of(std::uint8_t b) {
  constexpr float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 1e9f,
                            -0.0f};
  if (b < 4) return kOdd[b];
  return static_cast<float>(b) * (6.2831853f / 256.0f);
}

float position_of(std::uint8_t b, std::uint8_t step, int n) {
  if (b == 0x80) return std::numeric_limits<float>::quiet_NaN();
  if (b == 0x7F) return 3e9f;
  return static_cast<float>(static_cast<std::int8_t>(b)) * 5.0f + static_cast<float>(n * step) * 0.37f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const bool mirrored = data[0] & 1;
  const int trans = (data[0] >> 1) & 1;
  const int cols = data[1] % 17;
  const int rows = data[2] % 17;
  const int cell_w = cell_size(data[3], data[4]);
  const int cell_h = cell_size(data[5], data[6]);
  const int count = data[7] % (cols * rows + 3) - 1;

  const std::string path = fuzz::scratch_path("sheet.png");
  fuzz::write_bytes(path, data + kHeader, size - kHeader);

  std::vector<int> handles(static_cast<size_t>(cols * rows + 2), kUntouched);
  const int result = mirrored
                         ? kit::load_sheet_mirrored(path.c_str(), count, cols, rows, cell_w, cell_h, handles.data())
                         : kit::load_sheet(path.c_str(), count, cols, rows, cell_w, cell_h, handles.data());
  if (result != 0) {
    if (result != -1) fail("load neither succeeded nor failed");
    for (int h : handles) {
      if (h != kUntouched) fail("a refused load wrote handles");
    }
    kit::shared::reset();
    return 0;
  }
  if (count < 1 || count > cols * rows) fail("a grid that cannot hold the frames was accepted");

  // A frame is cut when it is first drawn or in a frame wait: every one now,
  // to look at each.
  while (kit::shared::cut_next_frame()) {
  }
  const kit::shared::State& s = kit::shared::state();
  std::set<int> seen;
  for (int n = 0; n < count; ++n) {
    const long long index = static_cast<long long>(handles[static_cast<size_t>(n)]) - kit::shared::kGraphBase;
    if (index < 0 || index >= static_cast<long long>(s.images.size())) fail("handle names no image");
    if (!seen.insert(handles[static_cast<size_t>(n)]).second) fail("handle given twice");
    if (s.images[static_cast<size_t>(index)] == nullptr) fail("frame not cut");
    const kit::Image& image = *s.images[static_cast<size_t>(index)];
    if (image.width() != cell_w || image.height() != cell_h) fail("frame is not the cell's size");
    if (image.box_x() < 0 || image.box_y() < 0 || image.box_x() + image.box_width() > cell_w ||
        image.box_y() + image.box_height() > cell_h) {
      fail("stored box outside the frame");
    }
  }
  for (size_t n = static_cast<size_t>(count); n < handles.size(); ++n) {
    if (handles[n] != kUntouched) fail("handle written beyond the count");
  }

  kit::set_blend_mode((data[0] >> 2) & 1, data[12]);
  const int step = count > kMostDrawn ? count / kMostDrawn : 1;
  for (int n = 0; n < count; n += step) {
    const int graph = handles[static_cast<size_t>(n)];
    const float x = position_of(data[8], data[13], n);
    const float y = position_of(data[9], data[14], n);
    const float scale = scale_of(static_cast<std::uint8_t>(data[10] + n * data[15]));
    const float angle = angle_of(static_cast<std::uint8_t>(data[11] + n * data[13]));
    if (kit::draw_image(x, y, graph, trans) != 0) fail("a loaded frame does not draw");
    if (kit::draw_rotated(x, y, scale, angle, graph, trans, n & 1) != 0) fail("a loaded frame does not turn");
  }
  kit::shared::reset();
  return 0;
}
