/*
 * Parses input scripts, checks them against the length of a run and plays them into key and pad
 * samples. Parsing turns the text into ScriptLine records, which the player works through strictly
 * in order with one index. Each sample first lifts the previous taps, then applies the lines that
 * are due. Scene and sound reports arrive after a sample and only fix the frame from which the
 * current line counts, so the line itself acts in a later sample.
 */
#include "script/script.h"

#include <cctype>
#include <sstream>

#include "kit/terminal.h"

namespace script {
namespace {

struct Named {
  const char* name;
  int code;
};

constexpr Named kKeys[] = {
    {"Escape", 0x01}, {"Space", 0x39}, {"Return", 0x1C}, {"LShift", 0x2A}, {"RShift", 0x36}, {"Up", 0xC8},
    {"Down", 0xD0},   {"Left", 0xCB},  {"Right", 0xCD},  {"F1", 0x3B},     {"F2", 0x3C},     {"F3", 0x3D},
    {"F4", 0x3E},     {"F5", 0x3F},    {"F6", 0x40},     {"F7", 0x41},     {"F8", 0x42},     {"F9", 0x43},
    {"F10", 0x44},    {"F11", 0x57},   {"F12", 0x58},
};

// Letters by their DirectInput codes, A to Z.
constexpr int kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                              0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// A non-negative decimal number that fits comfortably; false otherwise.
bool parse_count(const std::string& s, long long* out) {
  // Twelve digits stay below 10^12, so the sum below cannot overflow a long long.
  if (s.empty() || s.size() > 12) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

bool parse_when(const std::string& when, ScriptLine* line) {
  if (when[0] == '+') {
    line->anchor = ScriptLine::Anchor::kRelative;
    return parse_count(when.substr(1), &line->frames);
  }
  for (const auto& [prefix, anchor] : {std::pair{std::string("scene:"), ScriptLine::Anchor::kScene},
                                       std::pair{std::string("sound:"), ScriptLine::Anchor::kSound}}) {
    if (when.rfind(prefix, 0) != 0) continue;
    // The last plus splits off the count, so a sound text may itself contain one: sound:a+b+3
    // waits for "a+b" and adds 3 frames. A missing plus or an empty name is refused.
    const size_t plus = when.rfind('+');
    if (plus == std::string::npos || plus <= prefix.size()) return false;
    line->anchor = anchor;
    line->match = when.substr(prefix.size(), plus - prefix.size());
    return parse_count(when.substr(plus + 1), &line->frames);
  }
  line->anchor = ScriptLine::Anchor::kAbsolute;
  // Frames count from 1, so a plain 0 is refused, while +0 is allowed.
  return parse_count(when, &line->frames) && line->frames >= 1;
}

}  // namespace

int key_code(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
    // The codes run on from 0x02 for '1' to 0x0A for '9'; '0' comes after them, not before.
    if (c >= '1' && c <= '9') return 0x02 + (c - '1');
    if (c == '0') return 0x0B;
  }
  for (const Named& k : kKeys) {
    if (name == k.name) return k.code;
  }
  return -1;
}

std::optional<std::vector<ScriptLine>> parse_script(const std::string& text, std::string* error) {
  std::vector<ScriptLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    size_t first = 0;
    while (first < raw.size() && std::isspace(static_cast<unsigned char>(raw[first]))) ++first;
    if (first == raw.size() || raw[first] == '#') continue;
    std::istringstream fields(raw);
    std::string when, key, action, extra;
    fields >> when >> key >> action;
    const auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why + ": " + kit::terminal::excerpt(raw, 80);
      return std::nullopt;
    };
    const auto shown = [](const std::string& field) { return "'" + kit::terminal::excerpt(field, 32) + "'"; };
    if (lines.size() >= static_cast<size_t>(kMostScriptLines)) {
      return fail("more than " + std::to_string(kMostScriptLines) + " lines");
    }
    if (action.empty() || (fields >> extra)) return fail("expected WHEN KEY ACTION");
    ScriptLine line;
    line.line_number = number;
    if (!parse_when(when, &line)) return fail("bad WHEN " + shown(when));
    long long bit = 0;
    // A pad number above 15, such as pad16, falls through to the key names and is refused there as
    // an unknown key.
    if (key.rfind("pad", 0) == 0 && parse_count(key.substr(3), &bit) && bit <= 15) {
      line.pad_bit = static_cast<int>(bit);
    } else {
      line.key = key_code(key);
      if (line.key < 0) return fail("unknown key " + shown(key));
    }
    if (action == "down") {
      line.action = ScriptLine::Action::kDown;
    } else if (action == "up") {
      line.action = ScriptLine::Action::kUp;
    } else if (action == "tap") {
      line.action = ScriptLine::Action::kTap;
    } else {
      return fail("unknown action " + shown(action));
    }
    lines.push_back(line);
  }
  return lines;
}

