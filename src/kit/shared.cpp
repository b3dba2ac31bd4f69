// The kit operations that behave the same in every kit: drawing, cutting
// sheets into frames, files, the text log and random numbers. Nothing here
// touches a device or a decoder library; each kit brings its own decode_png.
#include "kit/shared.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "kit/files.h"
#include "kit/kit.h"
#include "kit/media_limits.h"
#include "kit/sim.h"

namespace kit::shared {
namespace {

// WebAssembly in a page that is not cross-origin isolated has no threads.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

State* g_state = nullptr;
std::FILE* g_log_file = nullptr;
LogSink g_log_sink = nullptr;

SheetLoader g_sheet_loader;

// Open files by handle (index + 1); a null entry is free.
std::vector<std::FILE*> g_files;
FileLocator g_locate = nullptr;

bool graph_exists(int graph) {
  const long long index = static_cast<long long>(graph) - kGraphBase;
  return index >= 0 && index < static_cast<long long>(state().images.size());
}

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

// The frame to draw for a handle that exists; null only when cutting it ran
// out of memory.
const Image* image_of(int graph) {
  State& s = state();
  const auto index = static_cast<std::size_t>(static_cast<long long>(graph) - kGraphBase);
  cut_late(s, index);
  return s.images[index].get();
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


void Random::seed(std::uint32_t s) {
  state_ = 0x853c49e6748fea9bULL ^ (static_cast<std::uint64_t>(s) * 0x9E3779B97F4A7C15ULL);
  next();
}

// PCG32 (XSH RR): small, fast and fully specified.
std::uint32_t Random::next() {
  const std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rot = static_cast<std::uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int Random::upto(int n) {
  if (n <= 0) return 0;
  // Rejection keeps every value equally likely.
  const std::uint64_t range = static_cast<std::uint64_t>(n) + 1;
  const std::uint64_t limit = (0x100000000ULL / range) * range;
  std::uint64_t v;
  do {
    v = next();
  } while (v >= limit);
  return static_cast<int>(v % range);
}

State& state() {
  if (g_state == nullptr) g_state = new State();
  return *g_state;
}

void use_replay_random(const ReplayConfig& config) {
  State& s = state();
  s.random.seed(config.seed);
  s.random_fixed = config.random_fixed;
  s.random_value = config.random_value;
}

bool input_override(std::uint8_t keys[256]) {
  const State& s = state();
  if (!s.input_set) return false;
  std::memcpy(keys, s.input_keys, sizeof s.input_keys);
  return true;
}

bool pad_override(int pad, int* mask) {
  const State& s = state();
  if (!s.input_set) return false;
  *mask = pad == 1 ? s.input_pad : 0;
  return true;
}

bool sound_allowed(bool stop, int sound, int type) {
  State& s = state();
  if (!s.sound_gate || s.in_sound_gate) return true;
  // What the gate plays or stops itself goes through.
  s.in_sound_gate = true;
  const bool allowed = s.sound_gate(stop, sound, type);
  s.in_sound_gate = false;
  return allowed;
}

void remember_sound(int sound, const char* path) {
  State& s = state();
  const long long index = static_cast<long long>(sound) - kSoundBase;
  if (index < 0 || path == nullptr) return;
  if (s.sound_paths.size() <= static_cast<size_t>(index)) s.sound_paths.resize(static_cast<size_t>(index) + 1);
  s.sound_paths[static_cast<size_t>(index)] = path;
}

void tune_allocator() {
  // Each sheet is decoded into a buffer of up to 17 MB that lives only until
  // its frames are cut. By default every such buffer is mapped fresh and
  // returned at once, and faulting in its pages again costs more than the
  // decoding itself on a virtual machine. Keeping freed memory for reuse
  // makes start-up several times faster.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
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

bool open_log_file(const std::string& folder) {
  close_log_file();
  files::NewFile file((folder.empty() ? "" : folder + "/") + "Log.txt", files::new_file_mode());
  if (file.fd() < 0 || !file.place()) return false;
  const int fd = file.release();
  g_log_file = fdopen(fd, "w");
  if (g_log_file == nullptr) {
    close(fd);
    return false;
  }
  log_line("Kazanami: log started");
  return true;
}

void open_log_sink(LogSink sink) {
  close_log_file();
  g_log_sink = sink;
  log_line("Kazanami: log started");
}

void log_line(const std::string& line) {
  if (g_log_sink != nullptr) {
    g_log_sink(line.c_str());
    return;
  }
  if (g_log_file == nullptr) return;
  std::fputs(line.c_str(), g_log_file);
  std::fputc('\n', g_log_file);
  std::fflush(g_log_file);
}

void close_log_file() {
  if (g_log_file != nullptr) std::fclose(g_log_file);
  g_log_file = nullptr;
  g_log_sink = nullptr;
}

void set_file_locator(FileLocator locate) { g_locate = locate; }

void reset() {
  g_sheet_loader = nullptr;
  if (g_state != nullptr) {
    delete g_state;
    g_state = nullptr;
  }
  for (std::FILE*& f : g_files) {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
  }
  g_files.clear();
}

}  // namespace kit::shared

// ---- The shared kit operations ---------------------------------------------

namespace kit {

using shared::state;

Colour pack_colour(int r, int g, int b) { return rgb_to_565(r, g, b); }

int set_blend_mode(int mode, int param) { return state().frame.set_blend(mode, param); }

int fill_rect(int x1, int y1, int x2, int y2, Colour colour, int filled) {
  if (!state().drawing) return 0;
  state().frame.fill_rect(x1, y1, x2, y2, static_cast<std::uint16_t>(colour), filled != 0);
  return 0;
}

int draw_image(float x, float y, int graph, int trans) {
  if (!shared::graph_exists(graph)) return -1;
  if (!state().drawing) return 0;
  const Image* image = shared::image_of(graph);
  if (image == nullptr) return -1;
  state().frame.draw_image(*image, x, y, trans != 0);
  return 0;
}

int draw_rotated(float x, float y, float scale, float angle, int graph, int trans, int mirror) {
  if (!shared::graph_exists(graph)) return -1;
  if (!state().drawing) return 0;
  const Image* image = shared::image_of(graph);
  if (image == nullptr) return -1;
  state().frame.draw_rotated(*image, x, y, scale, angle, trans != 0, mirror != 0);
  return 0;
}

int load_sheet(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
               int* handles) {
  return shared::load_sheet_impl(path, count, cols, rows, cell_w, cell_h, handles, false);
}

int load_sheet_mirrored(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
                        int* handles) {
  return shared::load_sheet_impl(path, count, cols, rows, cell_w, cell_h, handles, true);
}

int random_upto(int n) {
  shared::State& s = state();
  if (s.random_fixed) return n <= 0 ? 0 : std::min(s.random_value, n);
  return s.random.upto(n);
}

int file_open(const char* path) {
  if (path == nullptr) return 0;
  const std::string located = shared::g_locate != nullptr ? shared::g_locate(path) : path;
  // Only a regular file is a file the game can read: anything else there is
  // no file at all, as a missing one is. What is read of it is bounded by
  // the game's own reading, which stops at what it needs.
  const int fd = files::open_regular(located);
  if (fd < 0) return 0;
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    return 0;
  }
  for (size_t i = 0; i < shared::g_files.size(); ++i) {
    if (shared::g_files[i] == nullptr) {
      shared::g_files[i] = f;
      return static_cast<int>(i) + 1;
    }
  }
  shared::g_files.push_back(f);
  return static_cast<int>(shared::g_files.size());
}

int file_getc(int file) {
  if (file <= 0 || file > static_cast<int>(shared::g_files.size())) return -1;
  std::FILE* f = shared::g_files[static_cast<size_t>(file) - 1];
  if (f == nullptr) return -1;
  const int c = std::fgetc(f);
  return c == EOF ? -1 : c;
}

int file_close(int file) {
  if (file <= 0 || file > static_cast<int>(shared::g_files.size())) return -1;
  std::FILE*& f = shared::g_files[static_cast<size_t>(file) - 1];
  if (f == nullptr) return -1;
  std::fclose(f);
  f = nullptr;
  return 0;
}

int screen_print(const char* text) {
  shared::State& s = state();
  s.log.print(text);
  if (s.print_listener && text != nullptr) s.print_listener(text);
  return 0;
}

}  // namespace kit

// ---- Playing the frames from outside (kit/sim.h) ----------------------------------

namespace kit::sim {

using shared::state;

State save() {
  const shared::State& s = state();
  State out;
  out.random = s.random;
  out.random_fixed = s.random_fixed;
  out.random_value = s.random_value;
  out.log = s.log;
  out.blend_mode = s.frame.blend_mode();
  out.blend_param = s.frame.opacity();
  return out;
}

void load(const State& saved) {
  shared::State& s = state();
  s.random = saved.random;
  s.random_fixed = saved.random_fixed;
  s.random_value = saved.random_value;
  s.log = saved.log;
  s.frame.set_blend(saved.blend_mode, saved.blend_param);
}

std::uint64_t digest(const State& st) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  mix(st.random.raw());
  mix(st.random_fixed ? 1 : 0);
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(st.random_value)));
  mix(static_cast<std::uint64_t>(st.blend_mode) << 32 | static_cast<std::uint32_t>(st.blend_param));
  mix(st.log.lines().size());
  for (const std::vector<char>& line : st.log.lines()) {
    mix(line.size());
    for (char c : line) mix(static_cast<unsigned char>(c));
  }
  return h;
}

void set_input(const std::uint8_t keys[256], int pad1) {
  shared::State& s = state();
  std::memcpy(s.input_keys, keys, sizeof s.input_keys);
  s.input_pad = pad1;
  s.input_set = true;
}

void clear_input() { state().input_set = false; }

void set_drawing(bool on) { state().drawing = on; }

void set_sound_gate(SoundGate gate) {
  if (!gate) {
    state().sound_gate = nullptr;
    return;
  }
  state().sound_gate = [gate = std::move(gate)](bool stop, int sound, int type) {
    return gate(SoundEvent{stop, sound, type});
  };
}

void set_pause_when_away(bool on) { state().pause_when_away = on; }

void set_notice(const std::string& text) { state().notice = text; }

void set_print_listener(std::function<void(const char*)> listener) { state().print_listener = std::move(listener); }

const std::string& sound_path(int sound) {
  static const std::string kNone;
  const shared::State& s = state();
  const long long index = static_cast<long long>(sound) - shared::kSoundBase;
  if (index < 0 || index >= static_cast<long long>(s.sound_paths.size())) return kNone;
  return s.sound_paths[static_cast<size_t>(index)];
}

}  // namespace kit::sim
