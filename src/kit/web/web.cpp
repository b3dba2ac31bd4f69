// The web kit's rules, in C++: the frame and its presentation, the frame
// wait on the display's frame callbacks, the sound voices, the input state
// and the replay mode. web.js does what only the browser can.
//
// The game's frame loop runs unchanged. Its waits (the frame wait, the
// decoding of pictures and sounds) call into the browser and suspend the
// WebAssembly stack until the browser answers (Asyncify), so the page stays
// responsive between frames without the loop being cut into callbacks.
#include "kit/web/web.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/media_limits.h"
#include "kit/pacing.h"
#include "kit/shared.h"
#include "kit/sim.h"
#include "kit/terminal.h"
#include "kit/web/web_input.h"
#include "kit/web/web_media.h"
#include "kit/window_settings.h"

extern "C" {
int kz_web_init(int replay, int rate, double most_sound_file_bytes);
void kz_web_end();
double kz_web_now();
double kz_web_wait_frame(int even_hidden);
void kz_web_yield();
int kz_web_hidden();
void kz_web_wait_visible();
void kz_web_present(const void* rgba);
void kz_web_measure(const char* name, double start_ms);
void kz_web_load_sound(const char* path, int id, int head_only);
void kz_web_set_gain(int id, double gain);
void kz_web_play(int id, int voice, int loop);
void kz_web_stop(int id);
int kz_web_read_pads(double* out);
void kz_web_console(const char* text);
void kz_web_set_title(const char* text);
void kz_web_set_icon(const std::uint8_t* rgba, int width, int height);
std::uint32_t kz_web_random_seed();
void kz_web_finished(int code, const char* message);
void kz_web_notice(const char* text);
void kz_web_online(const char* what, const char* text);
}

namespace kit {
namespace {

#include "kit/icon_rgba.inc"

// A replay hands the browser its turn this often, so the page stays
// responsive and shows how far it got.
constexpr double kReplayYieldMs = 100;

struct Sound {
  std::string path;
  shared::BufferTurns voices;
};

struct Web {
  web::Config config;

  long long frame = 0;
  std::function<void(long long)> frame_hook;
  std::function<void(const char*, const std::string&, bool)> sound_hook;

  std::vector<std::uint32_t> expand;  // RGB565 to RGBA bytes, as a word
  std::vector<std::uint32_t> rgba;    // the frame as the canvas takes it
  std::vector<std::uint16_t> shown;   // replay mode: the last flipped frame
  bool shown_pending = false;

  web_input::Keyboard keyboard;
  int pad_mask = 0;
  std::uint8_t script_keys[256] = {};
  int script_pad = 0;

  std::vector<Sound> sounds;
  std::string notice;  // what the page was last told to show (kit/sim.h)
  bool quit = false;   // the page asked the game to end

  // Play mode: what clock_ms() read, and the display frame time a finished
  // wait stands for.
  FrameClock clock;
  double waited_until = -1;
  // Replay mode: virtual milliseconds, and when the browser last had a turn.
  long long virtual_ms = 0;
  double last_yield = 0;
};

Web& w() {
  static Web instance;
  return instance;
}

Sound* sound_of(int handle) {
  const long long i = shared::sound_index(handle, w().sounds.size());
  return i >= 0 ? &w().sounds[static_cast<size_t>(i)] : nullptr;
}

void poll_pads() {
  std::array<double, 2 * 38> raw{};
  const int count = kz_web_read_pads(raw.data());
  web_input::Pad pads[2];
  for (int n = 0; n < count; ++n) {
    const double* p = raw.data() + n * 38;
    for (int b = 0; b < web_input::Pad::kButtons; ++b) {
      pads[n].pressed[b] = p[b] != 0;
      pads[n].value[b] = p[17 + b];
    }
    for (int a = 0; a < web_input::Pad::kAxes; ++a) pads[n].axis[a] = p[34 + a];
  }
  Web& s = w();
  s.pad_mask = count > 0 ? web_input::pad_mask(pads[0]) : 0;
  s.keyboard.hold("pad 1", web_input::kDikZ, count > 0 && web_input::face_down(pads[0]));
  s.keyboard.hold("pad 2", web_input::kDikM, count > 1 && web_input::face_down(pads[1]));
}

void build_expand_table() {
  Web& s = w();
  if (!s.expand.empty()) return;
  s.expand.resize(65536);
  for (int c = 0; c < 65536; ++c) {
    std::uint8_t rgb[3];
    Frame::to_rgb888(static_cast<std::uint16_t>(c), rgb);
    s.expand[static_cast<size_t>(c)] = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) | (0xFFu << 24);
  }
  s.rgba.resize(static_cast<size_t>(Frame::kWidth) * Frame::kHeight);
}

void present(const std::uint16_t* pixels) {
  Web& s = w();
  const std::uint32_t* lut = s.expand.data();
  std::uint32_t* out = s.rgba.data();
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) out[i] = lut[pixels[i]];
  kz_web_present(out);
}

void present_shown() {
  Web& s = w();
  if (!s.shown_pending) return;
  present(s.shown.data());
  s.shown_pending = false;
}