std::string check_lines_fit(const std::vector<ScriptLine>& lines, long long frames) {
  // Counts stay below 10^12 and lines below 10^6, so the sums cannot overflow.
  long long earliest = 0;  // the earliest frame the previous line can act in
  for (const ScriptLine& line : lines) {
    const std::string where = "line " + std::to_string(line.line_number) + ": ";
    if (line.anchor == ScriptLine::Anchor::kAbsolute) {
      if (line.frames < earliest) {
        return where + "frame " + std::to_string(line.frames) + " comes before the previous line's frame " +
               std::to_string(earliest);
      }
      earliest = line.frames;
    } else {
      earliest += line.frames;
    }
    if (earliest > frames) {
      return where + "frame " + std::to_string(earliest) + " or later is past --frames " + std::to_string(frames);
    }
  }
  return "";
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptLine> lines) : lines_(std::move(lines)) {}

// Starts from the late lines already noted. With 5 lines and `next_` at 2, the added message names
// the third line and counts 2 after it.
std::vector<std::string> ScriptPlayer::unplayed(long long last_frame) const {
  std::vector<std::string> out = late_;
  if (!finished()) {
    out.push_back("line " + std::to_string(lines_[next_].line_number) + " and " +
                  std::to_string(lines_.size() - next_ - 1) + " after it were never played: the run ended in frame " +
                  std::to_string(last_frame));
  }
  return out;
}

// Needs a current line, so finished() must be false. Nothing is returned while the awaited event
// has not come.
std::optional<long long> ScriptPlayer::target() const {
  const ScriptLine& line = lines_[next_];
  switch (line.anchor) {
    case ScriptLine::Anchor::kAbsolute:
      return line.frames;
    case ScriptLine::Anchor::kRelative:
      return previous_frame_ + line.frames;
    case ScriptLine::Anchor::kScene:
    case ScriptLine::Anchor::kSound:
      if (!event_frame_) return std::nullopt;
      return *event_frame_ + line.frames;
  }
  return std::nullopt;
}

void ScriptPlayer::apply(const ScriptLine& line, std::uint8_t keys[256], int* pad_mask) {
  const bool down = line.action != ScriptLine::Action::kUp;
  if (line.key >= 0) {
    keys[line.key] = down ? 1 : 0;
    if (line.action == ScriptLine::Action::kTap) release_keys_.push_back(line.key);
  } else {
    const int bit = 1 << line.pad_bit;
    *pad_mask = down ? (*pad_mask | bit) : (*pad_mask & ~bit);
    if (line.action == ScriptLine::Action::kTap) release_pads_.push_back(line.pad_bit);
  }
}

void ScriptPlayer::begin_frame(long long frame, std::uint8_t keys[256], int* pad_mask) {
  // Taps are lifted before new lines act, so a key tapped in frame 7 and pressed again in frame 8
  // is down in both samples.
  for (int key : release_keys_) keys[key] = 0;
  for (int bit : release_pads_) *pad_mask &= ~(1 << bit);
  release_keys_.clear();
  release_pads_.clear();
  // A line whose frame has passed (its event came after that frame's sample)
  // acts in the first sample that can still see it: this one.
  while (!finished()) {
    // Several lines can act in one sample: after a line in frame 10, a +0 line is due at once. The
    // first line that is not due holds back those behind it.
    const std::optional<long long> when = target();
    if (!when || *when > frame) break;
    const ScriptLine& line = lines_[next_];
    // Only frame numbers are reported as late; a +0 event line acts in the sample after its event
    // as a matter of course.
    if (line.anchor == ScriptLine::Anchor::kAbsolute && line.frames < frame) {
      late_.push_back("line " + std::to_string(line.line_number) + ": frame " + std::to_string(line.frames) +
                      " had passed when its turn came; it was played in frame " + std::to_string(frame));
    }
    apply(line, keys, pad_mask);
    // Keeps the frame the line really acted in, so a +5 after a line due in frame 10 but played in
    // 12 acts in 17. The event is forgotten next, because the following line needs one of its own.
    previous_frame_ = frame;
    event_frame_.reset();
    ++next_;
  }
}

void ScriptPlayer::scene_started(long long frame, const std::string& name) {
  // The first match counts and later ones do not move it. Events are compared only with the
  // current line, so one that comes while an earlier line is still waiting is not remembered.
  if (finished() || event_frame_) return;
  const ScriptLine& line = lines_[next_];
  if (line.anchor == ScriptLine::Anchor::kScene && line.match == name) event_frame_ = frame;
}

void ScriptPlayer::sound_started(long long frame, const std::string& path) {
  if (finished() || event_frame_) return;
  const ScriptLine& line = lines_[next_];
  if (line.anchor == ScriptLine::Anchor::kSound && path.find(line.match) != std::string::npos) {
    event_frame_ = frame;
  }
}

}  // namespace script
