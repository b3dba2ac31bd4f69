// Images and sounds decoded with SDL for the kits that run on it.
#include "kit/sdl_media.h"

#include <SDL.h>
#include <SDL_image.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kit/files.h"
#include "kit/media_limits.h"
#include "kit/png_stream.h"
#include "kit/shared.h"
#include "kit/terminal.h"

namespace kit::shared {
namespace {

// Reads a PNG of exactly the expected size as 8-bit RGBA or 8-bit palette
// indices (which indexed PNGs decode to, four times smaller and faster).
// The file must be a regular file no larger than such a sheet can be; it is
// read whole (SDL_image's own reader ignores short reads, and libpng could
// then parse a stale chunk header for ever) and only the chunks that make
// its pixels reach the decoder, their image data checked to inflate to
// exactly its rows and gathered in one chunk. Anything that is not a PNG,
// that declares another size, whose chunks run past its end or whose image
// data holds more than its rows, is refused before it is decoded. The caller
// frees the surface.
SDL_Surface* read_png(const char* path, int width, int height) {
  std::vector<std::uint8_t> png;
  std::string why;
  if (files::read_regular(path, most_png_file_bytes(width, height), &png, &why) != files::Read::kOk ||
      !keep_pixel_chunks(&png, width, height, &why) || !bound_pixel_stream(&png, &why)) {
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
  if (rw == nullptr) return nullptr;
  SDL_Surface* loaded = IMG_LoadPNG_RW(rw);
  SDL_RWclose(rw);
  std::vector<std::uint8_t>().swap(png);
  if (loaded == nullptr) return nullptr;
  if (loaded->w != width || loaded->h != height) {
    SDL_FreeSurface(loaded);
    return nullptr;
  }
  const Uint32 format = loaded->format->format;
  if (format == SDL_PIXELFORMAT_RGBA32 || (format == SDL_PIXELFORMAT_INDEX8 && loaded->format->palette != nullptr)) {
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
                                   (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24);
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
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the page-aligned address, once, as madvise wants it.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

namespace {

// The bytes of a WAV file, read whole from a regular file, but no more than
// a sound may take: a larger file is refused by its size.
bool read_wav_file(const char* path, std::vector<std::uint8_t>* out, std::string* why) {
  return files::read_regular(path, kMostWavFileBytes, out, why) == files::Read::kOk;
}

bool decode_checked_wav(const char* path, Wave* out, std::string* why) {
  std::vector<std::uint8_t> file;
  if (!read_wav_file(path, &file, why) || !check_wav(&file, why)) return false;
  SDL_AudioSpec spec;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
  if (rw == nullptr || SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length) == nullptr) {
    *why = SDL_GetError();
    return false;
  }
  const std::unique_ptr<Uint8, void (*)(Uint8*)> owned(buffer, SDL_FreeWAV);
  // The file's checks bound what SDL may make of it; this holds them to it.
  if (spec.freq < kLowestSoundRate || spec.freq > kHighestSoundRate || spec.channels < 1 ||
      spec.channels > kMostSoundChannels || length > kMostSoundBytes) {
    *why = "decoded beyond the bounds of a sound";
    return false;
  }
  std::vector<std::uint8_t>().swap(file);
  out->frequency = spec.freq;
  out->format = spec.format;
  out->channels = spec.channels;
  populate(out->data, length);
  out->data.assign(buffer, buffer + length);
  return true;
}

// The bytes one sample takes in an SDL audio format, 0 for no format.
std::size_t sample_bytes_of(std::uint16_t format) { return SDL_AUDIO_BITSIZE(format) / 8; }

}  // namespace

std::size_t converted_bytes(const Wave& in, std::uint16_t format, int channels, int rate) {
  const std::size_t in_frame = sample_bytes_of(in.format) * static_cast<std::size_t>(std::max(in.channels, 0));
  const std::size_t out_frame = sample_bytes_of(format) * static_cast<std::size_t>(std::max(channels, 0));
  if (in.frequency < kLowestSoundRate || in.frequency > kHighestSoundRate || in.channels < 1 ||
      in.channels > kMostSoundChannels || in_frame == 0 || in.data.size() > kMostSoundBytes || rate <= 0 ||
      rate > kHighestSoundRate || channels < 1 || channels > kMostSoundChannels || out_frame == 0) {
    return 0;
  }
  // The converted size, before anything is reserved for it: a rate far below
  // the device's multiplies it.
  const std::size_t frames = in.data.size() / in_frame;
  const std::size_t out_frames = frames / static_cast<std::size_t>(in.frequency) * static_cast<std::size_t>(rate) +
                                 (frames % static_cast<std::size_t>(in.frequency)) * static_cast<std::size_t>(rate) /
                                     static_cast<std::size_t>(in.frequency) +
                                 1;
  return out_frames <= kMostSoundBytes / out_frame ? out_frames * out_frame : 0;
}

namespace {

bool convert_checked_wave(const Wave& in, std::uint16_t format, int channels, int rate,
                          std::vector<std::uint8_t>* out) {
  if (converted_bytes(in, format, channels, rate) == 0) return false;
  // Mono sounds at the device's rate and sample format (all of the game's)
  // only need each sample copied to every channel. SDL's general converter
  // would take them through 32-bit float in a buffer several times their
  // size, which made the title music alone cost tens of milliseconds of
  // start-up.
  const std::size_t sample_bytes = sample_bytes_of(format);
  if (in.format == format && in.frequency == rate && in.channels == 1) {
    const size_t samples = in.data.size() / sample_bytes;
    const size_t bytes = samples * sample_bytes * static_cast<size_t>(channels);
    populate(*out, bytes);
    out->resize(bytes);
    std::uint8_t* to = out->data();
    for (size_t i = 0; i < samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        std::memcpy(to, in.data.data() + i * sample_bytes, sample_bytes);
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
  const std::size_t work_bytes = in.data.size() * static_cast<size_t>(std::max(cvt.len_mult, 1));
  if (work_bytes > kMostConversionBytes) return false;
  // SDL converts in place in a buffer several times the sound's size. That
  // buffer lives only while it converts: the sound keeps a copy of exactly
  // its result, which is all that it plays.
  const std::unique_ptr<std::uint8_t[]> work = std::make_unique_for_overwrite<std::uint8_t[]>(work_bytes);
  std::copy(in.data.begin(), in.data.end(), work.get());
  cvt.buf = work.get();
  cvt.len = static_cast<int>(in.data.size());
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return false;
  const std::size_t result = static_cast<std::size_t>(cvt.needed ? cvt.len_cvt : cvt.len);
  std::vector<std::uint8_t>().swap(*out);
  out->assign(work.get(), work.get() + result);
  return true;
}

}  // namespace

bool decode_wav(const char* path, Wave* out) {
  if (path == nullptr) return false;
  std::string why;
  bool ok = false;
  try {
    ok = decode_checked_wav(path, out, &why);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!ok) {
    std::vector<std::uint8_t>().swap(out->data);
    log_line("sound file " + terminal::excerpt(path, 160) + " could not be loaded: " + terminal::excerpt(why));
  }
  return ok;
}

bool convert_wave(const Wave& in, std::uint16_t format, int channels, int rate, std::vector<std::uint8_t>* out) {
  try {
    if (convert_checked_wave(in, format, channels, rate, out)) return true;
  } catch (const std::bad_alloc&) {
  }
  std::vector<std::uint8_t>().swap(*out);
  return false;
}

}  // namespace kit::shared
