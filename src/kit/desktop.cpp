// The desktop kit: an SDL2 window that shows the frame, SDL2_mixer for sound,
// the keyboard and the first joystick for input, and a precise frame wait.
//
// Drawing happens in the shared rasteriser; this file only presents the
// finished frame. It goes out through one streaming texture in a format the
// renderer takes natively (so SDL converts nothing behind our back), scaled
// with nearest-neighbour sampling and without waiting for the vertical blank:
// the frame pacing keeps time, and vsync would only add a frame of delay.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "kit/key_latch.h"
#include "kit/keymap.h"
#include "kit/kit.h"
#include "kit/pacing.h"
#include "kit/sdl_media.h"
#include "kit/shared.h"

namespace kit {
namespace {

#include "kit/icon_rgba.inc"

constexpr int kMaxBuffers = 8;
constexpr int kMixChannels = 64;

struct Sound {
  std::string path;
  std::vector<std::uint8_t> pcm;  // in the device's format; owned for the chunk
  Mix_Chunk* chunk = nullptr;     // null when there is no sound device
  int volume = 255;
  int buffers = 1;
  int next_buffer = 0;
  std::array<int, kMaxBuffers> channel{};
};

struct Desktop {
  // Settings made before init().
  bool windowed = true;
  std::string title = "Kazanami";
  int icon = 0;

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<std::uint32_t> expand;  // RGB565 to the texture's 32-bit format

  bool closed = false;
  bool focused = true;
  bool minimised = false;

  KeyLatch keys;  // what each read of the keyboard says
  SDL_Joystick* joystick = nullptr;

  bool audio_open = false;
  int audio_rate = 0;
  Uint16 audio_format = 0;
  int audio_channels = 0;
  std::vector<std::unique_ptr<Sound>> sounds;
  // Which sound buffer last started each mixer channel: (sound index << 8) |
  // buffer, or -1. Lets a buffer tell whether its channel is still its own.
  std::array<int, kMixChannels> channel_owner{};

  // The last two clock_ms() readings: full millisecond counts and the
  // nanosecond times they were taken at.
  long long last_read_ms = 0;
  long long last_read_ns = 0;
  long long prev_read_ms = 0;
  long long prev_read_ns = 0;
};

Desktop& desk() {
  static Desktop d;
  return d;
}

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The amplitude factor of a 0 to 255 volume, as a mixer volume 0 to 128.
int mixer_volume(int volume) {
  if (volume <= 0) return 0;
  const double v = std::min(volume, 255) / 255.0;
  return static_cast<int>(std::lround(MIX_MAX_VOLUME * std::sqrt(v)));
}

void open_first_joystick() {
  Desktop& d = desk();
  if (d.joystick != nullptr) return;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    d.joystick = SDL_JoystickOpen(i);
    if (d.joystick != nullptr) return;
  }
}

void open_audio() {
  Desktop& d = desk();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    shared::log_line(std::string("sound: no audio driver (") + SDL_GetError() + "), running silent");
    return;
  }
  // A small mixing buffer keeps a cue within about a frame of its call.
  for (const int samples : {512, 1024}) {
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, samples, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) == 0) {
      d.audio_open = true;
      break;
    }
  }
  if (!d.audio_open) {
    shared::log_line(std::string("sound: no device (") + Mix_GetError() + "), running silent");
    return;
  }
  Mix_QuerySpec(&d.audio_rate, &d.audio_format, &d.audio_channels);
  Mix_AllocateChannels(kMixChannels);
  d.channel_owner.fill(-1);
  shared::log_line("sound: " + std::to_string(d.audio_rate) + " Hz, " +
                   std::to_string(d.audio_channels) + " channels");
}

bool create_texture() {
  Desktop& d = desk();
  SDL_RendererInfo info;
  Uint32 format = SDL_PIXELFORMAT_ARGB8888;
  if (SDL_GetRendererInfo(d.renderer, &info) == 0) {
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
      const Uint32 f = info.texture_formats[i];
      if (SDL_BITSPERPIXEL(f) == 24 && SDL_BYTESPERPIXEL(f) == 4 && !SDL_ISPIXELFORMAT_ALPHA(f)) {
        format = f;
        break;
      }
      if (f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_ABGR8888) {
        format = f;
        break;
      }
    }
  }
  d.texture = SDL_CreateTexture(d.renderer, format, SDL_TEXTUREACCESS_STREAMING, Frame::kWidth,
                                Frame::kHeight);
  if (d.texture == nullptr) return false;
  SDL_PixelFormat* pf = SDL_AllocFormat(format);
  if (pf == nullptr) return false;
  d.expand.resize(65536);
  for (int c = 0; c < 65536; ++c) {
    std::uint8_t rgb[3];
    Frame::to_rgb888(static_cast<std::uint16_t>(c), rgb);
    d.expand[static_cast<size_t>(c)] = SDL_MapRGBA(pf, rgb[0], rgb[1], rgb[2], 255);
  }
  SDL_FreeFormat(pf);
  return true;
}

