// Sound latency of the desktop kit: the time from a cue's call
// (kit::play_sound) until its first samples leave the mixer.
//
// SDL_mixer fills one device buffer per callback on SDL's audio thread and
// calls the post-mix hook at the end of each; the buffer is handed to the
// device right after. So the hook's time stamp of the first buffer that
// holds the cue (the only sound playing) is the moment its first samples
// leave the mixer. The cue is a short tone that is loud from its first
// sample, written to a temporary file and loaded through kit::load_sound like
// the game's own. A real device then plays what it already holds before
// these samples (SDL keeps about one more buffer queued); that part is not
// measured here, only estimated from the buffer size.
//
// Runs once with the default audio driver (when a device opens) and once on
// SDL's dummy driver, which consumes buffers on a timer as a device would.
// Usage: bench_sound [CUES]   (default 300)
// Prints figures; asserts nothing.
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "latency_common.h"

namespace {

struct Buffer {
  double time = 0;
  bool sound = false;
  int bytes = 0;
};

constexpr int kMaxBuffers = 1 << 16;
Buffer g_buffers[kMaxBuffers];
std::atomic<int> g_buffer_count{0};

void SDLCALL post_mix(void*, Uint8* stream, int len) {
  const int i = g_buffer_count.load(std::memory_order_relaxed);
  if (i >= kMaxBuffers) return;
  Buffer& b = g_buffers[i];
  b.time = bench::now_ms();
  b.bytes = len;
  b.sound = std::any_of(stream, stream + len, [](Uint8 v) { return v != 0; });
  g_buffer_count.store(i + 1, std::memory_order_release);
}

void put_le(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 30 ms of a square wave at 441 Hz, 16-bit mono at 44.1 kHz: every sample
// is far from zero, so the first mixed buffer that holds the cue shows it.
bool write_cue(const std::string& path) {
  constexpr int kRate = 44100, kSamples = kRate * 30 / 1000;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put_le(out, 36 + kSamples * 2, 4);
  out.write("WAVEfmt ", 8);
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, kRate, 4);
  put_le(out, kRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out.write("data", 4);
  put_le(out, kSamples * 2, 4);
  for (int i = 0; i < kSamples; ++i) {
    const std::int16_t v = (i / 50) % 2 == 0 ? 12000 : -12000;
    put_le(out, static_cast<std::uint16_t>(v), 2);
  }
  return static_cast<bool>(out);
}

void measure(const char* driver_label, const std::string& cue_path, int cues) {
  if (kit::init() != 0) return;
  int rate = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&rate, &format, &channels) == 0) {
    std::printf("-- %s: no sound device opened (%s)\n", driver_label,
                SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "no driver");
    kit::end();
    return;
  }
  const int sound = kit::load_sound(cue_path.c_str(), 3, -1);
  if (sound == -1) {
    std::fprintf(stderr, "bench_sound: cannot load the cue\n");
    kit::end();
    return;
  }
  g_buffer_count = 0;
  Mix_SetPostMix(post_mix, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> gap(60.0, 160.0);
  std::vector<double> calls;
  for (int i = 0; i < cues; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(gap(rng) * 1000)));
    calls.push_back(bench::now_ms());
    kit::play_sound(sound, kit::kPlayBack, 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Mix_SetPostMix(nullptr, nullptr);
  const int count = std::min(g_buffer_count.load(std::memory_order_acquire), kMaxBuffers);
  const int frame_bytes = SDL_AUDIO_BITSIZE(format) / 8 * channels;
  const int buffer_bytes = count > 0 ? g_buffers[0].bytes : 0;
  const double buffer_ms = frame_bytes > 0 ? 1000.0 * buffer_bytes / frame_bytes / rate : 0;

  std::vector<double> latency, period;
  int missed = 0;
  int b = 0;
  for (const double call : calls) {
    while (b < count && g_buffers[b].time < call) ++b;
    int first = b;
    while (first < count && !g_buffers[first].sound) ++first;
    if (first >= count || g_buffers[first].time - call > 500) {
      ++missed;
      continue;
    }
    latency.push_back(g_buffers[first].time - call);
  }
  for (int i = 1; i < count; ++i) period.push_back(g_buffers[i].time - g_buffers[i - 1].time);
  std::printf("-- %s: driver %s, %d Hz, %d channels, buffer %d frames (%.1f ms)\n", driver_label,
              SDL_GetCurrentAudioDriver(), rate, channels, frame_bytes > 0 ? buffer_bytes / frame_bytes : 0, buffer_ms);
  bench::print_stats("mixer callback period", bench::stats_of(period));
  bench::print_stats("cue call to leaving the mixer", bench::stats_of(latency));
  if (missed > 0) std::printf("cues not found in the mix: %d\n", missed);
  std::printf("a device plays them about one buffer later still: +%.1f ms\n", buffer_ms);
  kit::end();
}

}  // namespace

int main(int argc, char** argv) {
  const int cues = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  char dir_template[] = "/tmp/kazanami-sound-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr || chdir(dir) != 0) return 1;
  // A data folder of its own, so the kit stays here and writes Log.txt here.
  const char* folders[] = {"gazo", "oto", "csv"};
  for (const char* f : folders) mkdir(f, 0700);
  const std::string cue = std::string(dir) + "/cue.wav";
  if (!write_cue(cue)) return 1;
  // The window is not needed; without a display, use SDL's dummy video.
  if (std::getenv("DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "dummy", 1);
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  if (chosen == nullptr || std::strcmp(chosen, "dummy") != 0) {
    measure("default sound device", cue, cues);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  measure("SDL's dummy audio driver", cue, cues);
  std::remove(cue.c_str());
  std::remove((std::string(dir) + "/Log.txt").c_str());
  for (const char* f : folders) rmdir(f);
  rmdir(dir);
  return 0;
}
