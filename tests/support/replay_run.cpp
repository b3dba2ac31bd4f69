#include "support/replay_run.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/wait.h>
#include <unistd.h>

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
  static const Json kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : it->second;
}

namespace {

struct Parser {
  const std::string& s;
  size_t i = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  [[noreturn]] void fail(const char* why) {
    throw std::runtime_error(std::string("bad JSON (") + why + "): " + s);
  }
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
        v.object[key] = value();
        ws();
        if (peek() == ',') {
          ++i;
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
  if (p.i != text.size()) p.fail("trailing characters");
  return v;
}

// ---- Files --------------------------------------------------------------------

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kazanami-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {
void make_parent(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
}
}  // namespace

void write_file(const std::string& path, const std::string& bytes) {
  make_parent(path);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgba) {
  make_parent(path);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(rgba.data()), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr || IMG_SavePNG(surface, path.c_str()) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
  SDL_FreeSurface(surface);
}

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
  std::string wav = "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " +
                    le(16, 4) + le(1, 2) + le(static_cast<std::uint32_t>(channels), 2) +
                    le(static_cast<std::uint32_t>(rate), 4) + le(static_cast<std::uint32_t>(rate) * block, 4) +
                    le(block, 2) + le(16, 2) + "data" + le(static_cast<std::uint32_t>(data.size()), 4) + data;
  write_file(path, wav);
}

void write_data_set(const std::string& dir, const std::map<std::string, std::string>& stages) {
  struct Sheet {
    const char* file;
    int cols, rows, cw, ch;
  };
  static const Sheet kSheets[] = {
      {"gazo/マップ.png", 32, 24, 32, 32},   {"gazo/背景.png", 3, 2, 512, 448},
      {"gazo/キャラ表.png", 12, 12, 96, 96}, {"gazo/キャラ裏.png", 12, 12, 96, 96},
      {"gazo/小物.png", 16, 12, 32, 32},     {"gazo/巨大.png", 5, 17, 384, 128},
  };
  for (const Sheet& s : kSheets) {
    const int w = s.cols * s.cw;
    const int h = s.rows * s.ch;
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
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
  for (const char* sound : {"oto/se/nbaku.wav", "oto/se/tosin.wav", "oto/se/SE_雷.wav",
                            "oto/se/SE_Kansei.wav", "oto/se/nato.wav", "oto/se/SE_打.wav",
                            "oto/se/SE_ドドン.wav", "oto/moruna.wav"}) {
    write_wav(dir + "/" + sound, 44100, 1, 441);
  }
  for (const auto& [name, text] : stages) {
    if (!text.empty()) write_file(dir + "/csv/" + name + ".csv", text);
  }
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

ReplayResult run_replay(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& script) {
  const std::string trace = dir + "/.trace.jsonl";
  const std::string err = dir + "/.stderr.txt";
  std::vector<std::string> argv = {replay_binary(), "--trace", trace};
  if (!script.empty()) {
    write_file(dir + "/.script.txt", script);
    argv.push_back("--input");
    argv.push_back(dir + "/.script.txt");
  }
  argv.insert(argv.end(), args.begin(), args.end());

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(127);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);

  ReplayResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) result.events.push_back(parse_json(line));
  std::ifstream e(err);
  std::stringstream ss;
  ss << e.rdbuf();
  result.stderr_text = ss.str();
  std::remove(trace.c_str());
  return result;
}

}  // namespace kz::test
