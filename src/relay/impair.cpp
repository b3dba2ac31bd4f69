/*
 * Turns the text of an impairment into settings for four links, one for each side and direction,
 * and works out when a message on such a link comes out. Delay items and stall items fill
 * different fields of a link, so one of each adds up instead of replacing the other. A bad item
 * discards the whole result, good items before it included. A DelayLine remembers its random state
 * and its last answer, so it must be asked once for each message, in order.
 */
#include "relay/impair.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace relay {
namespace {

constexpr int kMostMs = 10'000;

// A whole number of milliseconds, 0 to kMostMs, and nothing else.
bool parse_ms(std::string_view text, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use and still reports success: "20x" gives
  // 20 with `end` at the x, so `end` must be checked too. The upper limit keeps delay, jitter and
  // stall together at 30,000 at most, well within an int.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > kMostMs) return false;
  *out = v;
  return true;
}

// The links each target names, as (side, direction) pairs.
const std::pair<std::string_view, std::vector<std::pair<int, int>>> kTargets[] = {
    {"all", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    {"left", {{0, 0}, {0, 1}}},
    {"right", {{1, 0}, {1, 1}}},
    {"up", {{0, 0}, {1, 0}}},
    {"down", {{0, 1}, {1, 1}}},
    {"left.up", {{0, 0}}},
    {"left.down", {{0, 1}}},
    {"right.up", {{1, 0}}},
    {"right.down", {{1, 1}}},
};

bool targets(std::string_view name, std::vector<std::pair<int, int>>* out) {
  for (const auto& [n, links] : kTargets) {
    if (n == name) {
      *out = links;
      return true;
    }
  }
  return false;
}

// "all, left, ...", for an error.
std::string target_names() {
  std::string names;
  for (const auto& target : kTargets) names += (names.empty() ? "" : ", ") + std::string(target.first);
  return names;
}

}  // namespace

bool Impairment::impaired() const {
  for (const auto& side : links) {
    for (const Link& link : side) {
      if (link.impaired()) return true;
    }
  }
  return false;
}

std::optional<Impairment> parse_impairment(std::string_view spec, std::string* error) {
  Impairment out;
  if (spec.empty()) {
    *error = "an empty impairment";
    return std::nullopt;
  }
  while (!spec.empty()) {
    const std::size_t comma = spec.find(',');
    const std::string_view item = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    // After "left=5," nothing is left and the loop would end as if the list were complete. A
    // doubled or leading comma needs no check: it makes an empty item, which has no '='.
    if (comma != std::string_view::npos && spec.empty()) {
      *error = "a trailing comma";
      return std::nullopt;
    }
    const std::size_t eq = item.find('=');
    const std::string bad = "bad item '" + std::string(item) + "'";
    if (eq == std::string_view::npos) {
      *error = bad + ": expected NAME=VALUE";
      return std::nullopt;
    }
    std::string_view name = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    if (name == "seed") {
      std::uint32_t seed = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
      if (ec != std::errc() || end != value.data() + value.size()) {
        *error = bad + ": expected a seed from 0 to 4294967295";
        return std::nullopt;
      }
      out.seed = seed;
      continue;
    }
    // ".stall" is six characters, so "left.up.stall" becomes the target "left.up". A bare ".stall"
    // is not longer than six, stays whole and fails as an unknown target.
    const bool stall = name == "stall" || (name.size() > 6 && name.substr(name.size() - 6) == ".stall");
    if (stall) name = name == "stall" ? "all" : name.substr(0, name.size() - 6);
    std::vector<std::pair<int, int>> links;
    if (!targets(name, &links)) {
      *error = bad + ": no such target (" + target_names() + ")";
      return std::nullopt;
    }
    if (stall) {
      const std::size_t colon = value.find("%:");
      double percent = -1;
      int ms = 0;
      if (colon != std::string_view::npos) {
        // For "5%:200" `colon` is 1, the place of the '%': the percentage is read from the "5"
        // before it and the milliseconds from index 3 on.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + colon, percent);
        if (ec != std::errc() || end != value.data() + colon) percent = -1;
      }
      // The range is tested as a negated "inside" because from_chars also reads "nan", which
      // compares false with everything and so is refused here.
      if (colon == std::string_view::npos || !(percent >= 0 && percent <= 100) ||
          !parse_ms(value.substr(colon + 2), &ms)) {
        *error = bad + ": expected PERCENT%:MS (0 to 100 percent, 0 to 10000 ms)";
        return std::nullopt;
      }
      for (const auto& [side, dir] : links) {
        out.links[side][dir].stall_chance = percent / 100;
        out.links[side][dir].stall_ms = ms;
      }
    } else {
      // "20+-15" splits at 2 into delay 20 and jitter 15. Without "+-" the whole value is the
      // delay and jitter is set to 0, so "all=20+-15,left=75" leaves the left side with no jitter.
      const std::size_t pm = value.find("+-");
      int delay = 0;
      int jitter = 0;
      if (!parse_ms(value.substr(0, pm), &delay) ||
          (pm != std::string_view::npos && !parse_ms(value.substr(pm + 2), &jitter))) {
        *error = bad + ": expected MS or MS+-MS (0 to 10000 ms)";
        return std::nullopt;
      }
      for (const auto& [side, dir] : links) {
        out.links[side][dir].delay_ms = delay;
        out.links[side][dir].jitter_ms = jitter;
      }
    }
  }
  return out;
}

DelayLine::DelayLine(const Link& link, std::uint64_t seed) : link_(link), random_(seed) {}

DelayLine::Time DelayLine::due(Time now) {
  int ms = link_.delay_ms;
  if (link_.jitter_ms > 0) ms += std::uniform_int_distribution<int>(-link_.jitter_ms, link_.jitter_ms)(random_);
  if (link_.stall_chance > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < link_.stall_chance) {
    ms += link_.stall_ms;
  }
  // A jitter larger than the delay can make `ms` negative, which counts as no delay. The maximum
  // with `last_` keeps the order: if one message is due at 200 ms, one handed over at 10 ms with a
  // delay of 20 comes out at 200, not at 30.
  last_ = std::max(last_, now + std::chrono::milliseconds(std::max(ms, 0)));
  return last_;
}

}  // namespace relay
