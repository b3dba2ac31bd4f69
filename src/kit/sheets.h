// The game's sheets: a PNG decoded when the game loads it and cut into the
// frames it draws. Each kit brings its own decoder (decode_png); the rest is
// the same on every kit. Only the kits include this header.
//
// A sheet that cannot be loaded fails at load. The frames of one that can
// are cut one at a time, each when it is first drawn or before, in the time
// a frame wait leaves (cut_while_waiting); until its last frame is cut the
// sheet stays decoded. Cutting every frame at load took a third of the
// page's start-up and a good part of the window's, most of it for frames the
// title does not draw. A frame is the same whenever it is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/raster.h"

namespace kit::shared {

// A decoded sheet: 8-bit RGBA pixels, or 8-bit palette indices with the
// palette as RGBA words (alpha 0 for the transparent index). `owner` keeps the
// decoder's pixel buffer alive as long as the value lives.
struct DecodedImage {
  const std::uint8_t* pixels = nullptr;
  int pitch = 0;                       // bytes from one row to the next
  std::vector<std::uint32_t> palette;  // empty for RGBA pixels
  std::shared_ptr<void> owner;
  // For pixels that are unpacked as they are needed: makes at least their
  // first `bytes` ready and says how many are. Null when all are.
  std::function<std::size_t(std::size_t bytes)> prepare;

  void make_ready(std::size_t bytes = static_cast<std::size_t>(-1)) const {
    if (prepare) prepare(bytes);
  }
};

// Decodes the PNG at `path` if it is exactly width x height; false for any
// other file, with nothing allocated for its pixels. Each kit links one
// implementation: SDL_image on the desktop and headless kits, the browser's
// decoder on the web.
bool decode_png(const char* path, int width, int height, DecodedImage* out);

// A frame of a loaded sheet that is not cut yet: its cell in the decoded
// sheet, which it keeps alive until the sheet's last such frame is cut.
struct UncutFrame {
  std::shared_ptr<const DecodedImage> sheet;  // null once cut
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool mirror = false;
};

// How the next sheet is loaded. A kit with start-up work of its own that only
// the calling thread may do (a window can only be opened on the main thread)
// can have the sheet loaded on another thread meanwhile: it gets `load`,
// which decodes the sheet and gives its frames their handles, and returns
// its result. Without a loader the sheet loads on the calling thread.
using SheetLoader = std::function<int(const std::function<int()>& load)>;
void set_sheet_loader(SheetLoader loader);

// Gives the `count` frames of cell_w x cell_h of a decoded sheet, `cols` to
// a row, mirrored when asked, their handles, to be cut from it later: a
// kit's load_sheet once its decoder has the sheet.
void add_sheet(DecodedImage&& sheet, int count, int cols, int cell_w, int cell_h, int* handles, bool mirror);

// A step in cutting the frames not cut yet: unpacks up to `most_bytes` more
// of the next one's sheet or, when no more is needed than that, cuts it.
// False when no frame is left.
bool cut_next_frame(std::size_t most_bytes = static_cast<std::size_t>(-1));

// Cuts the frames not cut yet, a step at a time, in a frame wait that ends at
// `deadline_ns` on the clock `now_ns`: a step is begun only while the time
// the last one took and kCutMarginNs more are left, so that the wait still
// ends on time. A step unpacks at most kCutStepBytes of a sheet or cuts one
// frame. The kits on a real clock call it at the start of their frame wait.
inline constexpr long long kCutMarginNs = 3000000;
inline constexpr std::size_t kCutStepBytes = 64 * 1024;
void cut_while_waiting(long long deadline_ns, long long (*now_ns)());

// For the drawing calls: whether a graphic handle names a frame, and the
// frame of one that does, cut now if it was not yet; null only when cutting
// it ran out of memory.
bool graph_exists(int graph);
const Image* frame_of(int graph);

// Releases every sheet still kept for its uncut frames and the load's
// settings (kit reset).
void reset_sheets();

}  // namespace kit::shared
