// The kit operations that behave the same with and without a window: drawing,
// image loading, files, the text log and random numbers.
#include "kit/shared.h"

#include <SDL.h>
#include <SDL_image.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "kit/kit.h"

namespace kit::shared {
namespace {

State* g_state = nullptr;
std::FILE* g_log_file = nullptr;

// Open files by handle (index + 1); a null entry is free.
std::vector<std::FILE*> g_files;

const Image* image_of(int graph) {
  const State& s = state();
  const long long index = static_cast<long long>(graph) - kGraphBase;
  if (index < 0 || index >= static_cast<long long>(s.images.size())) return nullptr;
  return s.images[static_cast<size_t>(index)].get();
}

// Whether the PNG's chunks, from the first to IEND, all lie within the file.
// SDL_image's reader ignores short reads: at the end of a file libpng goes on
// parsing whatever its buffer held before, and a chunk whose length runs past
// the end (a file cut short, a damaged length field) can make it read the same
// stale chunk header for ever. Walking the chunk headers first costs a seek
// per chunk and keeps libpng within the file.
bool chunks_within_file(SDL_RWops* rw) {
  const Sint64 size = SDL_RWsize(rw);
  constexpr Sint64 kSignature = 8;
  Sint64 at = kSignature;
  while (at + 12 <= size) {
    std::uint8_t header[8];
    if (SDL_RWseek(rw, at, RW_SEEK_SET) != at || SDL_RWread(rw, header, 1, 8) != 8) return false;
    const std::uint32_t length = (static_cast<std::uint32_t>(header[0]) << 24) |
                                 (static_cast<std::uint32_t>(header[1]) << 16) |
                                 (static_cast<std::uint32_t>(header[2]) << 8) | header[3];
    const Sint64 end = at + 12 + static_cast<Sint64>(length);  // length, type, data, CRC
    if (end > size) return false;
    if (std::memcmp(header + 4, "IEND", 4) == 0) return true;
    at = end;
  }
  return false;
}

// Reads a PNG of exactly the expected size as 8-bit RGBA or 8-bit palette
// indices (which indexed PNGs decode to, four times smaller and faster).
// Anything that is not a PNG, whose chunks run past its end, or that is not
// that size, is refused. The caller frees the surface.
SDL_Surface* read_png(const char* path, int width, int height) {
  SDL_RWops* rw = SDL_RWFromFile(path, "rb");
  if (rw == nullptr) return nullptr;
  if (!IMG_isPNG(rw) || !chunks_within_file(rw) || SDL_RWseek(rw, 0, RW_SEEK_SET) != 0) {
    SDL_RWclose(rw);
    return nullptr;
  }
  SDL_Surface* loaded = IMG_LoadPNG_RW(rw);
  SDL_RWclose(rw);
  if (loaded == nullptr) return nullptr;
  if (loaded->w != width || loaded->h != height) {
    SDL_FreeSurface(loaded);
    return nullptr;
  }
  const Uint32 format = loaded->format->format;
  if (format == SDL_PIXELFORMAT_RGBA32 ||
      (format == SDL_PIXELFORMAT_INDEX8 && loaded->format->palette != nullptr)) {
    return loaded;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  return rgba;
}

// The palette of an indexed surface as RGBA words, its colour key (the
// transparent index of the PNG) with alpha 0.
std::vector<std::uint32_t> palette_of(SDL_Surface* s) {
  std::vector<std::uint32_t> rgba(256, 0);
  const SDL_Palette* p = s->format->palette;
  for (int i = 0; i < p->ncolors && i < 256; ++i) {
    const SDL_Color& c = p->colors[i];
    rgba[static_cast<size_t>(i)] = static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
                                   (static_cast<std::uint32_t>(c.b) << 16) |
                                   (static_cast<std::uint32_t>(c.a) << 24);
  }
  Uint32 key = 0;
  if (SDL_GetColorKey(s, &key) == 0 && key < 256) rgba[key] &= 0x00FFFFFFu;
  return rgba;
}

int load_sheet_impl(const char* path, int count, int cols, int rows, int cell_w, int cell_h,
                    int* handles, bool mirror) {
  const bool shape_ok = path != nullptr && handles != nullptr && count > 0 && cols > 0 &&
                        rows > 0 && cell_w > 0 && cell_h > 0 &&
                        static_cast<long long>(cols) * rows >= count &&
                        static_cast<long long>(cols) * cell_w <= 16384 &&
                        static_cast<long long>(rows) * cell_h <= 16384;
  SDL_Surface* sheet = shape_ok ? read_png(path, cols * cell_w, rows * cell_h) : nullptr;
  if (sheet == nullptr) {
    log_line(std::string("画像ファイル ") + (path ? path : "(null)") + " のロードに失敗しました");
    return -1;
  }
  SDL_LockSurface(sheet);
  std::vector<std::uint32_t> palette;
  if (sheet->format->format == SDL_PIXELFORMAT_INDEX8) palette = palette_of(sheet);
  const Image::Source source{static_cast<const std::uint8_t*>(sheet->pixels), sheet->pitch,
                             palette.empty() ? nullptr : palette.data()};
  State& s = state();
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
  const auto cut = [&](int from, int to) {
    for (int n = from; n < to; ++n) {
      const size_t i = static_cast<size_t>(n);
      frames[i] = std::make_unique<Image>(source, (n % cols) * cell_w, (n / cols) * cell_h, cell_w,
                                          cell_h, mirror, boxes[i], block->data() + offsets[i]);
    }
  };
  const int half = count / 2;
  std::thread worker;
  if (count >= 8) worker = std::thread(cut, half, count);
  cut(0, worker.joinable() ? half : count);
  if (worker.joinable()) worker.join();
  for (int n = 0; n < count; ++n) {
    s.images.push_back(std::move(frames[static_cast<size_t>(n)]));
    handles[n] = kGraphBase + static_cast<int>(s.images.size()) - 1;
  }
  s.pixel_blocks.push_back(std::move(block));
  SDL_UnlockSurface(sheet);
  SDL_FreeSurface(sheet);
  return 0;
}

}  // namespace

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

void tune_allocator() {
  // Each sheet is decoded into a buffer of up to 17 MB that lives only until
  // its frames are cut. By default every such buffer is mapped fresh and
  // returned at once, and faulting in its pages again costs more than the
  // decoding itself on a virtual machine. Keeping freed memory for reuse
  // makes start-up several times faster.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void open_log_file() {
  close_log_file();
  g_log_file = std::fopen("Log.txt", "wb");
  log_line("Kazanami: log started");
}

void log_line(const std::string& line) {
  if (g_log_file == nullptr) return;
  std::fputs(line.c_str(), g_log_file);
  std::fputc('\n', g_log_file);
  std::fflush(g_log_file);
}

void close_log_file() {
  if (g_log_file != nullptr) std::fclose(g_log_file);
  g_log_file = nullptr;
}

namespace {

// Makes a fresh buffer's pages present in one call into the kernel instead of
// one page fault every four kilobytes as it is first written, which costs
// more than the writing itself on a virtual machine. Where the kernel cannot
// (before Linux 5.14), the pages simply fault in as usual.
void populate(std::vector<std::uint8_t>& buffer, size_t bytes) {
  buffer.reserve(bytes);
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

bool decode_wav(const char* path, Wave* out) {
  if (path == nullptr) return false;
  SDL_AudioSpec spec;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(path, &spec, &buffer, &length) == nullptr) {
    log_line(std::string("sound file ") + path + " could not be loaded: " + SDL_GetError());
    return false;
  }
  out->frequency = spec.freq;
  out->format = spec.format;
  out->channels = spec.channels;
  populate(out->data, length);
  out->data.assign(buffer, buffer + length);
  SDL_FreeWAV(buffer);
  return spec.freq > 0 && spec.channels > 0;
}

bool convert_wave(const Wave& in, std::uint16_t format, int channels, int rate,
                  std::vector<std::uint8_t>* out) {
  // Mono sounds at the device's rate and sample format (all of the game's)
  // only need each sample copied to every channel. SDL's general converter
  // would take them through 32-bit float in a buffer several times their
  // size, which made the title music alone cost tens of milliseconds of
  // start-up.
  const int sample_bytes = SDL_AUDIO_BITSIZE(format) / 8;
  if (in.format == format && in.frequency == rate && in.channels == 1 && channels >= 1 &&
      sample_bytes > 0 && in.frequency > 0) {
    const size_t samples = in.data.size() / static_cast<size_t>(sample_bytes);
    const size_t bytes = samples * static_cast<size_t>(sample_bytes) * static_cast<size_t>(channels);
    populate(*out, bytes);
    out->resize(bytes);
    std::uint8_t* to = out->data();
    for (size_t i = 0; i < samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        std::memcpy(to, in.data.data() + i * static_cast<size_t>(sample_bytes),
                    static_cast<size_t>(sample_bytes));
        to += sample_bytes;
      }
    }
    return true;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, in.format, static_cast<Uint8>(in.channels), in.frequency, format,
                        static_cast<Uint8>(channels), rate) < 0) {
    return false;
  }
  std::vector<std::uint8_t>& work = *out;
  work.assign(in.data.size() * static_cast<size_t>(std::max(cvt.len_mult, 1)), 0);
  std::copy(in.data.begin(), in.data.end(), work.begin());
  cvt.buf = work.data();
  cvt.len = static_cast<int>(in.data.size());
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return false;
  work.resize(static_cast<size_t>(cvt.needed ? cvt.len_cvt : cvt.len));
  return true;
}

void reset() {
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
  state().frame.fill_rect(x1, y1, x2, y2, static_cast<std::uint16_t>(colour), filled != 0);
  return 0;
}

int draw_image(float x, float y, int graph, int trans) {
  const Image* image = shared::image_of(graph);
  if (image == nullptr) return -1;
  state().frame.draw_image(*image, x, y, trans != 0);
  return 0;
}

int draw_rotated(float x, float y, float scale, float angle, int graph, int trans, int mirror) {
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
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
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
