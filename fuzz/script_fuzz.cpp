// Replay input scripts: any bytes as the text of --input.
//
// The input is the script. A script that parses is played for a few hundred
// frames while scenes start and sounds play at moments drawn from a generator
// seeded by the input; the names come from the game's scenes and sounds and
// from the script's own scene: and sound: lines, so that its anchors match.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/script.h"

namespace {

constexpr long long kFrames = 300;

void fail(const char* what) {
  std::fprintf(stderr, "script fuzz: %s\n", what);
  std::abort();
}

class Chance {
 public:
  Chance(const std::uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ULL;
  }
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  bool one_in(std::uint32_t n) { return next() % n == 0; }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto parsed = script::parse_script(text, &error);
  if (!parsed) {
    if (error.rfind("line ", 0) != 0) fail("a refused script without a line in its message");
    return 0;
  }

  std::vector<std::string> scenes = {"title", "main", "result", "staff"};
  std::vector<std::string> sounds = {"oto/moruna.wav", "oto/se/SE_雷.wav", "oto/se/tosin.wav"};
  int previous_number = 0;
  for (const script::ScriptLine& line : *parsed) {
    if (line.line_number <= previous_number) fail("lines out of order");
    previous_number = line.line_number;
    const bool is_key = line.key >= 0 && line.key < 256 && line.pad_bit == -1;
    const bool is_pad = line.key == -1 && line.pad_bit >= 0 && line.pad_bit < 16;
    if (!is_key && !is_pad) fail("a line that is neither a key nor a pad bit");
    if (line.frames < 0) fail("a negative frame count");
    if (line.anchor == script::ScriptLine::Anchor::kScene) scenes.push_back(line.match);
    if (line.anchor == script::ScriptLine::Anchor::kSound) sounds.push_back("oto/se/" + line.match + ".wav");
  }

  Chance chance(data, size);
  script::ScriptPlayer player(std::move(*parsed));
  std::uint8_t keys[256] = {};
  int pad_mask = 0;
  for (long long frame = 1; frame <= kFrames; ++frame) {
    player.begin_frame(frame, keys, &pad_mask);
    if (pad_mask & ~0xFFFF) fail("a pad bit beyond the sixteen");
    for (std::uint8_t k : keys) {
      if (k > 1) fail("a key neither up nor down");
    }
    if (chance.one_in(40)) player.scene_started(frame, scenes[chance.next() % scenes.size()]);
    if (chance.one_in(15)) player.sound_started(frame, sounds[chance.next() % sounds.size()]);
  }
  return 0;
}
