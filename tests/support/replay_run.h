// Support for end-to-end tests: a temporary data folder with tiny hand-made
// sheets, sounds and stage files, a run of kazanami-replay inside it, and the
// trace it wrote, parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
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
  bool operator==(const Json& other) const = default;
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
// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Puts at `path` something that is not a regular file: a "folder", a "FIFO"
// (which nothing writes to), a "socket", or else a link to `kind` (a device
// such as "/dev/zero", or a file that is not there). Throws when it cannot.
void make_not_a_file(const std::string& path, const std::string& kind);
// Writes an RGBA PNG; `rgba` holds w * h * 4 bytes.
void write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgba);
// The bytes of a valid w x h RGBA PNG whose rows are all zero, compressed as
// far as deflate goes (about 1000 to 1): a 30000 x 30000 one, 3.6 GB as
// pixels, is a 3.5 MB file. `extra` more zeros follow the rows in the same
// stream, which then ends as a proper one does.
std::string zero_rows_png(std::uint32_t w, std::uint32_t h, std::uint64_t extra = 0);
// Writes a 16-bit PCM WAV of `frames` samples per channel of a quiet tone.
void write_wav(const std::string& path, int rate, int channels, int frames);

// Fills `dir` with the game's full file set in miniature: every sheet at its
// real size in plain colours (each frame a different colour, so a screenshot
// tells which frame is drawn), every sound as a short tone, and the four stage
// files given (title, main, result, staff; empty strings are not written).
void write_data_set(const std::string& dir, const std::map<std::string, std::string>& stages);

// ---- Child processes ------------------------------------------------------------

// Limits a child runs under.
struct ChildLimits {
  // RLIMIT_AS in bytes, 0 for none. Not applied in a sanitizer build, whose
  // shadow memory alone reserves terabytes of address space.
  long long address_space = 0;
  // RLIMIT_FSIZE in bytes, 0 for none: a write that would grow a file past
  // it fails (EFBIG), as on a full disk.
  long long file_size = 0;
  // Seconds after which the child is ended by SIGALRM (exit code 142), 0 for
  // never: a child that would wait for ever fails instead of hanging the test.
  unsigned seconds = 0;
};

// How a child ended: its exit code (128 + the signal when a signal ended it),
// the most resident memory it held and, for programs, what it printed.
struct ChildResult {
  int exit_code = -1;
  long peak_rss_kb = 0;
  std::string stdout_text;
  std::string stderr_text;
};

// Whether this build runs under AddressSanitizer.
bool sanitizer_build();

// The bytes the process's allocations hold now (the allocator's own count,
// the sanitizer's in a sanitizer build): what is in use, not what the
// allocator keeps for reuse.
std::size_t heap_in_use();

// Runs fn() in a forked child; its result is the child's exit code.
ChildResult run_in_child(const std::function<int()>& fn, const ChildLimits& limits = {});

// What a program's standard input is.
struct Stdin {
  enum class Kind { kFile, kClosed, kEndless } kind = Kind::kFile;
  std::string path = "/dev/null";  // kFile: opened for reading
  std::string text;                // kEndless: written into a pipe again and again
};

// Runs a program (argv[0] a path) in `dir` with `env` added to the
// environment, and collects what it printed.
ChildResult run_program(const std::vector<std::string>& argv, const std::string& dir, const Stdin& in = {},
                        const ChildLimits& limits = {},
                        const std::vector<std::pair<std::string, std::string>>& env = {});

// ---- Running the replay ------------------------------------------------------------

struct ReplayResult {
  int exit_code = -1;
  std::vector<Json> events;
  std::string stderr_text;
  long peak_rss_kb = 0;

  // Events of one kind, in order.
  std::vector<Json> of(const std::string& event) const;
};

// Runs kazanami-replay in `dir` with `args`; `script` goes to --input when
// not empty, and the trace is always collected.
ReplayResult run_replay(const std::string& dir, const std::vector<std::string>& args, const std::string& script = "",
                        const ChildLimits& limits = {});

// The path of the replay binary under test.
std::string replay_binary();

}  // namespace kz::test
