// What the latency benchmarks share: a monotonic clock in milliseconds, the
// moments at which the desktop kit presented its frames, a background load
// on every core, order statistics, and starting the real game in a window.
//
// The presentation times come from wrapping SDL_RenderPresent at link time
// (-Wl,--wrap=SDL_RenderPresent, set in bench/CMakeLists.txt), so the game's
// own frame loop runs unchanged; the kit's clock readings likewise. With SDL's software renderer on X11 the call
// returns only after the X server has taken the new pixels (SDL syncs with
// the server at the end of its window update), so the recorded time is when
// the frame reached the screen's memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Milliseconds on CLOCK_MONOTONIC, the clock the kit paces frames with.
double now_ms();

// The kit's latest reading of CLOCK_MONOTONIC, in the same milliseconds
// (clock_gettime is wrapped at link time as well). After a frame this is the
// reading that ended its wait, from which the kit times the next frame.
double last_kit_clock_ms();

// Every presentation since the last clear, in order.
std::vector<double>& present_times();

// Minimum, median, 99th percentile and maximum of a sample.
struct Stats {
  std::size_t count = 0;
  double min = 0, median = 0, p99 = 0, max = 0;
};
Stats stats_of(std::vector<double> values);
// One line: the label, then count, min, median, p99 and max in ms.
void print_stats(const char* label, const Stats& s);

// The machine's load average from /proc/loadavg, labelled, on one line: the
// figures mean little on a machine that others are busy on.
void print_load_average(const char* when);

// A second process that keeps every core busy on demand. It is forked when
// this object is built, which must be before any thread exists (first thing
// in main), and only spins: it allocates nothing and calls nothing.
class Load {
 public:
  Load();
  ~Load();
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  // Starts the spinning; idempotent.
  void start();
  // Ends the helper process; later start() calls do nothing.
  void stop();
  int cores() const { return cores_; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  int cores_ = 1;
};

// Enters `dir` (the data folder), opens the desktop kit as the game does and
// runs the start-up sequence. False with a message on stderr on failure.
bool start_game(const std::string& dir);
// Releases the game's objects and closes the kit.
void stop_game();

}  // namespace bench
