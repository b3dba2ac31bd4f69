// kazanami-replay: the game on the headless kit, driven by an input script,
// writing a trace of what happened and screenshots of chosen frames. It runs
// far faster than real time, which makes it the backbone of the end-to-end
// tests and the benchmarks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "engine/loop.h"
#include "engine/obj.h"
#include "kit/headless.h"
#include "replay/events.h"
#include "replay/monkey.h"
#include "replay/script.h"
#include "replay/trace.h"

namespace {

constexpr const char* kUsage =
    "usage: kazanami-replay [--frames N] [--input FILE|-] [--seed N] [--random N]\n"
    "                       [--trace FILE|-] [--shot FRAME:FILE.png]... [--clock MS]\n"
    "                       [--monkey SEED] [--memory FILE|-]\n";

replay::Trace g_trace;
std::optional<replay::ScriptPlayer> g_player;
std::optional<replay::Monkey> g_monkey;
size_t g_max_objects = 0;
long g_rss_start_kb = -1;

// Resident memory from /proc, in kilobytes.
long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void scene_started() {
  replay::trace_scene(g_trace, g_player ? &*g_player : nullptr, kit::headless::frame());
}

bool parse_int(const char* s, long long* out) {
  if (s == nullptr || *s == '\0') return false;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

int usage_error(const std::string& message) {
  std::cerr << "kazanami-replay: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kit::headless::Config config;
  std::string input_path;
  std::string trace_path;
  std::string memory_path;
  std::map<long long, std::string> shots;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (value == nullptr) return usage_error("missing value after " + arg);
    ++i;
    if (arg == "--frames") {
      if (!parse_int(value, &n) || n < 0) return usage_error("bad --frames");
      config.frame_limit = n;
    } else if (arg == "--input") {
      input_path = value;
    } else if (arg == "--seed") {
      if (!parse_int(value, &n)) return usage_error("bad --seed");
      config.seed = static_cast<std::uint32_t>(n);
    } else if (arg == "--random") {
      if (!parse_int(value, &n) || n < 0 || n > 0x7FFFFFFF) return usage_error("bad --random");
      config.random_fixed = true;
      config.random_value = static_cast<int>(n);
    } else if (arg == "--trace") {
      trace_path = value;
    } else if (arg == "--memory") {
      memory_path = value;
    } else if (arg == "--clock") {
      if (!parse_int(value, &n) || n < 0 || n > 0x7FFFFFFF) return usage_error("bad --clock");
      config.clock_start = static_cast<int>(n);
    } else if (arg == "--monkey") {
      if (!parse_int(value, &n)) return usage_error("bad --monkey");
      g_monkey.emplace(static_cast<std::uint32_t>(n));
    } else if (arg == "--shot") {
      const std::string spec = value;
      const size_t colon = spec.find(':');
      if (colon == std::string::npos || !parse_int(spec.substr(0, colon).c_str(), &n) || n < 1 ||
          colon + 1 == spec.size()) {
        return usage_error("bad --shot, expected FRAME:FILE.png");
      }
      shots[n] = spec.substr(colon + 1);
    } else {
      return usage_error("unknown option " + arg);
    }
  }

  std::vector<replay::ScriptLine> lines;
  if (!input_path.empty()) {
    std::stringstream text;
    if (input_path == "-") {
      text << std::cin.rdbuf();
    } else {
      std::ifstream file(input_path, std::ios::binary);
      if (!file) return usage_error("cannot read " + input_path);
      text << file.rdbuf();
    }
    std::string error;
    auto parsed = replay::parse_script(text.str(), &error);
    if (!parsed) {
      std::cerr << "kazanami-replay: " << input_path << ": " << error << "\n";
      return 2;
    }
    lines = std::move(*parsed);
  }
  g_player.emplace(std::move(lines));
  if (!g_trace.open(trace_path)) return usage_error("cannot write " + trace_path);

  kit::headless::configure(config);
  kit::headless::on_frame([](long long frame) {
    g_player->begin_frame(frame, kit::headless::keys(), &kit::headless::pad_mask());
    if (g_monkey) g_monkey->begin_frame(frame, kit::headless::keys(), &kit::headless::pad_mask());
    g_max_objects = std::max(g_max_objects, kz::g_objects.size());
    // Memory once everything is loaded and the first scene runs.
    if (frame == 60) g_rss_start_kb = rss_kb();
  });
  kit::headless::on_sound([](const char* event, const std::string& path, bool loop) {
    replay::trace_sound(g_trace, &*g_player, kit::headless::frame(), event, path, loop);
  });
  kit::headless::on_print([](const char* text) {
    replay::trace_print(g_trace, kit::headless::frame(), text);
  });
  bool shots_ok = true;
  kit::headless::on_flip([&shots, &shots_ok](long long frame, const kit::Frame& pixels) {
    const auto it = shots.find(frame);
    if (it == shots.end()) return;
    if (!kit::headless::write_png(pixels, it->second)) {
      std::cerr << "kazanami-replay: cannot write " << it->second << "\n";
      shots_ok = false;
    }
    shots.erase(it);
  });
  kz::g_on_scene_start = scene_started;

  const int code = kz::game_main();

  long long last = kit::headless::frame();
  if (config.frame_limit >= 0 && last > config.frame_limit) last = config.frame_limit;
  replay::trace_exit(g_trace, last, code, g_max_objects);
  // The machine's figures differ from run to run, so they stay out of the
  // trace, which two runs of the same script must write alike.
  if (!memory_path.empty()) {
    replay::Trace memory;
    if (!memory.open(memory_path)) return usage_error("cannot write " + memory_path);
    memory.event(last, "memory",
                 {{"rss_start_kb", std::to_string(g_rss_start_kb)},
                  {"rss_end_kb", std::to_string(rss_kb())}});
  }
  for (const auto& [frame, path] : shots) {
    std::cerr << "kazanami-replay: frame " << frame << " was never shown, no " << path << "\n";
  }
  if (!shots_ok) return 1;
  return code;
}
