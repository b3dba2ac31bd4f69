// The desktop kit's sound: SDL2_mixer on the sound device, each sound
// converted once to the device's format when it is loaded, so that playing
// costs nothing. Without a device the game runs silent: the sounds are still
// decoded and checked, and played as nothing.
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/desktop/desktop_parts.h"
#include "kit/kit.h"
#include "kit/media_limits.h"
#include "kit/sdl_media.h"
#include "kit/shared.h"
#include "kit/terminal.h"

namespace kit::desktop_sound {
namespace {

constexpr int kMixChannels = 64;

struct Sound {
  std::string path;
  std::vector<std::uint8_t> pcm;  // in the device's format; owned for the chunk
  Mix_Chunk* chunk = nullptr;     // null when there is no sound device
  int volume = 255;
  shared::BufferTurns buffers;
  std::array<int, shared::BufferTurns::kMost> channel{};  // each buffer's last mixer channel
};

struct Mixer {
  void* alsa = nullptr;  // our own reference to ALSA's library, while its errors are ours
  bool open = false;
  int rate = 0;
  Uint16 format = 0;
  int channels = 0;
  std::vector<std::unique_ptr<Sound>> sounds;
  std::size_t sound_bytes = 0;  // what the sounds hold, in the device's format
  // Which sound buffer last started each mixer channel: (sound index << 8) |
  // buffer, or -1. Lets a buffer tell whether its channel is still its own.
  std::array<int, kMixChannels> channel_owner{};
};

Mixer& mixer() {
  static Mixer m;
  return m;
}

// A 0 to 255 volume as a mixer volume, 0 to 128.
int mixer_volume(int volume) {
  return static_cast<int>(std::lround(MIX_MAX_VOLUME * shared::volume_amplitude(volume)));
}

// ---- Quiet sound probing ------------------------------------------------------

// Without a sound card, ALSA's library prints a page of errors on stderr
// while SDL looks for a device, and the game runs silent anyway. Its errors
// come to this handler instead (any thread may call it, so it only counts)
// and the kit says it once. ALSA is looked up at run time, so the game needs
// neither its headers nor the library itself.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler);
std::atomic<int> g_alsa_errors{0};

void count_alsa_error(const char*, int, const char*, int, const char*, ...) { ++g_alsa_errors; }

void quiet_alsa() {
  Mixer& m = mixer();
  if (m.alsa != nullptr) return;
  m.alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (m.alsa == nullptr) return;
  const auto set = reinterpret_cast<AlsaSetHandler>(dlsym(m.alsa, "snd_lib_error_set_handler"));
  if (set == nullptr || set(&count_alsa_error) != 0) {
    dlclose(m.alsa);
    m.alsa = nullptr;
  }
}

// The one line on the terminal about a machine without sound.
void say_silent(const char* what, const char* detail) {
  // The reason is SDL's, and may name a device from the environment.
  const std::string shown = terminal::excerpt(detail != nullptr ? detail : "");
  shared::log_line(std::string("sound: ") + what + " (" + shown + "), running silent");
  std::fprintf(stderr, "kazanami: %s (%s); the game runs silent\n", what, shown.c_str());
}

Sound* sound_of(int handle) {
  const long long i = shared::sound_index(handle, mixer().sounds.size());
  return i >= 0 ? mixer().sounds[static_cast<size_t>(i)].get() : nullptr;
}

int owner_tag(int handle, int buffer) { return ((handle - shared::kSoundBase) << 8) | buffer; }

// The channel buffer b of a sound is playing on, or -1.
int live_channel(int handle, Sound& s, int b) {
  const int ch = s.channel[static_cast<size_t>(b)];
  if (ch < 0 || ch >= kMixChannels) return -1;
  if (mixer().channel_owner[static_cast<size_t>(ch)] != owner_tag(handle, b)) return -1;
  return Mix_Playing(ch) ? ch : -1;
}

int add_sound(const char* path, int buffers) {
  Mixer& m = mixer();
  shared::Wave wave;
  if (!shared::decode_wav(path, &wave)) return -1;
  auto s = std::make_unique<Sound>();
  s->path = path;
  s->buffers = shared::BufferTurns(buffers);
  s->channel.fill(-1);
  m.sounds.reserve(m.sounds.size() + 1);
  if (m.open) {
    // The sounds together keep to one bound, checked before anything is
    // converted: the most they can hold is known whatever each file is.
    const std::size_t expected = shared::converted_bytes(wave, m.format, m.channels, m.rate);
    if (expected > shared::kMostSoundSetBytes - m.sound_bytes) {
      shared::log_line("sound: " + terminal::excerpt(path, 160) + " would pass the " +
                       std::to_string(shared::kMostSoundSetBytes >> 20) + " MB all sounds may take");
      return -1;
    }
    // Resample and convert once, here, so playing costs nothing.
    if (!shared::convert_wave(wave, m.format, m.channels, m.rate, &s->pcm) ||
        s->pcm.size() > shared::kMostSoundSetBytes - m.sound_bytes) {
      shared::log_line("sound: cannot convert " + terminal::excerpt(path, 160));
      return -1;
    }
    m.sound_bytes += s->pcm.size();
    // The chunk points into pcm, which lives as long as the sound.
    s->chunk = Mix_QuickLoad_RAW(s->pcm.data(), static_cast<Uint32>(s->pcm.size()));
  }
  m.sounds.push_back(std::move(s));
  const int handle = shared::kSoundBase + static_cast<int>(m.sounds.size()) - 1;
  shared::remember_sound(handle, path);
  return handle;
}

}  // namespace

void open() {
  Mixer& m = mixer();
  quiet_alsa();
  g_alsa_errors = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    say_silent("no sound driver", SDL_GetError());
    return;
  }
  // A small mixing buffer keeps a cue within about a frame of its call.
  for (const int samples : {512, 1024}) {
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, samples, nullptr, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) == 0) {
      m.open = true;
      break;
    }
  }
  if (!m.open) {
    say_silent("no sound device", Mix_GetError());
    if (g_alsa_errors > 0) {
      shared::log_line("sound: ALSA reported " + std::to_string(g_alsa_errors.load()) +
                       " errors while looking for a device");
    }
    return;
  }
  Mix_QuerySpec(&m.rate, &m.format, &m.channels);
  Mix_AllocateChannels(kMixChannels);
  m.channel_owner.fill(-1);
  shared::log_line("sound: " + std::to_string(m.rate) + " Hz, " + std::to_string(m.channels) + " channels");
}

