// The game on the desktop kit in a real window: start-up to the first
// presented frame with every asset loaded, peak memory, and the pacing of
// presented frames (also of the first ones, in whose waits the kit cuts the
// frames not drawn yet), then what presenting costs at each whole scale (the
// window set to 1x to 4x of the frame: give the X server a screen of at
// least 2048 x 1536 for 4x). Run it under Xvfb for repeatable figures:
//   xvfb-run -a -s "-screen 0 2560x1600x24" build/bench/bench_desktop data 600 [200]
// (the last number: frames timed at each scale, 0 for none)
// Prints figures; asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "game/kazanami.h"
#include "kit/desktop/desktop_parts.h"
#include "kit/desktop/present.h"
#include "kit/kit.h"
#include "proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "data";
  const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  const int present_frames = argc > 3 ? std::atoi(argv[3]) : 200;  // 0: no presentation figures
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "bench_desktop: cannot enter %s\n", dir.c_str());
    return 1;
  }
  const auto start = Clock::now();
  kit::set_window_mode(1);
  kit::set_graphics_mode(512, 384, 16, 60);
  kit::set_window_title("Kazanami");
  kit::set_window_icon(101);
  if (kit::init() != 0) return 1;
  const double kit_ms = ms_between(start, Clock::now());
  kit::set_draw_target_back();
  kz::startup_sequence();
  int code = 0;
  kz::run_frame(&code);  // presents the first frame, then waits
  const double first_ms = ms_between(start, Clock::now());

  // The end of each frame's wait is where the next frame's input is read:
  // the pacing rule holds those moments at least 16 ms apart.
  std::vector<double> intervals;
  auto last = Clock::now();
  for (int i = 0; i < frames && kz::run_frame(&code); ++i) {
    const auto now = Clock::now();
    intervals.push_back(ms_between(last, now));
    last = now;
  }
  // The first frames' waits are where the kit cuts the sheets' frames not
  // drawn yet: they must end on time all the same.
  const size_t early = std::min<size_t>(intervals.size(), 30);
  const double early_max = early == 0 ? 0.0 : *std::max_element(intervals.begin(), intervals.begin() + early);
  std::sort(intervals.begin(), intervals.end());
  const auto pct = [&](double p) {
    return intervals.empty() ? 0.0 : intervals[static_cast<size_t>(p * (intervals.size() - 1))];
  };
  std::printf("window, sound and input started:   %7.1f ms\n", kit_ms);
  std::printf("start-up to first presented frame: %7.1f ms\n", first_ms);
  std::printf("peak resident memory:              %7.1f MB\n", bench::status_kb("VmHWM:") / 1024.0);
  std::printf("frame interval over %zu frames: min %.3f  median %.3f  p99 %.3f  max %.3f ms\n", intervals.size(),
              pct(0), pct(0.5), pct(0.99), pct(1));
  std::printf("longest of the first %zu frame intervals:  %.3f ms\n", early, early_max);

  // Presenting at each whole scale: the scaled copy alone (the frame through
  // the colour table into a texture-sized buffer) and the whole flip,
  // renderer copy and X server included. Medians of many frames.
  const auto median_ms = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::vector<std::uint32_t> lut(65536);
  for (size_t c = 0; c < lut.size(); ++c) lut[c] = static_cast<std::uint32_t>(c * 0x10001u);
  const std::vector<std::uint16_t> frame(kit::Frame::kWidth * kit::Frame::kHeight, 0x1234);
  double copy_1x = 0;
  double flip_1x = 0;
  for (int scale = 1; scale <= 4 && present_frames > 0; ++scale) {
    std::vector<std::uint32_t> out(static_cast<size_t>(kit::Frame::kWidth) * kit::Frame::kHeight * scale * scale);
    std::vector<double> copy_times;
    for (int i = 0; i < present_frames; ++i) {
      const auto t0 = Clock::now();
      kit::present::expand(frame.data(), lut.data(), scale, out.data(), kit::Frame::kWidth * scale * 4);
      copy_times.push_back(ms_between(t0, Clock::now()));
    }
    SDL_SetWindowSize(kit::desktop_window::window(), kit::Frame::kWidth * scale, kit::Frame::kHeight * scale);
    for (int i = 0; i < 10; ++i) kz::run_frame(&code);  // the window settles at its size
    std::vector<double> flip_times;
    for (int i = 0; i < present_frames; ++i) {
      const auto t0 = Clock::now();
      kit::flip_screen();
      flip_times.push_back(ms_between(t0, Clock::now()));
    }
    const double copy = median_ms(copy_times);
    const double flip = median_ms(flip_times);
    if (scale == 1) {
      copy_1x = copy;
      flip_1x = flip;
    }
    std::printf("present at %dx (shown %dx): scaled copy %.3f ms (+%.3f over 1x), whole flip %.3f ms (+%.3f over 1x)\n",
                scale, kit::desktop_window::last_scale(), copy, copy - copy_1x, flip, flip - flip_1x);
  }
  kz::shutdown_objects();
  kit::end();
  return 0;
}
