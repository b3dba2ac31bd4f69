// Decoding with SDL: PNG sheets through SDL_image (the decode_png of the
// desktop and headless kits) and WAV sounds, and converting sound to a
// device's format. Only the kits built on SDL include this header.
#pragma once

#include <cstddef>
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

// About how many bytes `in` takes once converted as below (a frame more at
// most); 0 when it cannot be converted or would pass kMostSoundBytes.
std::size_t converted_bytes(const Wave& in, std::uint16_t format, int channels, int rate);

// Converts decoded sound to the sample format, channel count and rate of a
// sound device (an SDL audio format value), resampling as needed. False when
// the two cannot be converted; *out is then unspecified. *out holds exactly
// the converted samples: the conversion's working buffer, several times
// larger, is gone when this returns.
bool convert_wave(const Wave& in, std::uint16_t format, int channels, int rate, std::vector<std::uint8_t>* out);

}  // namespace kit::shared
