// The rasteriser's primitives, each timed on its own over a full frame or a
// typical sprite. Figures, not pass or fail: compare them within one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kit/raster.h"

namespace {

using kit::Frame;
using kit::Image;

// A w x h image: opaque, or a disc cut out of transparency (the game's
// pictures have no partial alpha; partial blending is timed through opacity).
Image make(int w, int h, bool cut_out) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (std::min(w, h) / 2.0);
      const int a = !cut_out ? 255 : d < 1.0 ? 255 : 0;
      rgba.insert(rgba.end(),
                  {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, static_cast<std::uint8_t>(a)});
    }
  }
  return Image(Image::Source{rgba.data(), w * 4, nullptr}, 0, 0, w, h, false);
}

void BM_Clear(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    f.clear(0);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_Clear);

void BM_FillOpaqueFullScreen(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    f.fill_rect(-1, -1, 513, 385, 0x1234, true);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_FillOpaqueFullScreen);

void BM_FillBlendedFullScreen(benchmark::State& state) {
  Frame f;
  f.set_blend(1, 120);
  for (auto _ : state) {
    f.fill_rect(-1, -1, 513, 385, 0x0000, true);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_FillBlendedFullScreen);

void BM_BlitOpaqueFullScreen(benchmark::State& state) {
  Frame f;
  const Image img = make(512, 448, false);
  for (auto _ : state) {
    f.draw_rotated(img, 256, 192, 1, 0, true, false);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_BlitOpaqueFullScreen);

void BM_BlitCutOutFullScreen(benchmark::State& state) {
  Frame f;
  const Image img = make(512, 384, true);
  for (auto _ : state) {
    f.draw_image(img, 0, 0, true);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_BlitCutOutFullScreen);

void BM_BlitAlphaFullScreen(benchmark::State& state) {
  Frame f;
  f.set_blend(1, 128);
  const Image img = make(512, 384, true);
  for (auto _ : state) {
    f.draw_image(img, 0, 0, true);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_BlitAlphaFullScreen);

void BM_TileMap(benchmark::State& state) {
  Frame f;
  const Image tile = make(32, 32, true);
  for (auto _ : state) {
    for (int i = -1; i < 13; ++i)
      for (int j = -1; j < 17; ++j) f.draw_image(tile, j * 32.0f, i * 32.0f, true);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_TileMap);

void BM_Sprite96(benchmark::State& state) {
  Frame f;
  const Image img = make(96, 96, true);
  for (auto _ : state) {
    f.draw_rotated(img, 200, 248, 1, 0, true, false);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_Sprite96);

void BM_RotatedScaled96(benchmark::State& state) {
  Frame f;
  const Image img = make(96, 96, true);
  for (auto _ : state) {
    f.draw_rotated(img, 200, 248, 1.5f, 0.6f, true, false);
    benchmark::DoNotOptimize(f.pixels());
  }
}
BENCHMARK(BM_RotatedScaled96);

}  // namespace

BENCHMARK_MAIN();
