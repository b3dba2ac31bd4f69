// Loading sheets and cutting them into frames, the same on every kit once
// its decoder has the sheet (sheets.h).
#include "kit/sheets.h"

#include <new>
#include <string>

#include "kit/kit.h"
#include "kit/log_file.h"
#include "kit/media_limits.h"
#include "kit/shared.h"
#include "kit/terminal.h"

namespace kit::shared {
namespace {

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

int load_sheet_now(const char* path, int count, int cols, int rows, int cell_w, int cell_h, int* handles, bool mirror) {
  // The shape is checked before the file is opened: the decoder is only
  // ever asked for a sheet of one exact size, and never a huge one.
  const bool shape_ok =
      path != nullptr && handles != nullptr && count > 0 && cols > 0 && rows > 0 && cell_w > 0 && cell_h > 0 &&
      static_cast<long long>(cols) * rows >= count &&
      sheet_size_allowed(static_cast<long long>(cols) * cell_w, static_cast<long long>(rows) * cell_h);
  try {
    DecodedImage sheet;
    if (shape_ok && decode_png(path, cols * cell_w, rows * cell_h, &sheet)) {
      add_sheet(std::move(sheet), count, cols, cell_w, cell_h, handles, mirror);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    // A failed load, like any other.
  }
  log_line("画像ファイル " + terminal::excerpt(path ? path : "(null)", 160) + " のロードに失敗しました");
  return -1;
}

int load_sheet_impl(const char* path, int count, int cols, int rows, int cell_w, int cell_h, int* handles,
                    bool mirror) {
  if (!g_sheet_loader) return load_sheet_now(path, count, cols, rows, cell_w, cell_h, handles, mirror);
  const SheetLoader loader = std::move(g_sheet_loader);
  g_sheet_loader = nullptr;
  return loader([&] { return load_sheet_now(path, count, cols, rows, cell_w, cell_h, handles, mirror); });
}

}  // namespace

// Every allocation comes before the kit's state changes, so running out of
// memory leaves the state and `handles` as they were.
void add_sheet(DecodedImage&& sheet, int count, int cols, int cell_w, int cell_h, int* handles, bool mirror) {
  State& s = state();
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
}

void set_sheet_loader(SheetLoader loader) { g_sheet_loader = std::move(loader); }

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

void cut_while_waiting(long long deadline_ns, long long (*now_ns)()) {
  State& s = state();
  for (;;) {
    const long long start = now_ns();
    if (start + s.cut_step_ns + kCutMarginNs >= deadline_ns || !cut_next_frame(kCutStepBytes)) return;
    s.cut_step_ns = now_ns() - start;
  }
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

int load_sheet(const char* path, int count, int cols, int rows, int cell_w, int cell_h, int* handles) {
  return shared::load_sheet_impl(path, count, cols, rows, cell_w, cell_h, handles, false);
}

int load_sheet_mirrored(const char* path, int count, int cols, int rows, int cell_w, int cell_h, int* handles) {
  return shared::load_sheet_impl(path, count, cols, rows, cell_w, cell_h, handles, true);
}

}  // namespace kit
