// What a sheet's frames must be, however and whenever a kit cuts them: each
// cell cut straight from the whole decoded sheet. The kits' sheet tests
// compare their frames with these, byte for byte.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "kit/raster.h"
#include "kit/shared.h"

namespace kit::test {

// Everything a cut frame keeps: its size, its box, the box's pixels and
// alpha, and its runs.
inline std::string describe(const Image& image) {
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

// The first `count` cells of cell_w x cell_h of `sheet`, `cols` to a row in
// reading order, each cut from the sheet made ready whole.
inline std::vector<std::string> frames_cut_whole(const shared::DecodedImage& sheet, int count, int cols, int cell_w,
                                                 int cell_h, bool mirror) {
  sheet.make_ready();
  const Image::Source source{sheet.pixels, sheet.pitch, sheet.palette.empty() ? nullptr : sheet.palette.data()};
  std::vector<std::string> frames;
  frames.reserve(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    frames.push_back(describe(Image(source, (n % cols) * cell_w, (n / cols) * cell_h, cell_w, cell_h, mirror)));
  }
  return frames;
}

// The kit's frames from handle `first` on, as far as they are cut; "uncut"
// for one that is not.
inline std::vector<std::string> kit_frames(int first, int count) {
  const shared::State& s = shared::state();
  std::vector<std::string> frames;
  frames.reserve(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    const auto& image = s.images.at(static_cast<size_t>(first - shared::kGraphBase) + static_cast<size_t>(n));
    frames.push_back(image ? describe(*image) : "uncut");
  }
  return frames;
}

}  // namespace kit::test
