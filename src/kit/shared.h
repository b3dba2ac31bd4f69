// What every kit has in common: the frame and its images, the text log, the
// files, the random source and the kit's log file. Nothing here depends on SDL
// or the browser. Only the kits include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/raster.h"
#include "kit/replay_config.h"

namespace kit::shared {

// Graphic and sound handles are small offsets from fixed bases, so that a
// sound handle passed as a graphic (or 0, -1, garbage) is simply invalid.
inline constexpr int kGraphBase = 0x00100000;
inline constexpr int kSoundBase = 0x00200000;

// A 32-bit generator with a fixed algorithm, so that a seed replays the same
// numbers on every machine and compiler.
class Random {
 public:
  void seed(std::uint32_t s);
  std::uint32_t next();
  // Uniform in 0..n inclusive; 0 when n <= 0.
  int upto(int n);
  // The generator's whole state, for a digest.
  std::uint64_t raw() const { return state_; }

 private:
  std::uint64_t state_ = 0x853c49e6748fea9bULL;
};

// A decoded sheet: 8-bit RGBA pixels, or 8-bit palette indices with the
// palette as RGBA words (alpha 0 for the transparent index). `owner` keeps the
// decoder's pixel buffer alive as long as the value lives.
struct DecodedImage {
  const std::uint8_t* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next
  std::vector<std::uint32_t> palette;  // empty for RGBA pixels
  std::shared_ptr<void> owner;
  // For pixels that are unpacked as they are needed: makes at least their
  // first `bytes` ready and says how many are. Null when all are.
  std::function<std::size_t(std::size_t bytes)> prepare;

  void make_ready(std::size_t bytes = static_cast<std::size_t>(-1)) const {
    if (prepare) prepare(bytes);
  }
};

// Decodes the PNG at `path` if it is exactly width x height; false for any
// other file, with nothing allocated for its pixels. Each kit links one
// implementation: SDL_image on the desktop and headless kits, the browser's
// decoder on the web.
bool decode_png(const char* path, int width, int height, DecodedImage* out);

// A frame of a loaded sheet that is not cut yet: its cell in the decoded
// sheet, which it keeps alive until the sheet's last such frame is cut.
struct UncutFrame {
  std::shared_ptr<const DecodedImage> sheet;  // null once cut
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool mirror = false;
};

struct State {
  Frame frame;
  std::vector<std::unique_ptr<Image>> images;             // by handle - kGraphBase; null while uncut
  std::vector<UncutFrame> uncut;                          // the same indices, when frames are cut late
  std::size_t next_uncut = 0;                             // no frame before it is uncut
  bool cut_when_drawn = false;
  std::vector<std::unique_ptr<PixelBlock>> pixel_blocks;  // the images' pixels, a block a sheet
  TextLog log;
  Random random;
  // Set when random-upto must return min(fixed, n) instead of a random value.
  bool random_fixed = false;
  int random_value = 0;
  // Told of every screen-print (the headless kit traces them).
  std::function<void(const char*)> print_listener;
  // What a program playing the frames itself set (kit/sim.h).
  bool input_set = false;
  std::uint8_t input_keys[256] = {};
  int input_pad = 0;
  bool drawing = true;
  std::function<bool(bool stop, int sound, int type)> sound_gate;
  bool in_sound_gate = false;
  std::vector<std::string> sound_paths;  // by handle - kSoundBase
  bool pause_when_away = true;
  std::string notice;  // shown over the frame by the kits that have a screen
};

State& state();

// For the kits' read_keyboard and read_joypad: true, with the input filled
// in, while a program feeds the game its input (kit/sim.h).
bool input_override(std::uint8_t keys[256]);
bool pad_override(int pad, int* mask);
// For the kits' play_sound and stop_sound, once the handle is known to be
// valid: whether to carry it out (kit/sim.h).
bool sound_allowed(bool stop, int sound, int type);
// For the kits' load_sound: the path of the handle it gives out.
void remember_sound(int sound, const char* path);

// The random source of a replay, the same in every kit that replays, so that
// a seed or a fixed value gives the same game on each.
void use_replay_random(const ReplayConfig& config);

// Lets the large, short-lived decode buffers of start-up be reused instead
// of mapped afresh each time; called by kit init.
void tune_allocator();

// How the next sheet is loaded. A kit with start-up work of its own that only
// the calling thread may do (a window can only be opened on the main thread)
// can have the sheet loaded on another thread meanwhile: it gets `load`,
// which decodes and cuts the sheet, and returns its result. Without a loader
// the sheet loads on the calling thread.
using SheetLoader = std::function<int(const std::function<int()>& load)>;
void set_sheet_loader(SheetLoader loader);

// Cuts a decoded sheet into `count` frames of cell_w x cell_h, `cols` to a
// row, mirrored when asked, and gives them handles: a kit's load_sheet once
// its decoder has the sheet.
void cut_sheet(DecodedImage&& sheet, int count, int cols, int cell_w, int cell_h, int* handles, bool mirror);

// Whether a loaded sheet is cut into frames at once (the default) or each
// frame when it is first drawn, the sheet kept decoded until then. A kit whose
// start-up is bound by one thread (the browser's) shows its first frame
// sooner cutting late, and cuts the rest with cut_next_frame in the time its
// frames leave; the frames are the same either way. Set after kit init.
void set_cut_when_drawn(bool late);
// A step in cutting the frames not cut yet: unpacks up to `most_bytes` more
// of the next one's sheet or, when no more is needed than that, cuts it.
// False when no frame is left.
bool cut_next_frame(std::size_t most_bytes = static_cast<std::size_t>(-1));

// Starts the kit's log afresh as "Log.txt" in `folder` (empty: the working
// directory) and writes its first line. The log is written to a new file
// that is then renamed over "Log.txt", so whatever was at that path before
// (a link to a file elsewhere, a file with other names too) is replaced,
// never written through, and nothing outside `folder` is touched. False,
// with no log open, when the folder cannot take a new file.
bool open_log_file(const std::string& folder = "");
// Sends the log's lines to `sink` instead of a file, for a kit whose log has
// no file to go to (the browser's console); it starts with the same line.
using LogSink = void (*)(const char* line);
void open_log_sink(LogSink sink);
// Appends one line to "Log.txt"; quietly does nothing if it cannot be written.
void log_line(const std::string& line);
void close_log_file();

// Where file_open finds a file the game names by a relative path. Without a
// locator (the headless kit, the tests) the path is used as it is; the
// desktop kit sends the button file to the player's own first.
using FileLocator = std::string (*)(const char* path);
void set_file_locator(FileLocator locate);

// Releases every image and open file (kit shutdown and tests).
void reset();

}  // namespace kit::shared
