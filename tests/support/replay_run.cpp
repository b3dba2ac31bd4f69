/*
 * Runs the replay program on a data set made up on the spot and hands back what it reported. A
 * test typically fills a TempDir through write_data_set(), then calls run_replay(), which starts
 * the program through run_program() and parses its trace with parse_json(), one event a line. The
 * file writers also make odd or damaged-looking inputs: folders, sockets or links in place of
 * files, and images of huge size. Children run under limits set between fork and exec, so a hang
 * or runaway allocation ends the child and not the test.
 */
#include "support/replay_run.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kz::test {

namespace fs = std::filesystem;

// ---- Json -------------------------------------------------------------------

const Json& Json::operator[](const std::string& key) const {
  // One shared value stands in for absent keys, so lookups can be chained without checks. It
  // equals what the parser returns for a literal null, so the two cases look the same to a caller.
  static const Json kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : it->second;
}

namespace {

// A recursive-descent parser over text it only refers to, which must outlive it. `i` is the next
// unread byte, and each successful read leaves it just past what was consumed.
struct Parser {
  const std::string& s;
  size_t i = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  [[noreturn]] void fail(const char* why) { throw std::runtime_error(std::string("bad JSON (") + why + "): " + s); }
  // The zero byte at the end of the text matches no expected character, so callers need no bounds
  // check of their own.
  char peek() { return i < s.size() ? s[i] : '\0'; }
  void expect(char c) {
    ws();
    if (peek() != c) fail("unexpected character");
    ++i;
  }
  std::string str() {
    expect('"');
    std::string out;
    while (i < s.size() && s[i] != '"') {
      if (s[i] == '\\') {
        ++i;
        if (i >= s.size()) fail("escape");
        const char e = s[i];
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == 'u') {
          out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
          i += 4;
        } else {
          out += e;
        }
        ++i;
      } else {
        out += s[i++];
      }
    }
    if (i >= s.size()) fail("unterminated string");
    ++i;
    return out;
  }
  // Picks the kind of value from its first character and calls itself for the members of an
  // object. Anything unrecognised, an array included, falls through to the number case and fails
  // there.
  Json value() {
    ws();
    Json v;
    const char c = peek();
    if (c == '{') {
      v.kind = Json::Kind::kObject;
      ++i;
      ws();
      if (peek() == '}') {
        ++i;
        return v;
      }
      for (;;) {
        std::string key = str();
        expect(':');
        // A repeated key overwrites the earlier one, so the last wins.
        v.object[key] = value();
        ws();
        if (peek() == ',') {
          ++i;
          // Back to str(), which insists on another key, so a comma right before the closing brace
          // is an error.
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::kString;
      v.string = str();
      return v;
    }
    if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
      v.kind = Json::Kind::kBool;
      v.boolean = s[i] == 't';
      i += v.boolean ? 4 : 5;
      return v;
    }
    if (s.compare(i, 4, "null") == 0) {
      i += 4;
      return v;
    }
    size_t used = 0;
    try {
      // stod() reports how much it used: for "12.5}" that is 4, which leaves `i` on the brace.
      // Empty text and out-of-range numbers throw, and both become the parser's own error.
      v.number = std::stod(s.substr(i), &used);
    } catch (...) {
      fail("number");
    }
    v.kind = Json::Kind::kNumber;
    i += used;
    return v;
  }
};

}  // namespace

Json parse_json(const std::string& text) {
  Parser p{text};
  Json v = p.value();
  p.ws();
  // One value has to fill the whole text: "1 2" stops at the 2 and is refused.
  if (p.i != text.size()) p.fail("trailing characters");
  return v;
}

// ---- Files --------------------------------------------------------------------

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kazanami-test-XXXXXX").string();
  // mkdtemp() replaces the X's in place, hence the writable copy, and creates the folder in the
  // same step, so parallel runs get different ones.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away the folder's write permission, which would stop the removal. The
  // error_code forms keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {
