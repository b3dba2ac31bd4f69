// kazanami-replay: the game on the headless kit, driven by an input script,
// writing a trace of what happened and screenshots of chosen frames. It runs
// far faster than real time, which makes it the backbone of the end-to-end
// tests and the benchmarks.
//
// Whatever it cannot do exactly as asked is a failure it names: an option
// value it cannot honour, or an input it cannot read, ends it with code 2
// before the game starts; a trace, memory figure or screenshot it could not
// write and a screenshot whose frame never came end it with code 1 after
// the run. Script lines that the game's course left unplayed are noted.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "game/kazanami.h"
#include "kit/files.h"
#include "kit/headless/headless.h"
#include "kit/terminal.h"
#include "replay/monkey.h"
#include "replay/online_run.h"
#include "replay/outputs.h"
#include "replay/rollback_run.h"
#include "script/events.h"
#include "script/options.h"
#include "script/run.h"
#include "script/script.h"
#include "script/trace.h"

namespace {

constexpr const char* kUsage =
    "usage: kazanami-replay [--frames N] [--input FILE|-] [--seed N] [--random N]\n"
    "                       [--trace FILE|-] [--shot FRAME:FILE.png]... [--clock MS]\n"
    "                       [--monkey SEED] [--memory FILE|-] [--rollback FRAMES]\n"
    "       kazanami-replay --online URL [--room CODE] [--input FILE|-] [--trace FILE|-]\n"
    "                       [--record FILE] [--frames N]\n";

script::Trace g_trace;
std::optional<script::ScriptPlayer> g_player;
std::optional<replay::Monkey> g_monkey;
size_t g_max_objects = 0;
long g_rss_start_kb = -1;
// The first output that failed; the run stops at it.
std::string g_output_error;

// Resident memory from /proc, in kilobytes.
long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Stops the run at the first output that cannot be written: nothing after
// it could be trusted to reach its file either.
void output_failed(const std::string& error) {
  if (g_output_error.empty()) g_output_error = error;
  kit::headless::close_window();
}

void check_trace() {
  if (g_trace.failed()) output_failed(g_trace.error());
}

int usage_error(const std::string& message) {
  std::cerr << "kazanami-replay: " << message << "\n" << kUsage;
  return 2;
}

int input_error(const std::string& message) {
  std::cerr << "kazanami-replay: " << message << "\n";
  return 2;
}

struct Options {
  kit::headless::Config config;
  std::optional<long long> frames;
  std::string input_path;
  std::string trace_path;
  std::string memory_path;
  std::optional<std::uint32_t> monkey;
  std::map<long long, std::string> shots;
  int rollback = 0;
  std::string online;
  std::optional<std::string> room;
  std::string record_path;
};

// The most frames --rollback goes back: more than online play ever does.
constexpr long long kMostRollback = 120;

std::string shown(const std::string& text) { return kit::terminal::excerpt(text, 40); }

// Parses the command line; an error message, or empty.
std::string parse_options(int argc, char** argv, Options* o) {
  std::set<std::string> given;
  std::set<std::string> shot_files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return "missing value after " + shown(arg);
    ++i;
    if (arg != "--shot" && !given.insert(arg).second) return shown(arg) + " given twice";
    long long n = 0;
    std::string bad = "bad " + shown(arg) + " '" + shown(value) + "'";
    if (std::string error; script::parse_run_option(arg, value, &o->config, &error)) {
      if (!error.empty()) return error;
      if (arg == "--frames") o->frames = o->config.frame_limit;
    } else if (arg == "--input") {
      o->input_path = value;
      if (o->input_path.empty()) return bad;
    } else if (arg == "--trace") {
      o->trace_path = value;
      if (o->trace_path.empty()) return bad;
    } else if (arg == "--memory") {
      o->memory_path = value;
      if (o->memory_path.empty()) return bad;
    } else if (arg == "--monkey") {
      if (!script::parse_number(value, UINT32_MAX, &n)) return bad + ": expected 0 to 4294967295";
      o->monkey = static_cast<std::uint32_t>(n);
    } else if (arg == "--online") {
      o->online = value;
      if (o->online.empty()) return bad;
    } else if (arg == "--room") {
      o->room = value;
    } else if (arg == "--record") {
      o->record_path = value;
      if (o->record_path.empty()) return bad;
    } else if (arg == "--rollback") {
      if (!script::parse_number(value, kMostRollback, &n) || n < 1) return bad + ": expected 1 to 120";
      o->rollback = static_cast<int>(n);
    } else if (arg == "--shot") {
      const std::string spec = value;
      const size_t colon = spec.find(':');
      if (colon == std::string::npos || !script::parse_number(spec.substr(0, colon).c_str(), INT64_MAX, &n) || n < 1 ||
          colon + 1 == spec.size()) {
        return bad + ": expected FRAME:FILE.png";
      }
      const std::string file = spec.substr(colon + 1);
      if (o->shots.count(n) != 0) return "--shot: frame " + std::to_string(n) + " given twice";
      if (!shot_files.insert(file).second) return "--shot: " + shown(file) + " given twice";
      o->shots[n] = file;
    } else {
      return "unknown option " + shown(arg);
    }
  }
  if (o->frames) {
    for (const auto& [frame, file] : o->shots) {
      if (frame > *o->frames) {
        return "--shot " + std::to_string(frame) + ":" + shown(file) + ": frame past --frames " +
               std::to_string(*o->frames);
      }
    }
  }
  // An online match takes its seed and its clock from the relay, and plays
  // one side only.
  if (!o->online.empty()) {
    for (const char* offline : {"--seed", "--random", "--clock", "--monkey", "--shot", "--rollback", "--memory"}) {
      if (given.count(offline) != 0 || (std::string(offline) == "--shot" && !o->shots.empty())) {
        return std::string(offline) + " cannot be used with --online";
      }
    }
  } else {
    for (const char* online : {"--room", "--record"}) {
      if (given.count(online) != 0) return std::string(online) + " needs --online";
    }
  }
  // Two outputs into one file would overwrite each other, and an output onto
  // what the run reads would lose it. The kit's log is one of the outputs:
  // it is made afresh in the working directory, which is the game's data
  // folder (its stage files, pictures and sounds, and the button file).
  std::vector<replay::Output> outputs = {{"the game's log", "Log.txt", replay::Output::Way::kReplaced}};
  if (!o->trace_path.empty()) outputs.push_back({"--trace", o->trace_path, replay::Output::Way::kOpened});
  if (!o->memory_path.empty()) outputs.push_back({"--memory", o->memory_path, replay::Output::Way::kOpened});
  if (!o->record_path.empty()) outputs.push_back({"--record", o->record_path, replay::Output::Way::kReplaced});
  for (const auto& [frame, file] : o->shots) outputs.push_back({"--shot", file, replay::Output::Way::kReplaced});
  std::vector<replay::Input> inputs = {{"the button file", "configsave.dat"}};
  if (!o->input_path.empty()) inputs.push_back({"--input", o->input_path});
  return replay::refused_outputs(outputs, inputs, {"csv", "gazo", "oto"});
}

