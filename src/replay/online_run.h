// kazanami-replay --online: one side of an online match on the headless
// kit, on a real clock, its input script playing its own side. It writes
// the trace of the match's final frames (what the offline replay of the
// recorded input writes), and records the merged input of both sides in
// the runner's script format.
#pragma once

#include <optional>
#include <string>

#include "script/script.h"
#include "script/trace.h"

namespace replay {

struct OnlineRun {
  std::string url;                  // the relay
  std::optional<std::string> room;  // a room to join; without, one is created
  long long frames = -1;            // the match's last frame; -1 until a side leaves
  script::Trace* trace = nullptr;
  script::ScriptPlayer* player = nullptr;
  std::string record_path;  // empty: no record
  // Filled in: why the match ended, and a failed output.
  std::string ending;
  bool normal_end = false;
  std::string output_error;
};

// The program's exit code: 0 after a match that ended as both sides chose,
// 1 otherwise (the reason in run.ending), 2 when the relay's address is bad.
int run_online(OnlineRun& run);

}  // namespace replay
