// Input scripts for the replay tool: one event a line, "WHEN KEY ACTION".
//
// WHEN is a frame number N, "+K" (K frames after the previous line's frame),
// "scene:NAME+K" or "sound:TEXT+K" (K frames after the first frame, at or
// after the previous line's frame, in which scene NAME starts or a sound
// whose path contains TEXT starts). KEY is a key name or pad0 to pad15;
// ACTION is down, up or tap (down for one sample). Blank lines and lines
// starting with '#' are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace script {

struct ScriptLine {
  enum class Anchor { kAbsolute, kRelative, kScene, kSound };
  enum class Action { kDown, kUp, kTap };

  int line_number = 0;  // in the file, from 1
  Anchor anchor = Anchor::kAbsolute;
  long long frames = 0;  // N, or K for the other anchors
  std::string match;     // scene name or sound path text
  int key = -1;          // DirectInput code, or -1 for a pad bit
  int pad_bit = -1;      // 0 to 15 for a pad bit
  Action action = Action::kDown;
};

// The DirectInput code of a key name, or -1 for a name the scripts do not
// know.
int key_code(const std::string& name);

// The most lines a script may have: far more than a whole game of presses.
inline constexpr int kMostScriptLines = 1000000;
// A script may be this long: some 16 lines for every frame of an hour's game.
inline constexpr std::size_t kMostScriptBytes = 16 * 1024 * 1024;

// Parses a whole script. On the first malformed line, or past the most
// lines, returns nothing and sets *error to a message naming the line.
std::optional<std::vector<ScriptLine>> parse_script(const std::string& text, std::string* error);

// Checks a parsed script against a run of `frames` frames: every line must
// be able to act in its own frame within the run. Each line acts in order,
// at the earliest K frames after the frame the previous line acted in (for
// "+K" and for the event anchors), so a line whose earliest frame is past
// the last, or a frame number before that earliest frame, can never be
// played as written. Empty, or a message naming the line.
std::string check_lines_fit(const std::vector<ScriptLine>& lines, long long frames);

// Plays a parsed script into the input samples, frame by frame.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<ScriptLine> lines);

  // Sets the input of the sample taken in `frame` (frames count from 1 and
  // are passed in order).
  void begin_frame(long long frame, std::uint8_t keys[256], int* pad_mask);
  // Events seen after the sample of `frame`.
  void scene_started(long long frame, const std::string& name);
  void sound_started(long long frame, const std::string& path);

  bool finished() const { return next_ >= lines_.size(); }

  // Lines that could not be played as written: a frame number whose frame
  // had passed when the line's turn came (after a line that waited for an
  // event), and, once the run is over, lines never played. Each message
  // names its line.
  std::vector<std::string> unplayed(long long last_frame) const;

 private:
  // The frame the current line acts in, once known.
  std::optional<long long> target() const;
  void apply(const ScriptLine& line, std::uint8_t keys[256], int* pad_mask);

  std::vector<ScriptLine> lines_;
  size_t next_ = 0;
  long long previous_frame_ = 0;          // frame the previous line acted in
  std::optional<long long> event_frame_;  // when the current line's event came
  std::vector<int> release_keys_;         // taps to lift in the next sample
  std::vector<int> release_pads_;
  std::vector<std::string> late_;  // frame numbers played late
};

}  // namespace script
