#include "kit/headless/headless.h"

#include <SDL.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/pacing.h"
#include "kit/sdl_media.h"
#include "kit/shared.h"
#include "kit/sim.h"
#include "kit/terminal.h"

namespace kit::headless {
namespace {

struct Sound {
  std::string path;
};

struct Headless {
  Config config;
  long long frame = 0;
  long long clock = 0;  // virtual milliseconds
  std::uint8_t keys[256] = {};
  int pad = 0;
  std::vector<Sound> sounds;
  std::function<void(long long)> frame_hook;
  std::function<void(const char*, const std::string&, bool)> sound_hook;
  std::function<void(long long, const Frame&)> flip_hook;
  bool closed = false;
  FrameClock real_clock;  // what clock_ms() read, on the machine's clock
};

Headless& hl() {
  static Headless h;
  return h;
}

const Sound* sound_of(int handle) {
  const long long i = shared::sound_index(handle, hl().sounds.size());
  return i >= 0 ? &hl().sounds[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

void configure(const Config& config) { hl().config = config; }
void on_flip(std::function<void(long long, const Frame&)> hook) { hl().flip_hook = std::move(hook); }

void close_window() { hl().closed = true; }

}  // namespace kit::headless

namespace kit::scripted {

long long frame() { return headless::hl().frame; }
void on_frame(std::function<void(long long)> hook) { headless::hl().frame_hook = std::move(hook); }
std::uint8_t* keys() { return headless::hl().keys; }
int& pad_mask() { return headless::hl().pad; }
void on_sound(std::function<void(const char*, const std::string&, bool)> hook) {
  headless::hl().sound_hook = std::move(hook);
}
void on_print(std::function<void(const char*)> hook) { sim::set_print_listener(std::move(hook)); }

}  // namespace kit::scripted

namespace kit {

using headless::hl;

int init() {
  shared::tune_allocator();
  // A replay must give the same result whoever runs it and wherever: this
  // kit reads the data, the button file and everything else from the
  // working directory alone, never from the player's folders or an installed
  // data folder, and keeps its log there too (none when it is not writable).
  shared::open_log_file();
  shared::use_replay_random(hl().config);
  hl().clock = hl().config.clock_start;
  shared::log_line("video: headless");
  return 0;
}

int process_messages() {
  headless::Headless& h = hl();
  ++h.frame;
  if (h.closed || (h.config.frame_limit >= 0 && h.frame > h.config.frame_limit)) return 1;
  if (h.frame_hook) h.frame_hook(h.frame);
  return 0;
}

int flip_screen() {
  const Frame& frame = shared::frame_to_show();
  if (hl().flip_hook) hl().flip_hook(hl().frame, frame);
  return 0;
}

void end() {
  hl().sounds.clear();
  shared::reset();
  shared::close_log_file();
  // SDL keeps a little state of its own (its error text) from decoding.
  SDL_Quit();
}

int load_sound(const char* path, int, int) {
  shared::Wave wave;
  if (!shared::decode_wav(path, &wave)) return -1;
  try {
    hl().sounds.push_back(headless::Sound{path});
  } catch (const std::bad_alloc&) {
    shared::log_line("sound: out of memory for " + terminal::excerpt(path, 160));
    return -1;
  }
  const int handle = shared::kSoundBase + static_cast<int>(hl().sounds.size()) - 1;
  shared::remember_sound(handle, path);
  return handle;
}

int set_sound_volume(int, int sound) { return headless::sound_of(sound) ? 0 : -1; }

int play_sound(int sound, int type, int) {
  const headless::Sound* s = headless::sound_of(sound);
  if (s == nullptr) return -1;
  if (!shared::sound_allowed(false, sound, type)) return 0;
  if (hl().sound_hook) hl().sound_hook("sound", s->path, type == kPlayLoop);
  return 0;
}

int stop_sound(int sound) {
  const headless::Sound* s = headless::sound_of(sound);
  if (s == nullptr) return -1;
  if (!shared::sound_allowed(true, sound, 0)) return 0;
  if (hl().sound_hook) hl().sound_hook("stop", s->path, false);
  return 0;
}

int read_keyboard(std::uint8_t keys[256]) {
  if (shared::input_override(keys)) return 0;
  std::memcpy(keys, hl().keys, 256);
  return 0;
}

int read_joypad(int pad) {
  if (int mask = 0; shared::pad_override(pad, &mask)) return mask;
  return pad == 1 ? hl().pad : 0;
}

int clock_ms() {
  headless::Headless& h = hl();
  if (!h.config.real_time) return static_cast<int>(h.clock & 0x7FFFFFFF);
  return h.real_clock.read(monotonic_ns());
}

void sleep_ms(int ms) {
  headless::Headless& h = hl();
  if (!h.config.real_time) {
    if (ms > 0) h.clock += ms;
    return;
  }
  if (ms < 0) return;
  const long long deadline = h.real_clock.wake_deadline(ms);
  // On the machine's clock a frame cut when first drawn costs the match
  // time, as it would the window: the frames not drawn yet are cut in the
  // waits. On the virtual clock a wait takes no time, and a frame is cut
  // when it is drawn or never: a replay costs only the frames it shows.
  shared::cut_while_waiting(deadline, monotonic_ns);
  // Asleep all the way: one side of a match among other programs on the
  // machine, with no screen to keep in time.
  wait_until_ns(deadline, 0);
}

}  // namespace kit
