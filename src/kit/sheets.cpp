// Loading sheets and cutting them into frames, the same on every kit once
// its decoder has the sheet.
#include "kit/sheets.h"

#include <atomic>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "kit/kit.h"
#include "kit/log_file.h"
#include "kit/media_limits.h"
#include "kit/shared.h"

namespace kit::shared {
namespace {

// WebAssembly in a page that is not cross-origin isolated has no threads.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

SheetLoader g_sheet_loader;

// Cuts frame `index` if it is not cut yet. Out of memory it stays uncut, to
// be tried again at its next draw.
void cut_late(State& s, std::size_t index) {
  if (s.images[index] || index >= s.uncut.size()) return;
  UncutFrame& at = s.uncut[index];
  if (!at.sheet) return;
  try {
    at.sheet->make_ready(static_cast<std::size_t>(at.y + at.h) * static_cast<std::size_t>(at.sheet->pitch));
    const Image::Source source{at.sheet->pixels, at.sheet->pitch,
                               at.sheet->palette.empty() ? nullptr : at.sheet->palette.data()};
    s.images[index] = std::make_unique<Image>(source, at.x, at.y, at.w, at.h, at.mirror);
    at.sheet.reset();
  } catch (const std::bad_alloc&) {
  }
}

int load_sheet_now(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
                   int* handles, bool mirror) {
  // The shape is checked before the file is opened: the decoder is only
  // ever asked for a sheet of one exact size, and never a huge one.
  const bool shape_ok = path != nullptr && handles != nullptr && count > 0 && cols > 0 && rows > 0 &&
                        cell_w > 0 && cell_h > 0 && static_cast<long long>(cols) * rows >= count &&
                        sheet_size_allowed(static_cast<long long>(cols) * cell_w,
                                           static_cast<long long>(rows) * cell_h);
  try {
    DecodedImage sheet;
    if (shape_ok && decode_png(path, cols * cell_w, rows * cell_h, &sheet)) {
      cut_sheet(std::move(sheet), count, cols, cell_w, cell_h, handles, mirror);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    // A failed load, like any other.
  }
  log_line(std::string("画像ファイル ") + (path ? path : "(null)") + " のロードに失敗しました");
  return -1;
}

int load_sheet_impl(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
                    int* handles, bool mirror) {
  if (!g_sheet_loader) return load_sheet_now(path, count, cols, rows, cell_w, cell_h, handles, mirror);
  const SheetLoader loader = std::move(g_sheet_loader);
  g_sheet_loader = nullptr;
  return loader([&] { return load_sheet_now(path, count, cols, rows, cell_w, cell_h, handles, mirror); });
}

}  // namespace

// Every allocation comes before the kit's state changes, so running out of
// memory leaves the state and `handles` as they were.
void cut_sheet(DecodedImage&& sheet, int count, int cols, int cell_w, int cell_h, int* handles,
               bool mirror) {
  State& s = state();
  if (s.cut_when_drawn) {
    const auto kept = std::make_shared<const DecodedImage>(std::move(sheet));
    const std::size_t first = s.images.size();
    s.images.reserve(first + static_cast<size_t>(count));
    s.uncut.reserve(first + static_cast<size_t>(count));
    s.uncut.resize(first);
    for (int n = 0; n < count; ++n) {
      s.uncut.push_back({kept, (n % cols) * cell_w, (n / cols) * cell_h, cell_w, cell_h, mirror});
      s.images.emplace_back();
      handles[n] = kGraphBase + static_cast<int>(s.images.size()) - 1;
    }
    return;
  }
  sheet.make_ready();
  const Image::Source source{sheet.pixels, sheet.pitch,
                             sheet.palette.empty() ? nullptr : sheet.palette.data()};
  // Measure every frame first, so that all their pixels fit in one block.
  std::vector<Image::Box> boxes(static_cast<size_t>(count));
  std::vector<size_t> offsets(static_cast<size_t>(count));
  size_t bytes = 0;
  for (int n = 0; n < count; ++n) {
    boxes[static_cast<size_t>(n)] =
        Image::visible_box(source, (n % cols) * cell_w, (n / cols) * cell_h, cell_w, cell_h, mirror);
    offsets[static_cast<size_t>(n)] = bytes;
    bytes += Image::pixel_bytes(boxes[static_cast<size_t>(n)]);
  }
  auto block = std::make_unique<PixelBlock>(bytes);
  // Cutting is most of a sheet's load after the decoding: a second thread
  // takes the later half of the frames. The frames share nothing but the
  // decoded sheet, which both only read.
  std::vector<std::unique_ptr<Image>> frames(static_cast<size_t>(count));
  std::atomic<bool> out_of_memory{false};
  const auto cut = [&](int from, int to) {
    try {
      for (int n = from; n < to; ++n) {
        const size_t i = static_cast<size_t>(n);
        frames[i] = std::make_unique<Image>(source, (n % cols) * cell_w, (n / cols) * cell_h, cell_w,
                                            cell_h, mirror, boxes[i], block->data() + offsets[i]);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  const int half = count / 2;
  std::thread worker;
  if (kThreads && count >= 8) {
    try {
      worker = std::thread(cut, half, count);
    } catch (const std::system_error&) {
      // No thread to be had: this one cuts them all.
    }
  }
  cut(0, worker.joinable() ? half : count);
  if (worker.joinable()) worker.join();
  if (out_of_memory) throw std::bad_alloc();
  s.images.reserve(s.images.size() + static_cast<size_t>(count));
  s.pixel_blocks.reserve(s.pixel_blocks.size() + 1);
  for (int n = 0; n < count; ++n) {
    s.images.push_back(std::move(frames[static_cast<size_t>(n)]));
    handles[n] = kGraphBase + static_cast<int>(s.images.size()) - 1;
  }
  s.pixel_blocks.push_back(std::move(block));
}

void set_sheet_loader(SheetLoader loader) { g_sheet_loader = std::move(loader); }

void set_cut_when_drawn(bool late) { state().cut_when_drawn = late; }

bool cut_next_frame(std::size_t most_bytes) {
  State& s = state();
  while (s.next_uncut < s.uncut.size() && !s.uncut[s.next_uncut].sheet) ++s.next_uncut;
  if (s.next_uncut == s.uncut.size()) return false;
  const UncutFrame& next = s.uncut[s.next_uncut];
  if (next.sheet->prepare) {
    const std::size_t needed = static_cast<std::size_t>(next.y + next.h) * static_cast<std::size_t>(next.sheet->pitch);
    const std::size_t ready = next.sheet->prepare(0);
    if (ready < needed && needed - ready > most_bytes) {
      next.sheet->prepare(ready + most_bytes);
      return true;
    }
  }
  cut_late(s, s.next_uncut);
  // Out of memory the frame waits for its draw rather than for this again.
  ++s.next_uncut;
  return true;
}

bool graph_exists(int graph) {
  const long long index = static_cast<long long>(graph) - kGraphBase;
  return index >= 0 && index < static_cast<long long>(state().images.size());
}

const Image* frame_of(int graph) {
  State& s = state();
  const auto index = static_cast<std::size_t>(static_cast<long long>(graph) - kGraphBase);
  cut_late(s, index);
  return s.images[index].get();
}

void reset_sheets() { g_sheet_loader = nullptr; }

}  // namespace kit::shared

// ---- The kit's sheet calls ----------------------------------------------------

namespace kit {

int load_sheet(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
               int* handles) {
  return shared::load_sheet_impl(path, count, cols, rows, cell_w, cell_h, handles, false);
}

int load_sheet_mirrored(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
                        int* handles) {
  return shared::load_sheet_impl(path, count, cols, rows, cell_w, cell_h, handles, true);
}

}  // namespace kit
