// Sounds through the kit: decoding a WAV file and converting it to the
// format, channel count and rate of a sound device.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kit/media_limits.h"
#include "kit/sdl_media.h"
#include "kit/shared.h"
#include "kit_in_temp_dir.h"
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
  const struct { int rate, channels, frames; } cases[] = {{44100, 1, 441}, {22050, 2, 100}, {8000, 1, 1}};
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
  kz::test::write_file(dir / "bad.wav", std::string("RIFF\x04\x00\x00\x00WAVE", 12));
  EXPECT_FALSE(shared::decode_wav((dir / "bad.wav").c_str(), &w));
  EXPECT_FALSE(shared::decode_wav((dir / "absent.wav").c_str(), &w));
  EXPECT_FALSE(shared::decode_wav(nullptr, &w));
}

TEST(Wave, ConvertsToTheDeviceFormat) {
  struct Case {
    int rate, channels;    // of the sound
    std::uint16_t format;  // of the device
    int device_channels, device_rate;
    int bytes_per_frame;  // of the device format
  } cases[] = {
      {22050, 1, AUDIO_S16SYS, 2, 44100, 4}, {44100, 2, AUDIO_S16SYS, 2, 48000, 4},
      {48000, 2, AUDIO_F32SYS, 2, 44100, 8}, {11025, 1, AUDIO_U8, 1, 11025, 1},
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

std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int b = 0; b < bytes; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
  return out;
}

// A WAV file whose format chunk says what the case says; its data chunk
// declares `declared` bytes and holds `present` of them.
struct Header {
  std::uint16_t tag = 1;
  int channels = 1;
  std::uint32_t rate = 44100;
  int bits = 16;
  std::uint32_t declared = 400;
  std::uint32_t present = 400;
};

std::string wav(const Header& h) {
  const std::uint32_t block = static_cast<std::uint32_t>(h.channels * h.bits / 8);
  const std::uint64_t riff = std::min<std::uint64_t>(36ull + h.declared, 0xFFFFFFFFull);
  return "RIFF" + le(static_cast<std::uint32_t>(riff), 4) + "WAVEfmt " + le(16, 4) + le(h.tag, 2) +
         le(static_cast<std::uint32_t>(h.channels), 2) + le(h.rate, 4) + le(h.rate * block, 4) + le(block, 2) +
         le(static_cast<std::uint32_t>(h.bits), 2) + "data" + le(h.declared, 4) + std::string(h.present, '\x10');
}

Header with(void (*change)(Header&)) {
  Header h;
  change(h);
  return h;
}

// What a sound file may ask for is checked before anything is decoded or
// reserved for it: rates and channel counts no real audio uses, format
// chunks cut short, and samples that would decode to more than any of the
// game's sounds needs are refused, each as a failed load with one log line.
// A data chunk cut short still plays what it holds.
using WaveLimits = KitInTempDir;

TEST_F(WaveLimits, HeadersAreCheckedBeforeDecoding) {
  const std::string intact = wav(Header{});
  // The title music's damage: byte 25 of the header zeroed, 44100 Hz read
  // as 68 Hz.
  std::string title_damage = intact;
  title_damage[25] = 0;
  std::string fmt_cut = intact.substr(0, 30);
  std::string data_first = "RIFF" + le(100, 4) + "WAVE" + "data" + le(4, 4) + "abcd" + intact.substr(12, 24);
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
    size_t decoded;  // bytes, when it loads
  } cases[] = {
      {"intact", intact, true, 400},
      {"68 Hz", title_damage, false, 0},
      {"0 Hz", wav(with([](Header& h) { h.rate = 0; })), false, 0},
      {"1 MHz", wav(with([](Header& h) { h.rate = 1000000; })), false, 0},
      {"lowest rate", wav(with([](Header& h) { h.rate = 4000; })), true, 400},
      {"highest rate", wav(with([](Header& h) { h.rate = 384000; })), true, 400},
      {"9 channels", wav(with([](Header& h) {
         h.channels = 9;
         h.declared = h.present = 18 * 10;
       })),
       false, 0},
      {"8 channels", wav(with([](Header& h) {
         h.channels = 8;
         h.declared = h.present = 16 * 10;
       })),
       true, 160},
      {"4 GB declared in a short file", wav(with([](Header& h) { h.declared = 0xFFFFFFF0u; })), true, 400},
      {"data cut short", wav(with([](Header& h) { h.declared = 4000; })), true, 400},
      {"format chunk cut short", fmt_cut, false, 0},
      {"samples before their format", data_first, false, 0},
      {"not a WAVE file", "RIFF" + le(4, 4) + "AVI ", false, 0},
      // IMA ADPCM decodes four bits to sixteen: 9 MB of it is 36 MB.
      {"ADPCM beyond the bound", wav(with([](Header& h) {
         h.tag = 0x11;
         h.bits = 4;
         h.declared = h.present = 9u << 20;
       })),
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    std::string why;
    EXPECT_EQ(shared::check_wav(&bytes, &why), c.loads) << why;
    // The same through the kit's own loader.
    const std::string path = std::string("case.wav");
    kz::test::write_file(path, c.bytes);
    const std::string log_before = log_text();
    shared::Wave w;
    ASSERT_EQ(shared::decode_wav(path.c_str(), &w), c.loads) << log_text();
    if (c.loads) {
      EXPECT_EQ(w.data.size(), c.decoded);
      EXPECT_EQ(log_text(), log_before);
    } else {
      EXPECT_TRUE(w.data.empty());
      const std::string added = log_text().substr(log_before.size());
      EXPECT_EQ(added.rfind("sound file case.wav could not be loaded: ", 0), 0u) << added;
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
  }
}

// A file larger than any sound may be is refused by its size, unread; what
// is not a regular file (a device without end, a FIFO without a writer, a
// folder) is refused at once, as a missing file is.
TEST_F(WaveLimits, FilesLargerThanASoundOrNotFilesAreNotRead) {
  {
    std::ofstream big("big.wav", std::ios::binary);
    big << wav(Header{});
    big.seekp(static_cast<std::streamoff>(shared::kMostWavFileBytes));
    big << 'x';
  }
  ASSERT_EQ(mkfifo("fifo.wav", 0600), 0);
  const struct {
    const char* path;
    const char* logged;
  } cases[] = {
      {"big.wav", "larger than"},
      {"/dev/zero", "not a regular file"},
      {"fifo.wav", "not a regular file"},
      {".", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const kz::test::ChildResult r = kz::test::run_in_child(
        [&c] {
          shared::Wave w;
          return shared::decode_wav(c.path, &w) ? 1 : 0;
        },
        {.seconds = 20});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(r.peak_rss_kb, 128 * 1024);
    EXPECT_NE(log_text().find(std::string("sound file ") + c.path + " could not be loaded: " + c.logged),
              std::string::npos)
        << log_text();
  }
}

// Converting to the device's rate multiplies a sound's size by the ratio of
// the rates. What the result would be is known before anything is reserved
// for it: a conversion past the bound is refused with next to no memory.
TEST(Wave, ConversionsPastTheBoundAreRefusedBeforeReserving) {
  struct Case {
    const char* what;
    int rate;
    std::uint16_t format;
    int channels;
    size_t bytes;
    bool converts;
  } cases[] = {
      // 12 minutes of 8-bit sound at 4 kHz become 254 MB at 44.1 kHz in
      // 16-bit stereo (SDL's working buffer would be 288 MB).
      {"4 kHz 8-bit, 3 MB", 4000, AUDIO_U8, 1, 3u << 20, false},
      {"68 Hz", 68, AUDIO_S16LSB, 1, 1u << 20, false},
      {"decoded beyond the bound", 44100, AUDIO_S16LSB, 1, shared::kMostSoundBytes + 2, false},
      // The title music, as the game has it.
      {"32 s at 44.1 kHz", 44100, AUDIO_S16LSB, 1, 2822400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kz::test::ChildResult r = kz::test::run_in_child([&c] {
      shared::Wave in;
      in.frequency = c.rate;
      in.format = c.format;
      in.channels = c.channels;
      in.data.assign(c.bytes, 0x40);
      std::vector<std::uint8_t> out;
      return shared::convert_wave(in, AUDIO_S16SYS, 2, 48000, &out) ? 0 : 1;
    });
    EXPECT_EQ(r.exit_code, c.converts ? 0 : 1);
    // The input itself, the program and its libraries; a refused conversion
    // reserves nothing more.
    if (!c.converts) {
      EXPECT_LT(r.peak_rss_kb * 1024L, static_cast<long>(c.bytes) + (48L << 20)) << r.peak_rss_kb;
    }
  }
}

}  // namespace
}  // namespace kit