void set_icon() {
  Desktop& d = desk();
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<unsigned char*>(kIconRgba), 32, 32, 32, 32 * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon != nullptr) {
    SDL_SetWindowIcon(d.window, icon);
    SDL_FreeSurface(icon);
  }
}

bool shows_nothing(const char* video_driver) {
  const std::string name = video_driver != nullptr ? video_driver : "";
  return name == "offscreen" || name == "dummy";
}

void handle_event(const SDL_Event& e) {
  Desktop& d = desk();
  switch (e.type) {
    case SDL_QUIT:
      d.closed = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          d.closed = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          d.focused = false;
          d.keys.focus_lost();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          d.focused = true;
          d.keys.focus_gained(SDL_GetTicks64());
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          d.minimised = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          d.minimised = false;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int dik = keymap::dik_of(e.key.keysym.scancode);
      if (dik <= 0) break;
      if (e.type == SDL_KEYDOWN) {
        d.keys.key_down(dik, e.key.repeat != 0);
      } else {
        d.keys.key_up(dik);
      }
      break;
    }
    case SDL_JOYDEVICEADDED:
      open_first_joystick();
      break;
    case SDL_JOYDEVICEREMOVED:
      if (d.joystick != nullptr && SDL_JoystickInstanceID(d.joystick) == e.jdevice.which) {
        SDL_JoystickClose(d.joystick);
        d.joystick = nullptr;
        open_first_joystick();
      }
      break;
    default:
      break;
  }
}

Sound* sound_of(int handle) {
  Desktop& d = desk();
  const long long i = static_cast<long long>(handle) - shared::kSoundBase;
  if (i < 0 || i >= static_cast<long long>(d.sounds.size())) return nullptr;
  return d.sounds[static_cast<size_t>(i)].get();
}

int owner_tag(int handle, int buffer) { return ((handle - shared::kSoundBase) << 8) | buffer; }

// The channel buffer b of a sound is playing on, or -1.
int live_channel(int handle, Sound& s, int b) {
  const int ch = s.channel[static_cast<size_t>(b)];
  if (ch < 0 || ch >= kMixChannels) return -1;
  if (desk().channel_owner[static_cast<size_t>(ch)] != owner_tag(handle, b)) return -1;
  return Mix_Playing(ch) ? ch : -1;
}

}  // namespace

// ---- Window and frame -------------------------------------------------------

void set_window_mode(int windowed) { desk().windowed = windowed != 0; }

int set_graphics_mode(int width, int height, int colour_bits, int) {
  return width == Frame::kWidth && height == Frame::kHeight && colour_bits == 16 ? 0 : -1;
}

void set_window_title(const char* title) { desk().title = title ? title : ""; }

void set_window_icon(int resource_id) { desk().icon = resource_id; }

int init() {
  Desktop& d = desk();
  d.closed = false;
  d.focused = true;
  d.minimised = false;
  d.keys.reset();
  shared::tune_allocator();
  shared::open_log_file();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A 512 x 384 frame needs no graphics card. SDL's own software renderer
  // starts in a fraction of the time and memory of an OpenGL stack (which
  // alone would triple the game's memory), never waits for the vertical
  // blank, and cannot fail on a broken driver. SDL's environment variables
  // still choose another renderer where someone wants one.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The window pauses the game itself when it loses the focus; a pad must
  // not be ignored because a desktop without a window manager never gives
  // the focus at all.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "kazanami: cannot start the video system: %s\n", SDL_GetError());
    return -1;
  }
  // Without a display SDL falls back on a driver that shows nothing, and the
  // game would run unseen, beyond the reach of Escape or a close. Such a
  // driver only when someone names one (the kit's own tests do).
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((asked == nullptr || *asked == '\0') && shows_nothing(SDL_GetCurrentVideoDriver())) {
    std::fprintf(stderr,
                 "kazanami: cannot open the window: no display reachable (DISPLAY, "
                 "WAYLAND_DISPLAY)\n");
    SDL_Quit();
    return -1;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!d.windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  d.window = SDL_CreateWindow(d.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              Frame::kWidth, Frame::kHeight, flags);
  if (d.window == nullptr) {
    std::fprintf(stderr, "kazanami: cannot open the window: %s\n", SDL_GetError());
    SDL_Quit();
    return -1;
  }
  d.renderer = SDL_CreateRenderer(d.window, -1, 0);
  if (d.renderer == nullptr) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
  if (d.renderer == nullptr || !create_texture()) {
    std::fprintf(stderr, "kazanami: cannot draw into the window: %s\n", SDL_GetError());
    SDL_Quit();
    return -1;
  }
  // Scale to the window keeping the aspect ratio; the rest is black bars.
  SDL_RenderSetLogicalSize(d.renderer, Frame::kWidth, Frame::kHeight);
  // The game reads keys, never text: with text input on (SDL's default) an
  // input method may sit between a key and the game.
  SDL_StopTextInput();
  if (d.icon == 101) set_icon();
  SDL_RendererInfo info;
  Uint32 texture_format = 0;
  if (SDL_GetRendererInfo(d.renderer, &info) == 0 &&
      SDL_QueryTexture(d.texture, &texture_format, nullptr, nullptr, nullptr) == 0) {
    shared::log_line(std::string("video: ") + SDL_GetCurrentVideoDriver() + ", renderer " +
                     info.name + ", texture " + SDL_GetPixelFormatName(texture_format));
  }

  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) open_first_joystick();
  open_audio();
  shared::state().random.seed(static_cast<std::uint32_t>(now_ns() / 1000000));
  return 0;
}

