// Support for end-to-end tests: a temporary data folder with tiny hand-made
// sheets, sounds and stage files, a run of kazanami-replay inside it, and the
// trace it wrote, parsed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kz::test {

// A small JSON value: enough for the replay trace (objects, strings,
// numbers, booleans).
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::map<std::string, Json> object;

  const Json& operator[](const std::string& key) const;
  bool has(const std::string& key) const { return object.count(key) != 0; }
  long long integer() const { return static_cast<long long>(number); }
};

// Parses one JSON text; throws std::runtime_error on malformed input.
Json parse_json(const std::string& text);

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Writes bytes to a file, creating its folders.
void write_file(const std::string& path, const std::string& bytes);
// The whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes an RGBA PNG; `rgba` holds w * h * 4 bytes.
void write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgba);
// Writes a 16-bit PCM WAV of `frames` samples per channel of a quiet tone.
void write_wav(const std::string& path, int rate, int channels, int frames);

// Fills `dir` with the game's full file set in miniature: every sheet at its
// real size in plain colours (each frame a different colour, so a screenshot
// tells which frame is drawn), every sound as a short tone, and the four stage
// files given (title, main, result, staff; empty strings are not written).
void write_data_set(const std::string& dir, const std::map<std::string, std::string>& stages);

struct ReplayResult {
  int exit_code = -1;
  std::vector<Json> events;
  std::string stderr_text;

  // Events of one kind, in order.
  std::vector<Json> of(const std::string& event) const;
};

// Runs kazanami-replay in `dir` with `args`; `script` goes to --input when
// not empty, and the trace is always collected.
ReplayResult run_replay(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& script = "");

// The path of the replay binary under test.
std::string replay_binary();

}  // namespace kz::test
