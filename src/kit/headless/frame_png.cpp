// The headless kit's frames as the window would show them: 8-bit RGB, and
// a PNG of it made with SDL_image, for the screenshots of a replay.
#include <SDL.h>
#include <SDL_image.h>

#include <new>
#include <string>

#include "kit/headless/headless.h"

namespace kit::headless {

void to_rgb(const Frame& frame, std::uint8_t* out) {
  const std::uint16_t* px = frame.pixels();
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) Frame::to_rgb888(px[i], out + 3 * i);
}

namespace {

// An SDL stream that appends to a string, so that a PNG is made in memory
// and the caller alone decides how it reaches a file.
struct Sink {
  std::string* out;
  bool failed = false;
};

size_t sink_write(SDL_RWops* rw, const void* data, size_t size, size_t count) {
  auto* sink = static_cast<Sink*>(rw->hidden.unknown.data1);
  try {
    sink->out->append(static_cast<const char*>(data), size * count);
  } catch (const std::bad_alloc&) {
    sink->failed = true;
    return 0;
  }
  return count;
}

}  // namespace

bool encode_png(const Frame& frame, std::string* out) {
  out->clear();
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, Frame::kWidth, Frame::kHeight, 24, SDL_PIXELFORMAT_RGB24);
  SDL_RWops* rw = SDL_AllocRW();
  if (surface == nullptr || rw == nullptr) {
    SDL_FreeSurface(surface);
    SDL_FreeRW(rw);
    return false;
  }
  SDL_LockSurface(surface);
  for (int y = 0; y < Frame::kHeight; ++y) {
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
    const std::uint16_t* px = frame.pixels() + y * Frame::kWidth;
    for (int x = 0; x < Frame::kWidth; ++x) Frame::to_rgb888(px[x], row + 3 * x);
  }
  SDL_UnlockSurface(surface);
  Sink sink{out};
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
  rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
  rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
  rw->write = sink_write;
  rw->close = [](SDL_RWops*) { return 0; };
  rw->hidden.unknown.data1 = &sink;
  const bool ok = IMG_SavePNG_RW(surface, rw, 0) == 0 && !sink.failed;
  SDL_FreeRW(rw);
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace kit::headless
