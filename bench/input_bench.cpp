// Input to screen in a real window: key presses injected through the X
// server's XTEST extension, exactly as a keyboard's would arrive, at random
// moments, and the time until the first presented frame that shows them.
//
// The game runs on its own frame loop. A second thread opens the first menu
// of the title screen with Z, then alternates Right and Left, which moves the
// menu's cursor (and its picture) back and forth with every press. For each
// press the benchmark reports:
//   latency  injection to the presentation of the first frame whose cursor
//            has moved;
//   wait     injection to the start of the next frame once the X server had
//            the event, where the game reads its input once (nothing can see
//            the press sooner);
//   floor    wait plus one whole frame, the bound of sampling once a frame;
//   work     that next frame's own start to its presentation;
//   excess   how much later than that next frame the press was shown: what
//            the kit adds on top of reading the input at the next frame and
//            presenting that frame at once (negative when a frame that began
//            while the event was on its way caught it).
//
// Usage: bench_input [DATA_DIR] [PRESSES] [--load]   (defaults: data, 300)
//   xvfb-run -a build/bench/bench_input data 300
// With --load a second process keeps every core busy meanwhile. Prints
// figures; asserts nothing.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/loop.h"
#include "engine/obj.h"
#include "latency_common.h"
#include "screens/title.h"

namespace {

struct Press {
  double before = 0;  // just before the fake key event was sent
  double after = 0;   // once the server had processed it
  int cursor = 0;     // where the menu's cursor must go
};

struct FrameRecord {
  double start = 0;
  double present = 0;
  int menu = -1;
  int cursor = -1;
};

std::atomic<bool> g_injector_done{false};
std::atomic<bool> g_injector_failed{false};

void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000))); }