// The notice goes to the page, which shows it beside the picture: the
// game's frame stays the game's. The page is told only of a change.
void tell_notice() {
  Web& s = w();
  const std::string& notice = shared::state().notice;
  if (notice == s.notice) return;
  s.notice = notice;
  kz_web_notice(notice.c_str());
}

long long exact_ns(double ms) { return static_cast<long long>(std::floor(ms * 1e6)); }

}  // namespace

// ---- Hooks for the program ------------------------------------------------------

namespace web {

void configure(const Config& config) { w().config = config; }
void console_line(const std::string& line) { kz_web_console(line.c_str()); }
void finished(int code, const std::string& message) { kz_web_finished(code, message.c_str()); }
void tell_page(const std::string& what, const std::string& text) { kz_web_online(what.c_str(), text.c_str()); }

}  // namespace web

namespace scripted {

long long frame() { return w().frame; }
void on_frame(std::function<void(long long)> hook) { w().frame_hook = std::move(hook); }
std::uint8_t* keys() { return w().script_keys; }
int& pad_mask() { return w().script_pad; }
void on_sound(std::function<void(const char*, const std::string&, bool)> hook) { w().sound_hook = std::move(hook); }
void on_print(std::function<void(const char*)> hook) { sim::set_print_listener(std::move(hook)); }

}  // namespace scripted

// ---- Window and frame -------------------------------------------------------

// The page has no folder to keep a log in: each line of "Log.txt" is a
// console message, named so that it reads apart from the trace.
static void log_to_console(const char* line) { kz_web_console(("Log.txt: " + std::string(line)).c_str()); }

int init() {
  Web& s = w();
  if (kz_web_init(s.config.replay ? 1 : 0, web_media::kPlayRate, static_cast<double>(shared::kMostWavFileBytes)) != 0) {
    std::fprintf(stderr, "kazanami: the page has no canvas to draw on\n");
    return -1;
  }
  shared::open_log_sink(&log_to_console);
  build_expand_table();
  s.frame = 0;
  s.notice.clear();
  s.quit = false;
  s.keyboard.reset();
  if (s.config.replay) {
    shared::use_replay_random(s.config);
    s.virtual_ms = s.config.clock_start;
    s.shown.assign(static_cast<size_t>(Frame::kWidth) * Frame::kHeight, 0);
    s.last_yield = kz_web_now();
    shared::log_line("video: web canvas, replay");
  } else {
    shared::state().random.seed(kz_web_random_seed());
    kz_web_set_title(shared::window_settings().title.c_str());
    if (shared::window_settings().game_icon) kz_web_set_icon(kIconRgba, 32, 32);
    shared::log_line("video: web canvas");
  }
  return 0;
}

int process_messages() {
  Web& s = w();
  if (s.quit) return 1;
  if (!s.config.replay) {
    tell_notice();
    // A hidden page pauses the game here, as an inactive window does. The
    // pads are read with the keyboard, a moment later. An online match's
    // clock runs on: the game cannot wait for the page.
    while (shared::state().pause_when_away && kz_web_hidden()) kz_web_wait_visible();
  }
  ++s.frame;
  if (s.config.frame_limit >= 0 && s.frame > s.config.frame_limit) return 1;
  if (s.frame_hook) s.frame_hook(s.frame);
  return 0;
}

int flip_screen() {
  Web& s = w();
  const Frame& frame = shared::frame_to_show();
  if (s.config.replay) {
    // Nobody watches a replay frame by frame: the canvas gets the latest
    // frame when the browser has its turn and when the run ends.
    std::copy(frame.pixels(), frame.pixels() + s.shown.size(), s.shown.begin());
    s.shown_pending = true;
    return 0;
  }
  tell_notice();
  present(frame.pixels());
  return 0;
}

void end() {
  Web& s = w();
  if (s.config.replay) present_shown();
  kz_web_end();
  s.sounds.clear();
  s.keyboard.reset();
  shared::reset();
  shared::close_log_file();
}

// ---- Sound ----------------------------------------------------------------------

int load_sound(const char* path, int buffers, int) {
  if (path == nullptr) return -1;
  Web& s = w();
  const web_media::SoundFile file = web_media::packaged_sound(path);
  std::string why;
  if (!web_media::sound_file_ok(file, &why)) {
    shared::log_line("sound: cannot load " + terminal::excerpt(path, 160) + " (" + why + ")");
    return -1;
  }
  const int id = static_cast<int>(s.sounds.size());
  kz_web_load_sound(file.path.c_str(), id, file.head_only ? 1 : 0);
  s.sounds.push_back(Sound{path, shared::BufferTurns(buffers)});
  shared::remember_sound(shared::kSoundBase + id, path);
  return shared::kSoundBase + id;
}

int set_sound_volume(int volume, int sound) {
  if (sound_of(sound) == nullptr) return -1;
  kz_web_set_gain(sound - shared::kSoundBase, shared::volume_amplitude(volume));
  return 0;
}