void make_parent(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent, and there is nothing to create for it.
  if (!parent.empty()) fs::create_directories(parent);
}
}  // namespace

void write_file(const std::string& path, const std::string& bytes) {
  make_parent(path);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Replaces whatever is at `path` with something other than a regular file. A `kind` other than the
// three named ones is taken as the target of a symbolic link, which need not exist; a relative
// target is resolved from the link's own folder.
void make_not_a_file(const std::string& path, const std::string& kind) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove_all(path);
  if (kind == "folder") {
    fs::create_directory(path);
  } else if (kind == "FIFO") {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  } else if (kind == "socket") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed struct supplies.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("too long for a socket: " + path);
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor does not remove the name bind() made, so the socket file stays with
    // nobody listening.
    if (fd >= 0) close(fd);
    if (!bound) throw std::runtime_error("bind failed");
  } else {
    fs::create_symlink(kind, path);
  }
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
  make_parent(path);
  // The surface borrows the pixels, so `rgba` must hold w * h * 4 bytes and outlive it. RGBA32
  // means the byte order R, G, B, A on any machine.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), w, h, 32, w * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr || IMG_SavePNG(surface, path.c_str()) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
  SDL_FreeSurface(surface);
}

std::string zero_rows_png(std::uint32_t w, std::uint32_t h, std::uint64_t extra) {
  // Deflate's blocks after a full flush stand alone, so one block of a
  // megabyte of zeros, repeated, is a stream of any number of zeros.
  const auto deflate_zeros = [](size_t n, int flush) {
    z_stream z{};
    // Negative window bits give raw deflate data with no header or checksum, so pieces can be
    // joined and both added once by hand below.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(n, '\0');
    // Room for the whole result, so a single deflate() call takes all the input.
    std::string out(deflateBound(&z, static_cast<uLong>(n)) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const auto be = [](std::uint32_t v) {
    std::string out;
    for (int b = 3; b >= 0; --b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    return out;
  };
  const auto chunk = [&be](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The checksum covers the type and the data but not the length in front of them.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be(static_cast<std::uint32_t>(data.size())) + body + be(static_cast<std::uint32_t>(crc));
  };
  // A filter byte and the pixels, every row, and whatever follows them.
  const std::uint64_t total = (1 + 4ull * w) * h + extra;
  constexpr size_t kBlock = 1 << 20;
  const std::string block = deflate_zeros(kBlock, Z_FULL_FLUSH);
  std::string stream = "\x78\xda";
  for (std::uint64_t n = 0; n < total / kBlock; ++n) stream += block;
  // Runs even when the remainder is 0, because the stream still needs its final block. For w = 2,
  // h = 3 and no extra, total is (1 + 8) * 3 = 27, so no full block is added and all 27 zeros come
  // from here.
  stream += deflate_zeros(static_cast<size_t>(total % kBlock), Z_FINISH);
  // Adler-32 of zeros: the sum stays 1, the sum of sums counts the bytes.
  stream += be(static_cast<std::uint32_t>((total % 65521) << 16 | 1));
  // The explicit length keeps the zero bytes, which would otherwise end the literal early. The
  // values mean 8 bits a channel, RGBA, no interlacing.
  const std::string ihdr = be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", stream) + chunk("IEND", "");
}

// Writes a 440 Hz tone as 16-bit PCM, the same in each channel, rising from silence and fading
// back over its length.
void write_wav(const std::string& path, int rate, int channels, int frames) {
  std::string data;
  for (int f = 0; f < frames; ++f) {
    const double env = std::sin(M_PI * f / frames);
    const auto v = static_cast<std::int16_t>(3000 * env * std::sin(2 * M_PI * 440.0 * f / rate));
    for (int c = 0; c < channels; ++c) {
      data += static_cast<char>(v & 0xFF);
      data += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  const auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    return out;
  };
  const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
  // The RIFF size counts all but the first 8 bytes: 36 of header plus the samples. For 441 mono
  // frames that is 882 bytes of data and a size of 918.
  std::string wav = "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                    le(static_cast<std::uint32_t>(channels), 2) + le(static_cast<std::uint32_t>(rate), 4) +
                    le(static_cast<std::uint32_t>(rate) * block, 4) + le(block, 2) + le(16, 2) + "data" +
                    le(static_cast<std::uint32_t>(data.size()), 4) + data;
  write_file(path, wav);
}

void write_data_set(const std::string& dir, const std::map<std::string, std::string>& stages) {
  struct Sheet {
    const char* file;
    int cols, rows, cw, ch;
  };
  static const Sheet kSheets[] = {
      {"gazo/マップ.png", 32, 24, 32, 32},   {"gazo/背景.png", 3, 2, 512, 448}, {"gazo/キャラ表.png", 12, 12, 96, 96},
      {"gazo/キャラ裏.png", 12, 12, 96, 96}, {"gazo/小物.png", 16, 12, 32, 32}, {"gazo/巨大.png", 5, 17, 384, 128},
  };
  for (const Sheet& s : kSheets) {
    const int w = s.cols * s.cw;
    const int h = s.rows * s.ch;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Cells are numbered row by row, and the number alone sets the colour, so a drawn cell can
        // be told from its neighbours. Cell 7 gets 40 + 259 % 200 = 99 red, 77 green and 211 blue.
        const int n = (y / s.ch) * s.cols + x / s.cw;
        std::uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(40 + (n * 37) % 200);
        p[1] = static_cast<std::uint8_t>(40 + (n * 91) % 200);
        p[2] = static_cast<std::uint8_t>(40 + (n * 53) % 200);
        p[3] = 255;
      }
    }
    write_png(dir + "/" + s.file, w, h, rgba);
  }
  for (const char* sound : {"oto/se/nbaku.wav", "oto/se/tosin.wav", "oto/se/SE_雷.wav", "oto/se/SE_Kansei.wav",
                            "oto/se/nato.wav", "oto/se/SE_打.wav", "oto/se/SE_ドドン.wav", "oto/moruna.wav"}) {
    write_wav(dir + "/" + sound, 44100, 1, 441);
  }
  for (const auto& [name, text] : stages) {
    // A stage with empty text gets no file, which lets a test leave one out.
    if (!text.empty()) write_file(dir + "/csv/" + name + ".csv", text);
  }
}

// ---- Child processes ------------------------------------------------------------

bool sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer with a macro; Clang is asked through __has_feature, in a nested
  // #if because other compilers could not parse the call.
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count, from its run-time library (GCC ships no header
// for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  // Large blocks that malloc maps on their own are counted apart from the rest, so both figures
  // are needed.
  return m.uordblks + m.hblkhd;
#endif
}

namespace {

// In the child, before it runs: the limits, and a file that grows too large
// fails the write instead of ending the process.
void apply_limits(const ChildLimits& limits) {
  // AddressSanitizer reserves a vast stretch of address space for its shadow memory, so a build
  // with it could not run under this limit.
  if (limits.address_space > 0 && !sanitizer_build()) {
    const rlimit as{static_cast<rlim_t>(limits.address_space), static_cast<rlim_t>(limits.address_space)};
    setrlimit(RLIMIT_AS, &as);
  }
  if (limits.file_size > 0) {
    // An ignored signal stays ignored across exec, so this holds for a program as well.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
    setrlimit(RLIMIT_FSIZE, &fsize);
  }
  // A pending alarm survives exec, so it bounds a program too.
  if (limits.seconds > 0) alarm(limits.seconds);
}

ChildResult wait_for(pid_t pid) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ChildResult r;
  // A child ended by a signal reports 128 plus its number, as a shell does: SIGALRM, 14, from the
  // time limit gives 142.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.peak_rss_kb = usage.ru_maxrss;
  return r;
}

}  // namespace

ChildResult run_in_child(const std::function<int()>& fn, const ChildLimits& limits) {
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    apply_limits(limits);
    // _exit() skips the exit handlers and static destructors, which belong to the parent. Only the
    // low 8 bits of the result reach it.
    _exit(fn());
  }
  return wait_for(pid);
}