int set_draw_target_back() { return 0; }

int process_messages() {
  Desktop& d = desk();
  SDL_Event e;
  while (!d.closed && SDL_PollEvent(&e)) handle_event(e);
  // An inactive window pauses the game here, sleeping in the event wait.
  while (!d.closed && (!d.focused || d.minimised)) {
    if (SDL_WaitEvent(&e)) handle_event(e);
  }
  return d.closed ? 1 : 0;
}

int clear_screen() {
  shared::state().frame.clear(0);
  return 0;
}

int flip_screen() {
  Desktop& d = desk();
  shared::State& s = shared::state();
  if (!s.log.empty()) s.log.draw(s.frame);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(d.texture, nullptr, &pixels, &pitch) != 0) return -1;
  const std::uint16_t* src = s.frame.pixels();
  const std::uint32_t* lut = d.expand.data();
  for (int y = 0; y < Frame::kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
    const std::uint16_t* in = src + y * Frame::kWidth;
    for (int x = 0; x < Frame::kWidth; ++x) row[x] = lut[in[x]];
  }
  SDL_UnlockTexture(d.texture);
  SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
  SDL_RenderClear(d.renderer);
  SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
  SDL_RenderPresent(d.renderer);
  return 0;
}

void end() {
  Desktop& d = desk();
  if (d.audio_open) {
    Mix_HaltChannel(-1);
    for (auto& s : d.sounds) {
      if (s->chunk != nullptr) Mix_FreeChunk(s->chunk);
      s->chunk = nullptr;
    }
    Mix_CloseAudio();
    d.audio_open = false;
  }
  d.sounds.clear();
  if (d.joystick != nullptr) SDL_JoystickClose(d.joystick);
  d.joystick = nullptr;
  if (d.texture != nullptr) SDL_DestroyTexture(d.texture);
  if (d.renderer != nullptr) SDL_DestroyRenderer(d.renderer);
  if (d.window != nullptr) SDL_DestroyWindow(d.window);
  d.texture = nullptr;
  d.renderer = nullptr;
  d.window = nullptr;
  SDL_Quit();
  shared::reset();
  shared::close_log_file();
}

// ---- Sound --------------------------------------------------------------------

namespace {

int add_sound(const char* path, int buffers) {
  Desktop& d = desk();
  shared::Wave wave;
  if (!shared::decode_wav(path, &wave)) return -1;
  auto s = std::make_unique<Sound>();
  s->path = path;
  s->buffers = std::clamp(buffers, 1, kMaxBuffers);
  s->channel.fill(-1);
  d.sounds.reserve(d.sounds.size() + 1);
  if (d.audio_open) {
    // Resample and convert once, here, so playing costs nothing.
    if (!shared::convert_wave(wave, d.audio_format, d.audio_channels, d.audio_rate, &s->pcm)) {
      shared::log_line(std::string("sound: cannot convert ") + path);
      return -1;
    }
    // The chunk points into pcm, which lives as long as the sound.
    s->chunk = Mix_QuickLoad_RAW(s->pcm.data(), static_cast<Uint32>(s->pcm.size()));
  }
  d.sounds.push_back(std::move(s));
  return shared::kSoundBase + static_cast<int>(d.sounds.size()) - 1;
}

}  // namespace

