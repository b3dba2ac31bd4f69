// The options that say how a replay runs, read the same way by
// kazanami-replay and by the web page's replay mode: a value either is
// honoured exactly or is refused by name, never capped or wrapped.
#pragma once

#include <string>

#include "kit/replay_config.h"

namespace script {

// A whole decimal number from 0 to `most`: no sign, no spaces, nothing
// after it, nothing that would not fit.
bool parse_number(const char* s, long long most, long long* out);

// --frames N, --seed N, --random N and --clock N. False when `arg` is none
// of them; otherwise true, with `*error` empty or saying what is wrong with
// `value`.
bool parse_run_option(const std::string& arg, const char* value, kit::ReplayConfig* config, std::string* error);

}  // namespace script
