// Sounds through the kit: decoding a WAV file and converting it to the
// format, channel count and rate of a sound device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/sdl_media.h"
#include "kit/shared.h"
#include "support/replay_run.h"

namespace kit {
namespace {

using kz::test::TempDir;

// A 16-bit wave of `frames` frames whose samples count up, so that a
// conversion that drops or repeats data shows in the bytes.
shared::Wave ramp(int rate, int channels, int frames) {
  shared::Wave w;
  w.frequency = rate;
  w.format = AUDIO_S16LSB;
  w.channels = channels;
  for (int i = 0; i < frames * channels; ++i) {
    const auto v = static_cast<std::int16_t>(i * 37 - 4000);
    w.data.push_back(static_cast<std::uint8_t>(v & 0xFF));
    w.data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return w;
}

TEST(Wave, DecodesPcmFiles) {
  TempDir dir;
  const struct {
    int rate, channels, frames;
  } cases[] = {{44100, 1, 441}, {22050, 2, 100}, {8000, 1, 1}};
  for (const auto& [rate, channels, frames] : cases) {
    kz::test::write_wav(dir / "s.wav", rate, channels, frames);
    shared::Wave w;
    ASSERT_TRUE(shared::decode_wav((dir / "s.wav").c_str(), &w)) << rate;
    EXPECT_EQ(w.frequency, rate);
    EXPECT_EQ(w.channels, channels);
    EXPECT_EQ(w.format, AUDIO_S16LSB);
    EXPECT_EQ(w.data.size(), static_cast<size_t>(frames * channels * 2));
  }
  shared::Wave w;
  kz::test::write_file(dir / "bad.wav", "RIFF\x04\x00\x00\x00WAVE");
  EXPECT_FALSE(shared::decode_wav((dir / "bad.wav").c_str(), &w));
  EXPECT_FALSE(shared::decode_wav((dir / "absent.wav").c_str(), &w));
  EXPECT_FALSE(shared::decode_wav(nullptr, &w));
}

TEST(Wave, ConvertsToTheDeviceFormat) {
  struct Case {
    int rate, channels;              // of the sound
    std::uint16_t format;            // of the device
    int device_channels, device_rate;
    int bytes_per_frame;             // of the device format
  } cases[] = {
      {22050, 1, AUDIO_S16SYS, 2, 44100, 4},
      {44100, 2, AUDIO_S16SYS, 2, 48000, 4},
      {48000, 2, AUDIO_F32SYS, 2, 44100, 8},
      {11025, 1, AUDIO_U8, 1, 11025, 1},
      {44100, 6, AUDIO_S16SYS, 2, 44100, 4},
  };
  constexpr int kFrames = 2000;
  for (const Case& c : cases) {
    const shared::Wave in = ramp(c.rate, c.channels, kFrames);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(shared::convert_wave(in, c.format, c.device_channels, c.device_rate, &out)) << c.rate;
    // The same length of sound at the device's rate, give or take the
    // resampler's edges.
    const double frames = static_cast<double>(out.size()) / c.bytes_per_frame;
    const double want = kFrames * static_cast<double>(c.device_rate) / c.rate;
    EXPECT_NEAR(frames, want, want * 0.01 + 4) << c.rate << " Hz, " << c.channels << " channels";
    EXPECT_EQ(out.size() % static_cast<size_t>(c.bytes_per_frame), 0u) << c.rate;
  }
}

TEST(Wave, SoundAlreadyInTheDeviceFormatIsKeptAsItIs) {
  const shared::Wave in = ramp(44100, 2, 500);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(shared::convert_wave(in, AUDIO_S16LSB, 2, 44100, &out));
  EXPECT_EQ(out, in.data);
}

TEST(Wave, ImpossibleConversionsFail) {
  const shared::Wave good = ramp(44100, 1, 10);
  shared::Wave no_rate = good;
  no_rate.frequency = 0;
  shared::Wave no_channels = good;
  no_channels.channels = 0;
  shared::Wave no_format = good;
  no_format.format = 0;
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(shared::convert_wave(no_rate, AUDIO_S16SYS, 2, 44100, &out));
  EXPECT_FALSE(shared::convert_wave(no_channels, AUDIO_S16SYS, 2, 44100, &out));
  EXPECT_FALSE(shared::convert_wave(no_format, AUDIO_S16SYS, 2, 44100, &out));
  EXPECT_FALSE(shared::convert_wave(good, AUDIO_S16SYS, 0, 44100, &out));
  EXPECT_FALSE(shared::convert_wave(good, AUDIO_S16SYS, 2, 0, &out));
}

}  // namespace
}  // namespace kit