int load_sound(const char* path, int buffers, int) {
  try {
    return add_sound(path, buffers);
  } catch (const std::bad_alloc&) {
    shared::log_line(std::string("sound: out of memory for ") + (path ? path : "(null)"));
    return -1;
  }
}

int set_sound_volume(int volume, int sound) {
  Sound* s = sound_of(sound);
  if (s == nullptr) return -1;
  s->volume = volume;
  for (int b = 0; b < s->buffers; ++b) {
    const int ch = live_channel(sound, *s, b);
    if (ch >= 0) Mix_Volume(ch, mixer_volume(volume));
  }
  return 0;
}

int play_sound(int sound, int type, int) {
  Desktop& d = desk();
  Sound* s = sound_of(sound);
  if (s == nullptr) return -1;
  if (s->chunk == nullptr) return 0;
  const int b = s->next_buffer;
  s->next_buffer = (b + 1) % s->buffers;
  const int old = live_channel(sound, *s, b);
  if (old >= 0) Mix_HaltChannel(old);
  const int ch = Mix_PlayChannel(old >= 0 ? old : -1, s->chunk, type == kPlayLoop ? -1 : 0);
  s->channel[static_cast<size_t>(b)] = ch;
  if (ch < 0 || ch >= kMixChannels) return -1;
  d.channel_owner[static_cast<size_t>(ch)] = owner_tag(sound, b);
  Mix_Volume(ch, mixer_volume(s->volume));
  return 0;
}

int stop_sound(int sound) {
  Sound* s = sound_of(sound);
  if (s == nullptr) return -1;
  for (int b = 0; b < s->buffers; ++b) {
    const int ch = live_channel(sound, *s, b);
    if (ch >= 0) Mix_HaltChannel(ch);
  }
  return 0;
}

// ---- Input --------------------------------------------------------------------

int read_keyboard(std::uint8_t keys[256]) {
  desk().keys.read(keys, SDL_GetTicks64());
  return 0;
}

int read_joypad(int pad) {
  Desktop& d = desk();
  if (pad != 1 || d.joystick == nullptr) return 0;
  SDL_Joystick* j = d.joystick;
  int mask = 0;
  constexpr Sint16 kDeadZone = 16384;
  if (SDL_JoystickNumHats(j) > 0) {
    const Uint8 hat = SDL_JoystickGetHat(j, 0);
    if (hat & SDL_HAT_DOWN) mask |= 1 << 0;
    if (hat & SDL_HAT_LEFT) mask |= 1 << 1;
    if (hat & SDL_HAT_RIGHT) mask |= 1 << 2;
    if (hat & SDL_HAT_UP) mask |= 1 << 3;
  }
  if (SDL_JoystickNumAxes(j) >= 2) {
    const Sint16 ax = SDL_JoystickGetAxis(j, 0);
    const Sint16 ay = SDL_JoystickGetAxis(j, 1);
    if (ay > kDeadZone) mask |= 1 << 0;
    if (ax < -kDeadZone) mask |= 1 << 1;
    if (ax > kDeadZone) mask |= 1 << 2;
    if (ay < -kDeadZone) mask |= 1 << 3;
  }
  const int buttons = std::min(SDL_JoystickNumButtons(j), 27);
  for (int b = 0; b < buttons; ++b) {
    if (SDL_JoystickGetButton(j, b)) mask |= 1 << (4 + b);
  }
  return mask;
}

// ---- Clock ----------------------------------------------------------------------

int clock_ms() {
  Desktop& d = desk();
  d.prev_read_ms = d.last_read_ms;
  d.prev_read_ns = d.last_read_ns;
  d.last_read_ns = now_ns();
  d.last_read_ms = d.last_read_ns / 1000000;
  return static_cast<int>(d.last_read_ms & 0x7FFFFFFF);
}

void sleep_ms(int ms) {
  Desktop& d = desk();
  if (ms < 0) return;
  const long long deadline = wake_deadline_ns(d.last_read_ms, d.prev_read_ms, d.prev_read_ns, ms);
  // Sleep coarsely until close to the deadline, then wait out the rest; the
  // scheduler's wake-up is too late by up to a millisecond or more.
  constexpr long long kSpinNs = 2000000;
  for (long long now = now_ns(); now < deadline - kSpinNs; now = now_ns()) {
    const long long rest = deadline - kSpinNs - now;
    timespec ts{static_cast<time_t>(rest / 1000000000LL), static_cast<long>(rest % 1000000000LL)};
    nanosleep(&ts, nullptr);
  }
  while (now_ns() < deadline) std::this_thread::yield();
}

}  // namespace kit
