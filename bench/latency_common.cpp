#include "latency_common.h"

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "game/kazanami.h"
#include "kit/kit.h"

extern "C" void __real_SDL_RenderPresent(SDL_Renderer* renderer);
extern "C" int __real_clock_gettime(clockid_t clock, timespec* time);

namespace {
double g_last_kit_clock = 0;
double to_ms(const timespec& ts) {
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}
}  // namespace

// The desktop kit's call to SDL_RenderPresent lands here instead (see the
// header); the real one runs first so that the time is that of the finished
// presentation.
extern "C" void __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
  __real_SDL_RenderPresent(renderer);
  bench::present_times().push_back(bench::now_ms());
}

// The kit's own clock readings land here: the last one of a frame is the
// reading that ends its wait, the moment the frame rule counts from.
extern "C" int __wrap_clock_gettime(clockid_t clock, timespec* time) {
  const int result = __real_clock_gettime(clock, time);
  if (result == 0 && clock == CLOCK_MONOTONIC) g_last_kit_clock = to_ms(*time);
  return result;
}

namespace bench {

double now_ms() {
  timespec ts;
  __real_clock_gettime(CLOCK_MONOTONIC, &ts);
  return to_ms(ts);
}

double last_kit_clock_ms() { return g_last_kit_clock; }

std::vector<double>& present_times() {
  static std::vector<double> times;
  return times;
}

Stats stats_of(std::vector<double> values) {
  Stats s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  // Nearest rank: the smallest value with at least p of the sample at or
  // below it, so that p99 of 3,000 intervals is the 30th largest.
  const auto rank = [&](double p) {
    std::size_t r = static_cast<std::size_t>(p * static_cast<double>(values.size()) + 0.999999);
    r = std::clamp<std::size_t>(r, 1, values.size());
    return values[r - 1];
  };
  s.min = values.front();
  s.median = rank(0.5);
  s.p99 = rank(0.99);
  s.max = values.back();
  return s;
}

void print_load_average(const char* when) {
  char text[128] = "unknown";
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(text, sizeof text, f) == nullptr) std::snprintf(text, sizeof text, "unknown\n");
    std::fclose(f);
  }
  std::printf("load average %s: %s", when, text);
}

void print_stats(const char* label, const Stats& s) {
  std::printf("%-34s n %5zu  min %7.3f  median %7.3f  p99 %7.3f  max %7.3f ms\n", label, s.count, s.min, s.median,
              s.p99, s.max);
}

namespace {
[[noreturn]] void spin_forever() {
  volatile unsigned long x = 1;
  for (;;) x = x * 2862933555777941757UL + 3037000493UL;
}
}  // namespace

Load::Load() {
  cores_ = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[1]);
    // A session of its own, as another program would have: where the
    // scheduler groups processes by session, the load is not lumped in with
    // the game.
    setsid();
    char go = 0;
    if (read(fds[0], &go, 1) != 1) _exit(0);
    // The parent was single-threaded at the fork, so threads are safe here.
    for (int i = 1; i < cores_; ++i) std::thread(spin_forever).detach();
    spin_forever();
  }
  close(fds[0]);
  if (pid_ < 0) {
    close(fds[1]);
    return;
  }
  pipe_ = fds[1];
}

Load::~Load() { stop(); }

void Load::start() {
  if (pipe_ < 0) return;
  const char go = 1;
  if (write(pipe_, &go, 1) != 1) std::fprintf(stderr, "load: cannot start the helper\n");
}

void Load::stop() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

bool start_game(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
    return false;
  }
  kit::set_window_mode(1);
  kit::set_graphics_mode(512, 384, 16, 60);
  kit::set_window_title("Kazanami");
  kit::set_window_icon(101);
  if (kit::init() != 0) return false;
  kit::set_draw_target_back();
  kz::startup_sequence();
  return true;
}

void stop_game() {
  kz::shutdown_objects();
  kit::end();
}

}  // namespace bench
