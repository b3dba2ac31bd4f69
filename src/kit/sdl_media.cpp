// Images and sounds decoded with SDL for the kits that run on it.
#include "kit/sdl_media.h"

#include <SDL.h>
#include <SDL_image.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kit/shared.h"

namespace kit::shared {
namespace {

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

}  // namespace

bool decode_png(const char* path, int width, int height, DecodedImage* out) {
  SDL_Surface* surface = path != nullptr ? read_png(path, width, height) : nullptr;
  if (surface == nullptr) return false;
  SDL_LockSurface(surface);
  out->pixels = static_cast<const std::uint8_t*>(surface->pixels);
  out->pitch = surface->pitch;
  out->palette.clear();
  if (surface->format->format == SDL_PIXELFORMAT_INDEX8) out->palette = palette_of(surface);
  out->owner = std::shared_ptr<void>(surface, [](void* p) {
    auto* s = static_cast<SDL_Surface*>(p);
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
  });
  return true;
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

}  // namespace kit::shared