// Finds the top-level window titled "Kazanami" (no window manager: a child
// of the root; with one: somewhere below it).
Window find_game_window(Display* x, Window w) {
  char* name = nullptr;
  if (XFetchName(x, w, &name) != 0 && name != nullptr) {
    const bool match = std::strcmp(name, "Kazanami") == 0;
    XFree(name);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, w, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = find_game_window(x, children[i]);
  if (children != nullptr) XFree(children);
  return found;
}

void tap(Display* x, KeyCode key, Press* record, double hold_ms) {
  const double before = bench::now_ms();
  XTestFakeKeyEvent(x, key, True, CurrentTime);
  XSync(x, False);
  const double after = bench::now_ms();
  if (record != nullptr) {
    record->before = before;
    record->after = after;
  }
  sleep_ms(hold_ms);
  XTestFakeKeyEvent(x, key, False, CurrentTime);
  XSync(x, False);
}

void inject(int presses, std::vector<Press>* out) {
  Display* x = XOpenDisplay(nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (x == nullptr || !XTestQueryExtension(x, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "bench_input: no X display with the XTEST extension\n");
    g_injector_failed = true;
    g_injector_done = true;
    if (x != nullptr) XCloseDisplay(x);
    return;
  }
  sleep_ms(1000);  // the title screen is up and running
  const Window game = find_game_window(x, DefaultRootWindow(x));
  if (game != 0) {
    // Without a window manager nobody gives the window the keyboard.
    XSetInputFocus(x, game, RevertToParent, CurrentTime);
    XSync(x, False);
  }
  sleep_ms(200);
  const KeyCode z = XKeysymToKeycode(x, XK_z);
  const KeyCode right = XKeysymToKeycode(x, XK_Right);
  const KeyCode left = XKeysymToKeycode(x, XK_Left);
  tap(x, z, nullptr, 40);  // opens the first menu, cursor on the left item
  sleep_ms(300);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> gap(80.0, 200.0), hold(20.0, 60.0);
  for (int i = 0; i < presses; ++i) {
    Press p;
    p.cursor = i % 2 == 0 ? 1 : 0;
    const double h = hold(rng);
    tap(x, p.cursor == 1 ? right : left, &p, h);
    out->push_back(p);
    sleep_ms(gap(rng));
  }
  sleep_ms(200);
  XCloseDisplay(x);
  g_injector_done = true;
}

const kz::C_title* find_title() {
  for (const kz::C_obj* o : kz::g_objects) {
    if (o->name == "title") return dynamic_cast<const kz::C_title*>(o);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Load load;  // forked before any thread exists
  std::string dir = "data";
  int presses = 300;
  bool loaded = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0) {
      loaded = true;
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  if (positional.size() > 0) dir = positional[0];
  if (positional.size() > 1) presses = std::max(10, std::atoi(positional[1].c_str()));
  // The injector talks to the same X server from its own thread.
  XInitThreads();
  if (!bench::start_game(dir)) return 1;
  bench::print_load_average("before");
  if (loaded) load.start();

  std::vector<Press> sent;
  sent.reserve(static_cast<size_t>(presses));
  std::vector<FrameRecord> frames;
  frames.reserve(static_cast<size_t>(presses) * 20 + 1000);
  bench::present_times().clear();
  std::thread injector(inject, presses, &sent);
  int code = 0;
  bool running = true;
  while (running && !g_injector_done) {
    FrameRecord f;
    f.start = bench::now_ms();
    running = kz::run_frame(&code);
    if (const kz::C_title* t = find_title()) {
      f.menu = t->menu_state;
      f.cursor = t->cursor;
    }
    frames.push_back(f);
  }
  injector.join();
  load.stop();
  const std::vector<double>& presents = bench::present_times();
  for (size_t i = 0; i < frames.size() && i < presents.size(); ++i) frames[i].present = presents[i];
  bench::stop_game();
  if (g_injector_failed || !running) return 1;

  std::vector<double> latency, wait, floor, work, excess, roundtrip;
  int lost = 0;
  int on_time = 0, early = 0, late_count = 0;
  std::string late_lines;
  size_t from = 0;
  for (const Press& p : sent) {
    // The first frame to start once the server had the event is the first
    // that surely could read it: the next sample. One that started while the
    // event was on its way may have caught it too.
    size_t first = from;
    while (first < frames.size() && frames[first].start < p.before) ++first;
    size_t next = first;
    while (next < frames.size() && frames[next].start < p.after) ++next;
    size_t shown = first > 0 ? first - 1 : 0;
    while (shown < frames.size() && !(frames[shown].menu == kz::kTitleFirstMenu && frames[shown].cursor == p.cursor &&
                                      frames[shown].present > p.before)) {
      ++shown;
    }
    if (next >= frames.size() || shown >= frames.size() || shown > next + 30) {
      ++lost;
      continue;
    }
    const FrameRecord& n = frames[next];
    const FrameRecord& s = frames[shown];
    latency.push_back(s.present - p.before);
    wait.push_back(n.start - p.before);
    floor.push_back(n.start - p.before + 16.0);
    work.push_back(n.present - n.start);
    excess.push_back(s.present - n.present);
    roundtrip.push_back(p.after - p.before);
    if (shown < next) {
      ++early;
    } else if (shown == next) {
      ++on_time;
    } else {
      ++late_count;
      char line[160];
      std::snprintf(line, sizeof line, "  %zu frame(s) late: the server had it %.3f ms before the next frame's start\n",
                    shown - next, n.start - p.after);
      late_lines += line;
    }
    from = shown;
  }
  std::printf("-- input to screen, %s machine: %zu presses measured, %d lost, %zu frames\n", loaded ? "loaded" : "idle",
              latency.size(), lost, frames.size());
  bench::print_stats("latency (injection to presented)", bench::stats_of(latency));
  bench::print_stats("wait until the next input sample", bench::stats_of(wait));
  bench::print_stats("floor (wait + one frame)", bench::stats_of(floor));
  bench::print_stats("next frame's start to presented", bench::stats_of(work));
  bench::print_stats("excess over the next frame", bench::stats_of(excess));
  bench::print_stats("injection round trip to X server", bench::stats_of(roundtrip));
  std::printf(
      "shown by the next sample's frame: %d; by a frame that began while the event was "
      "on its way: %d; later: %d\n",
      on_time, early, late_count);
  std::fputs(late_lines.c_str(), stdout);
  return 0;
}