void close() {
  Mixer& m = mixer();
  if (m.open) {
    Mix_HaltChannel(-1);
    for (auto& s : m.sounds) {
      if (s->chunk != nullptr) Mix_FreeChunk(s->chunk);
      s->chunk = nullptr;
    }
    Mix_CloseAudio();
    m.open = false;
  }
  m.sounds.clear();
  m.sound_bytes = 0;
}

void restore_alsa() {
  Mixer& m = mixer();
  if (m.alsa == nullptr) return;
  if (const auto set = reinterpret_cast<AlsaSetHandler>(dlsym(m.alsa, "snd_lib_error_set_handler"))) {
    set(nullptr);
  }
  dlclose(m.alsa);
  m.alsa = nullptr;
}

int load(const char* path, int buffers) {
  try {
    return add_sound(path, buffers);
  } catch (const std::bad_alloc&) {
    shared::log_line("sound: out of memory for " + terminal::excerpt(path ? path : "(null)", 160));
    return -1;
  }
}

int set_volume(int volume, int sound) {
  Sound* s = sound_of(sound);
  if (s == nullptr) return -1;
  s->volume = volume;
  for (int b = 0; b < s->buffers.count(); ++b) {
    const int ch = live_channel(sound, *s, b);
    if (ch >= 0) Mix_Volume(ch, mixer_volume(volume));
  }
  return 0;
}

int play(int sound, int type) {
  Sound* s = sound_of(sound);
  if (s == nullptr) return -1;
  if (!shared::sound_allowed(false, sound, type)) return 0;
  if (s->chunk == nullptr) return 0;
  const int b = s->buffers.take();
  const int old = live_channel(sound, *s, b);
  if (old >= 0) Mix_HaltChannel(old);
  const int ch = Mix_PlayChannel(old >= 0 ? old : -1, s->chunk, type == kPlayLoop ? -1 : 0);
  s->channel[static_cast<size_t>(b)] = ch;
  if (ch < 0 || ch >= kMixChannels) return -1;
  mixer().channel_owner[static_cast<size_t>(ch)] = owner_tag(sound, b);
  Mix_Volume(ch, mixer_volume(s->volume));
  return 0;
}

int stop(int sound) {
  Sound* s = sound_of(sound);
  if (s == nullptr) return -1;
  if (!shared::sound_allowed(true, sound, 0)) return 0;
  for (int b = 0; b < s->buffers.count(); ++b) {
    const int ch = live_channel(sound, *s, b);
    if (ch >= 0) Mix_HaltChannel(ch);
  }
  return 0;
}

}  // namespace kit::desktop_sound
