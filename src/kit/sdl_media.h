// Decoding with SDL: PNG sheets through SDL_image (the decode_png of the
// desktop and headless kits) and WAV sounds, and converting sound to a
// device's format. Only the kits built on SDL include this header.
#pragma once

#include <cstdint>
#include <vector>

namespace kit::shared {

// Decoded sound: 16-bit or other PCM as SDL describes it.
struct Wave {
  int frequency = 0;
  std::uint16_t format = 0;  // an SDL audio format value
  int channels = 0;
  std::vector<std::uint8_t> data;
};

// Decodes a whole WAV file (any PCM layout SDL reads). False on failure,
// with the reason in "Log.txt".
bool decode_wav(const char* path, Wave* out);

// Converts decoded sound to the sample format, channel count and rate of a
// sound device (an SDL audio format value), resampling as needed. False when
// the two cannot be converted; *out is then unspecified.
bool convert_wave(const Wave& in, std::uint16_t format, int channels, int rate,
                  std::vector<std::uint8_t>* out);

}  // namespace kit::shared