int run(int argc, char** argv) {
  // A closed standard stream would be given to the first file opened, the
  // kit's log or the trace, and the lines meant for it would go there.
  if (!kit::terminal::standard_streams_open("kazanami-replay")) return 2;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kit::terminal::output_written("kazanami-replay") ? 0 : 1;
    }
  }
  Options options;
  if (const std::string error = parse_options(argc, argv, &options); !error.empty()) return usage_error(error);

  std::vector<script::ScriptLine> lines;
  if (!options.input_path.empty()) {
    std::string error;
    const std::string name = options.input_path == "-" ? "standard input" : shown(options.input_path);
    auto read = script::read_script(options.input_path, options.frames.value_or(INT64_MAX), name, &error);
    if (!read) return input_error(error);
    lines = std::move(*read);
  }
  g_player.emplace(std::move(lines));
  if (options.monkey) g_monkey.emplace(*options.monkey);
  if (!g_trace.open(options.trace_path)) return input_error(g_trace.error());
  kit::files::remove_temporary_files_on_signals();
  // A file grown past its size limit is a failed write, reported as such,
  // not a signal that ends the run with a file cut short.
  std::signal(SIGXFSZ, SIG_IGN);

  kit::headless::configure(options.config);
  // With --rollback or --online the run plays the script itself, and the
  // sounds reach the trace once their frame is final.
  const bool plain = options.rollback == 0 && options.online.empty();
  script::ScriptedRun scripted(g_trace, &*g_player, check_trace);
  scripted.trace_prints();
  if (plain) {
    scripted.play_game([](long long frame) {
      if (g_monkey) g_monkey->begin_frame(frame, kit::scripted::keys(), &kit::scripted::pad_mask());
      // Memory once everything is loaded and the first scene runs.
      if (frame == 60) g_rss_start_kb = rss_kb();
    });
  }
  std::map<long long, std::string>& shots = options.shots;
  kit::headless::on_flip([&shots](long long frame, const kit::Frame& pixels) {
    const auto it = shots.find(frame);
    if (it == shots.end()) return;
    std::string png;
    std::string error;
    if (!kit::headless::encode_png(pixels, &png)) {
      output_failed("cannot make the picture for " + shown(it->second));
    } else if (!kit::files::write_whole_file(it->second, png, &error)) {
      output_failed(error);
    }
    shots.erase(it);
  });

  int code = 0;
  if (!options.online.empty()) {
    // The kit's own frame limit would stop the match on one side only;
    // --frames is the match's last frame, which both sides agree on.
    options.config.frame_limit = -1;
    options.config.real_time = true;
    kit::headless::configure(options.config);
    replay::OnlineRun run;
    run.url = options.online;
    run.room = options.room;
    run.frames = options.frames.value_or(-1);
    run.trace = &g_trace;
    run.player = &*g_player;
    run.record_path = options.record_path;
    code = replay::run_online(run);
    if (code == 2) return 2;
    if (!run.output_error.empty()) output_failed(run.output_error);
    if (!run.ending.empty() && !run.normal_end) std::cerr << "kazanami-replay: the match ended: " << run.ending << "\n";
    check_trace();
    if (!g_trace.close()) output_failed(g_trace.error());
    if (!g_output_error.empty()) {
      std::cerr << "kazanami-replay: " << g_output_error << "\n";
      return 1;
    }
    return code;
  } else if (options.rollback > 0) {
    replay::RollbackRun run;
    run.rollback = options.rollback;
    run.trace = &g_trace;
    run.player = &*g_player;
    run.monkey = g_monkey ? &*g_monkey : nullptr;
    run.frame_started = [](long long frame) {
      if (frame == 60) g_rss_start_kb = rss_kb();
      check_trace();
    };
    code = replay::run_with_rollback(run);
    g_max_objects = run.max_objects;
    if (!run.mismatch.empty()) output_failed("the game did not come out the same when played again: " + run.mismatch);
  } else {
    code = kz::game_main();
    g_max_objects = scripted.max_objects();
  }

  long long last = kit::scripted::frame();
  if (options.frames && last > *options.frames) last = *options.frames;
  script::trace_exit(g_trace, last, code, g_max_objects);
  check_trace();
  if (!g_trace.close()) output_failed(g_trace.error());
  // The machine's figures differ from run to run, so they stay out of the
  // trace, which two runs of the same script must write alike.
  if (!options.memory_path.empty()) {
    script::Trace memory;
    if (!memory.open(options.memory_path)) {
      output_failed(memory.error());
    } else {
      memory.event(last, "memory",
                   {{"rss_start_kb", std::to_string(g_rss_start_kb)}, {"rss_end_kb", std::to_string(rss_kb())}});
      if (!memory.close()) output_failed(memory.error());
    }
  }
  bool failed = false;
  if (!g_output_error.empty()) {
    std::cerr << "kazanami-replay: " << g_output_error << "\n";
    failed = true;
  } else {
    // Only a run that went its whole way can say what it never got to.
    for (const auto& [frame, path] : shots) {
      std::cerr << "kazanami-replay: frame " << frame << " was never shown (the run ended in frame " << last << "), no "
                << shown(path) << "\n";
      failed = true;
    }
    // A script may well hold lines for a game that went otherwise (tests
    // reuse one script for several outcomes): they are told, not failed.
    for (const std::string& problem : g_player->unplayed(last)) {
      std::cerr << "kazanami-replay: note: " << shown(options.input_path) << ": " << problem << "\n";
    }
  }
  return failed ? 1 : code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("kazanami-replay: out of memory\n", stderr);
    return 1;
  }
}