// Runs argv[0] in `dir` and collects its output through files, so a program that prints a lot
// cannot block on a full pipe. No PATH search is made, and relative program and input paths are
// taken from `dir`. Exit code 127 also stands for a failed set-up or exec.
ChildResult run_program(const std::vector<std::string>& argv, const std::string& dir, const Stdin& in,
                        const ChildLimits& limits, const std::vector<std::pair<std::string, std::string>>& env) {
  TempDir out;
  const std::string out_path = out / "stdout";
  const std::string err_path = out / "stderr";
  std::fflush(nullptr);
  // The endless input comes from a writer of its own, which ends when the
  // program stops reading (the write fails once the pipe's reader is gone).
  int pipe_fds[2] = {-1, -1};
  pid_t writer = -1;
  if (in.kind == Stdin::Kind::kEndless) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    writer = fork();
    if (writer == 0) {
      // While the writer held a read end itself, its writes would never fail.
      close(pipe_fds[0]);
      signal(SIGPIPE, SIG_DFL);
      // The text is repeated to at least 64 KiB to keep the number of writes low; it must not be
      // empty, or the block would never fill.
      std::string block;
      while (block.size() < 64 * 1024) block += in.text;
      for (;;) {
        if (write(pipe_fds[1], block.data(), block.size()) < 0) _exit(0);
      }
    }
    close(pipe_fds[1]);
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    switch (in.kind) {
      case Stdin::Kind::kFile: {
        const int fd = open(in.path.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
        break;
      }
      case Stdin::Kind::kClosed:
        close(0);
        break;
      case Stdin::Kind::kEndless:
        if (dup2(pipe_fds[0], 0) < 0) _exit(127);
        close(pipe_fds[0]);
        break;
    }
    if (std::freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(127);
    if (std::freopen(err_path.c_str(), "w", stderr) == nullptr) _exit(127);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // Set after the redirections, and the file size limit applies to the captured output too.
    apply_limits(limits);
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    cargs.reserve(args.size() + 1);
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  // The parent's copy would count as a reader and keep the writer going after the program stopped.
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);
  ChildResult r = wait_for(pid);
  if (writer > 0) {
    kill(writer, SIGKILL);
    // Reaps the writer, which would otherwise remain as a zombie.
    waitpid(writer, nullptr, 0);
  }
  r.stdout_text = read_file(out_path);
  r.stderr_text = read_file(err_path);
  return r;
}

// ---- Running the replay -----------------------------------------------------------

std::vector<Json> ReplayResult::of(const std::string& event) const {
  std::vector<Json> out;
  for (const Json& e : events) {
    if (e["event"].string == event) out.push_back(e);
  }
  return out;
}

std::string replay_binary() { return KZ_REPLAY_BINARY; }

ReplayResult run_replay(const std::string& dir, const std::vector<std::string>& args, const std::string& script,
                        const ChildLimits& limits) {
  const std::string trace = dir + "/.trace.jsonl";
  std::vector<std::string> argv = {replay_binary(), "--trace", trace};
  if (!script.empty()) {
    write_file(dir + "/.script.txt", script);
    argv.push_back("--input");
    argv.push_back(dir + "/.script.txt");
  }
  // The caller's arguments come last, after the trace and script options.
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult child = run_program(argv, dir, {}, limits);

  ReplayResult result;
  result.exit_code = child.exit_code;
  result.stderr_text = child.stderr_text;
  result.peak_rss_kb = child.peak_rss_kb;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) result.events.push_back(parse_json(line));
  // Removed so that a later run in the same folder that writes no trace cannot pick up these
  // events.
  std::remove(trace.c_str());
  return result;
}

}  // namespace kz::test
