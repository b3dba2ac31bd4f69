// Sounds: any bytes as a WAV file, decoded and converted for a sound device.
//
// The input is the file. A sound that decodes is converted to each of a few
// device formats the mixer may open with (the usual 16-bit stereo, float at
// another rate, 8-bit mono at a third), which exercises the resampler and
// every sample-format converter with whatever rate, layout and length the file
// claims. Nothing is skipped: a chunk may declare any length, a header any
// rate, and what the loader reserves must stay within the bounds of a sound
// (fuzz/run.sh runs this target with a limit on any one allocation).
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/sdl_media.h"
#include "kit/shared.h"
#include "scratch.h"

namespace {

struct Device {
  std::uint16_t format;
  int channels;
  int rate;
};

constexpr Device kDevices[] = {
    {AUDIO_S16SYS, 2, 44100},
    {AUDIO_F32SYS, 2, 48000},
    {AUDIO_U8, 1, 22050},
};

// SDL decodes outside the instrumented code, so libFuzzer cannot tell a file
// of a new sample layout from one it has seen. Branching on the layout gives
// each its own coverage, so that one input of each is kept and mutated.
void note_layout(const kit::shared::Wave& wave) {
  static volatile int layouts;
  switch (wave.format) {
    case AUDIO_U8:
      layouts = layouts + 1;
      break;
    case AUDIO_S8:
      layouts = layouts + 2;
      break;
    case AUDIO_S16LSB:
      layouts = layouts + 3;
      break;
    case AUDIO_S16MSB:
      layouts = layouts + 4;
      break;
    case AUDIO_S32LSB:
      layouts = layouts + 5;
      break;
    case AUDIO_F32LSB:
      layouts = layouts + 6;
      break;
    default:
      layouts = layouts + 7;
      break;
  }
  switch (wave.channels) {
    case 1:
      layouts = layouts + 1;
      break;
    case 2:
      layouts = layouts + 2;
      break;
    default:
      layouts = layouts + 3;
      break;
  }
}

void fail(const char* what) {
  std::fprintf(stderr, "wav fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch_path("sound.wav");
  fuzz::write_bytes(path, data, size);

  kit::shared::Wave wave;
  if (!kit::shared::decode_wav(path.c_str(), &wave)) return 0;
  if (wave.frequency <= 0 || wave.channels <= 0) fail("decoded a sound without rate or channels");
  note_layout(wave);

  std::vector<std::uint8_t> pcm;
  for (const Device& d : kDevices) {
    kit::shared::convert_wave(wave, d.format, d.channels, d.rate, &pcm);
  }
  return 0;
}
