/*
 * Reads decimal option values strictly and stores them in the replay configuration. The option
 * parser gives the number parser a limit for each option, and whatever exceeds it is refused, so
 * the casts to narrower types lose nothing.
 */
#include "script/options.h"

#include <cstdint>

#include "kit/terminal.h"

namespace script {

bool parse_number(const char* s, long long most, long long* out) {
  if (s == nullptr || *s == '\0') return false;
  long long v = 0;
  for (const char* p = s; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const int digit = *p - '0';
    // Tested before multiplying, so `v` cannot overflow: with `most` 4294967295 and `v` 429496729,
    // a next digit 5 passes and 6 is refused.
    if (v > (most - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = v;
  return true;
}

bool parse_run_option(const std::string& arg, const char* value, kit::ReplayConfig* config, std::string* error) {
  error->clear();
  const std::string bad = "bad " + arg + " '" + kit::terminal::excerpt(value != nullptr ? value : "", 40) + "'";
  const auto refuse = [&](const char* expected) {
    *error = bad + ": " + expected;
    // True says the option was recognised; the caller must look at `error` to learn that the value
    // was refused, and `config` is then unchanged.
    return true;
  };
  long long n = 0;
  if (arg == "--frames") {
    if (!parse_number(value, INT64_MAX, &n)) return refuse("expected a frame count");
    config->frame_limit = n;
  } else if (arg == "--seed") {
    if (!parse_number(value, UINT32_MAX, &n)) return refuse("expected 0 to 4294967295");
    config->seed = static_cast<std::uint32_t>(n);
  } else if (arg == "--random") {
    if (!parse_number(value, INT32_MAX, &n)) return refuse("expected 0 to 2147483647");
    config->random_fixed = true;
    config->random_value = static_cast<int>(n);
  } else if (arg == "--clock") {
    if (!parse_number(value, INT32_MAX, &n)) return refuse("expected 0 to 2147483647");
    config->clock_start = static_cast<int>(n);
  } else {
    return false;
  }
  return true;
}

}  // namespace script