int play_sound(int sound, int type, int) {
  Sound* snd = sound_of(sound);
  if (snd == nullptr) return -1;
  if (!shared::sound_allowed(false, sound, type)) return 0;
  Web& s = w();
  if (s.sound_hook) s.sound_hook("sound", snd->path, type == kPlayLoop);
  if (s.config.replay) return 0;
  const int voice = snd->voices.take();
  kz_web_play(sound - shared::kSoundBase, voice, type == kPlayLoop ? 1 : 0);
  return 0;
}

int stop_sound(int sound) {
  const Sound* snd = sound_of(sound);
  if (snd == nullptr) return -1;
  if (!shared::sound_allowed(true, sound, 0)) return 0;
  Web& s = w();
  if (s.sound_hook) s.sound_hook("stop", snd->path, false);
  if (!s.config.replay) kz_web_stop(sound - shared::kSoundBase);
  return 0;
}

// ---- Input --------------------------------------------------------------------

int read_keyboard(std::uint8_t keys[256]) {
  Web& s = w();
  // The devices are left unread while a program feeds the game its input.
  if (shared::input_override(keys)) return 0;
  if (s.config.replay) {
    std::copy(s.script_keys, s.script_keys + 256, keys);
  } else {
    poll_pads();
    s.keyboard.read(keys);
  }
  return 0;
}

int read_joypad(int pad) {
  Web& s = w();
  if (int mask = 0; shared::pad_override(pad, &mask)) return mask;
  if (pad != 1) return 0;
  return s.config.replay ? s.script_pad : s.pad_mask;
}

// ---- Clock ----------------------------------------------------------------------

int clock_ms() {
  Web& s = w();
  if (s.config.replay) return static_cast<int>(s.virtual_ms & 0x7FFFFFFF);
  // The first reading after a frame wait is the time of the display frame
  // that ended it, not of the moment the callback got to run: frames are
  // then timed by the display, and a callback that runs a little late does
  // not push the next frame a whole display frame back.
  const double now = s.waited_until >= 0 ? s.waited_until : kz_web_now();
  s.waited_until = -1;
  return s.clock.read(std::max(exact_ns(now), s.clock.last_ns()));
}

void sleep_ms(int ms) {
  Web& s = w();
  if (s.config.replay) {
    if (ms > 0) s.virtual_ms += ms;
    const double now = kz_web_now();
    if (now - s.last_yield >= kReplayYieldMs) {
      present_shown();
      kz_web_yield();
      s.last_yield = kz_web_now();
    }
    return;
  }
  if (ms < 0) return;
  // The same span as the desktop's wait, ended by the first display frame
  // at or after it: also a wait of 0 gives the browser its turn, since
  // nothing drawn shows before the next display frame anyway.
  const long long deadline = s.clock.wake_deadline(ms);
  // The frames not drawn yet are cut in the time the frames leave, so that
  // none is cut in the middle of a busy frame later.
  shared::cut_while_waiting(deadline, [] { return exact_ns(kz_web_now()); });
  double time = 0;
  do {
    time = kz_web_wait_frame(shared::state().pause_when_away ? 0 : 1);
    poll_pads();
  } while (exact_ns(time) < deadline);
  s.waited_until = time;
}

}  // namespace kit

// ---- Decoding -------------------------------------------------------------------

namespace kit::shared {

// The page ships every sheet as the build decoded it (web_media.h): the file
// is read only when it is no larger than such a sheet can be, its header is
// checked against the size the game asks for and its block checked whole;
// its pixels are then unpacked as the frames cut from them need them.
bool decode_png(const char* path, int width, int height, DecodedImage* out) {
  if (path == nullptr || out == nullptr || !sheet_size_allowed(width, height)) return false;
  const double start = kz_web_now();
  const std::string sheet = web_media::sheet_path_of(path);
  std::vector<std::uint8_t> bytes;
  std::string why;
  const bool ok = web_media::read_data_file(sheet, web_media::most_sheet_file_bytes(width, height), &bytes, &why) &&
                  web_media::read_sheet(std::move(bytes), width, height, out, &why);
  if (!ok) log_line(terminal::excerpt(sheet, 160) + ": " + why);
  kz_web_measure(("Kazanami: sheet " + sheet).c_str(), start);
  return ok;
}

}  // namespace kit::shared

// ---- Events from the page ---------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE void kz_web_key(const char* code, const char* key, int down, int repeat) {
  if (code == nullptr) return;
  if (down != 0) {
    kit::w().keyboard.key_down(code, key != nullptr ? key : "", repeat != 0);
  } else {
    kit::w().keyboard.key_up(code, key != nullptr ? key : "");
  }
}

EMSCRIPTEN_KEEPALIVE void kz_web_focus_lost() { kit::w().keyboard.focus_lost(); }

EMSCRIPTEN_KEEPALIVE void kz_web_focus_gained() { kit::w().keyboard.focus_gained(); }

// The page ends the game as closing a window would: at the next frame.
EMSCRIPTEN_KEEPALIVE void kz_web_quit() { kit::w().quit = true; }
}
