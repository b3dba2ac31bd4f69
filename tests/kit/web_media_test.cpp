// The page's forms of pictures and sounds: LZ4 blocks unpacked exactly and
// safely, whole or a piece at a time, sheet files checked whole before
// anything is allocated, the build's tool giving the very pixels the other
// kits decode, which file in the page's data stands for a sound, and FLAC
// headers held to the bounds of every kit.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kit/media_limits.h"
#include "kit/shared.h"
#include "kit/web/web_media.h"
#include "support/replay_run.h"

namespace kit::web_media {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pack(const Bytes& raw, bool high) {
  Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
  const auto* in = reinterpret_cast<const char*>(raw.data());
  auto* to = reinterpret_cast<char*>(out.data());
  const int n = high ? LZ4_compress_HC(in, to, static_cast<int>(raw.size()), static_cast<int>(out.size()), 12)
                     : LZ4_compress_default(in, to, static_cast<int>(raw.size()), static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Pixels as sheets have them: long runs of one index (offset 1), repeated
// rows and patterns whose matches overlap what they write, and noise.
Bytes sample(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  size_t i = 0;
  while (i < n) {
    const size_t run = 1 + random() % 700;
    const unsigned kind = random() % 4;
    const size_t period = 2 + random() % 37;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      if (kind == 0) b[i] = 0;
      else if (kind == 1) b[i] = static_cast<std::uint8_t>(i >= period ? b[i - period] : random());
      else if (kind == 2) b[i] = static_cast<std::uint8_t>(k % period);
      else b[i] = static_cast<std::uint8_t>(random());
    }
  }
  return b;
}

TEST(WebLz4Unpack, GivesBackExactlyWhatWasPacked) {
  for (const size_t n : {size_t{1}, size_t{13}, size_t{4096}, size_t{300000}}) {
    for (const bool high : {false, true}) {
      const Bytes raw = sample(n, static_cast<unsigned>(n));
      const Bytes packed = pack(raw, high);
      Bytes out(n, 0xAA);
      EXPECT_TRUE(lz4_check(packed.data(), packed.size(), n)) << n << " " << high;
      ASSERT_TRUE(lz4_unpack(packed.data(), packed.size(), out.data(), out.size())) << n << " " << high;
      EXPECT_EQ(out, raw) << n << " " << high;
      EXPECT_LE(packed.size(), lz4_bound(n));
    }
  }
}

TEST(WebLz4Unpack, RefusesDamagedBlocksWithoutWritingPastTheEnd) {
  const Bytes raw = sample(5000, 7);
  const Bytes packed = pack(raw, true);
  // Hand-made sequences: a token, literals, an offset, a length.
  const Bytes literals_only = {0x30, 'a', 'b', 'c'};
  struct Case {
    const char* what;
    Bytes block;
    size_t out_size;
  } cases[] = {
      {"one byte short of its output", packed, raw.size() + 1},
      {"one byte more than its output", packed, raw.size() - 1},
      {"cut short", Bytes(packed.begin(), packed.end() - 3), raw.size()},
      {"a byte after the end",
       [&] {
         Bytes b = packed;
         b.push_back(0);
         return b;
       }(),
       raw.size()},
      {"literals past the block's end", {0x50, 'a', 'b'}, 5},
      {"a match before the output's start", {0x10, 'a', 0x02, 0x00, 0x00}, 5},
      {"an offset of zero", {0x10, 'a', 0x00, 0x00, 0x00}, 5},
      {"an offset cut in half", {0x10, 'a', 0x01}, 5},
      {"a match past the output's end", {0x1F, 'a', 0x01, 0x00, 0xFF, 0x10}, 100},
      {"a length that never ends", {0xF0, 0xFF, 0xFF}, 1000},
      {"literals only, too many", literals_only, 2},
      {"empty, for some output", {}, 1},
  };
  for (const Case& c : cases) {
    // The output's own bytes are guarded: nothing may be written past them.
    Bytes out(c.out_size + 64, 0xEE);
    EXPECT_FALSE(lz4_check(c.block.data(), c.block.size(), c.out_size)) << c.what;
    EXPECT_FALSE(lz4_unpack(c.block.data(), c.block.size(), out.data(), c.out_size)) << c.what;
    for (size_t i = c.out_size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
  Bytes three(3);
  EXPECT_TRUE(lz4_check(literals_only.data(), literals_only.size(), 3));
  EXPECT_TRUE(lz4_unpack(literals_only.data(), literals_only.size(), three.data(), 3));
  EXPECT_EQ(std::string(three.begin(), three.end()), "abc");
  // Every cut of a good block fails cleanly (the sanitizer build checks
  // that no byte outside is read or written).
  Bytes out(raw.size());
  for (size_t cut = 0; cut < packed.size(); cut += 7) {
    EXPECT_FALSE(lz4_check(packed.data(), cut, out.size())) << cut;
    EXPECT_FALSE(lz4_unpack(packed.data(), cut, out.data(), out.size())) << cut;
  }
}

// Unpacked as far as asked each time, the block gives what it gives whole:
// every asked-for byte is there, and nothing past the output is written.
TEST(WebLz4Unpack, UnpacksAPieceAtATimeWhatItUnpacksWhole) {
  const Bytes raw = sample(300000, 11);
  for (const bool high : {false, true}) {
    const Bytes packed = pack(raw, high);
    for (const size_t step : {size_t{1}, size_t{777}, size_t{65536}, size_t{299999}}) {
      Bytes out(raw.size() + 64, 0xEE);
      Lz4Unpacker unpacker(packed.data(), packed.size(), out.data(), raw.size());
      for (size_t want = step; want < raw.size(); want += step) {
        ASSERT_TRUE(unpacker.unpack_to(want)) << step << " " << want;
        ASSERT_EQ(std::memcmp(out.data(), raw.data(), want), 0) << step << " " << want;
      }
      ASSERT_TRUE(unpacker.unpack_to(raw.size())) << step;
      EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin())) << step;
      for (size_t i = raw.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << step;
    }
  }
  // A block that ends before the part asked for is damaged, asked in pieces
  // or whole.
  const Bytes packed = pack(raw, true);
  Bytes out(raw.size());
  Lz4Unpacker cut(packed.data(), packed.size() / 2, out.data(), out.size());
  EXPECT_FALSE(cut.unpack_to(raw.size() - 1));
}

// A sheet file of w x h indices, the palette entry i being i * 0x01010101.
Bytes sheet_file(int w, int h, const Bytes& pixels) {
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x01010101u;
  const Bytes packed = pack(pixels, true);
  Bytes file = sheet_header(w, h, palette, packed.size());
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

void put_le32(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(WebSheetFile, IsReadWhenItIsExactlyTheSheetAsked) {
  const Bytes pixels = sample(40 * 30, 3);
  const Bytes file = sheet_file(40, 30, pixels);
  shared::DecodedImage image;
  std::string why;
  ASSERT_TRUE(read_sheet(file, 40, 30, &image, &why)) << why;
  EXPECT_EQ(image.pitch, 40);
  ASSERT_EQ(image.palette.size(), 256u);
  EXPECT_EQ(image.palette[200], 200u * 0x01010101u);
  // Row by row, as frames are cut: each row is there once asked for.
  for (int row = 1; row <= 30; row += 7) {
    image.make_ready(static_cast<size_t>(row) * 40);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + row * 40), Bytes(pixels.begin(), pixels.begin() + row * 40));
  }
  image.make_ready();
  EXPECT_EQ(Bytes(image.pixels, image.pixels + pixels.size()), pixels);

  const Bytes rgba = sample(6 * 5 * 4, 4);
  const Bytes packed = pack(rgba, false);
  Bytes rgba_file = sheet_header(6, 5, {}, packed.size());
  rgba_file.insert(rgba_file.end(), packed.begin(), packed.end());
  ASSERT_TRUE(read_sheet(rgba_file, 6, 5, &image, &why)) << why;
  image.make_ready();
  EXPECT_EQ(image.pitch, 24);
  EXPECT_TRUE(image.palette.empty());
  EXPECT_EQ(Bytes(image.pixels, image.pixels + rgba.size()), rgba);
}

TEST(WebSheetFile, IsRefusedOnItsHeaderBeforeAnythingIsAllocated) {
  const Bytes good = sheet_file(40, 30, sample(40 * 30, 5));
  const auto with = [&good](size_t at, std::uint32_t v) {
    Bytes b = good;
    put_le32(b, at, v);
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    int w, h;
  } cases[] = {
      {"another size than asked", good, 40, 31},
      {"a size no sheet may have, as asked", with(8, 20000), 20000, 30},
      {"a PNG", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 40, 0, 0, 0, 30},
       40, 30},
      {"the header cut short", Bytes(good.begin(), good.begin() + 20), 40, 30},
      {"the palette cut short", Bytes(good.begin(), good.begin() + 500), 40, 30},
      {"pixels of 2 bytes", with(16, 2), 40, 30},
      {"a packed length beyond the file", with(20, static_cast<std::uint32_t>(good.size())), 40, 30},
      {"a packed length short of the file", with(20, 10), 40, 30},
      {"more packed bytes than the pixels can take",
       [&] {
         Bytes b = good;
         const size_t extra = lz4_bound(40 * 30) + 1 - (good.size() - kSheetHeaderBytes - kPaletteBytes);
         b.insert(b.end(), extra, 0);
         put_le32(b, 20, static_cast<std::uint32_t>(lz4_bound(40 * 30) + 1));
         return b;
       }(),
       40, 30},
      {"the pixels cut short",
       [&] {
         Bytes b = good;
         b.pop_back();
         put_le32(b, 20, static_cast<std::uint32_t>(b.size() - kSheetHeaderBytes - kPaletteBytes));
         return b;
       }(),
       40, 30},
      // Damage far into the block is found before the sheet is taken, not
      // when its last frame is first drawn.
      {"a match before the output's start in the last rows",
       [&] {
         // 1,196 literals (15 + 4 x 255 + 161), then a 4-byte match that
         // reaches 32,767 bytes back.
         Bytes b = sheet_header(40, 30, std::vector<std::uint32_t>(256), 0);
         const Bytes token = {0xF0, 255, 255, 255, 255, 161};
         b.insert(b.end(), token.begin(), token.end());
         b.insert(b.end(), 40 * 30 - 4, 7);
         b.push_back(0xFF);
         b.push_back(0x7F);
         put_le32(b, 20, static_cast<std::uint32_t>(b.size() - kSheetHeaderBytes - kPaletteBytes));
         return b;
       }(),
       40, 30},
  };
  for (const Case& c : cases) {
    shared::DecodedImage image;
    std::string why;
    EXPECT_FALSE(read_sheet(c.file, c.w, c.h, &image, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_EQ(image.pixels, nullptr) << c.what;
    EXPECT_EQ(image.owner, nullptr) << c.what;
  }
  EXPECT_LE(good.size(), most_sheet_file_bytes(40, 30));
}

TEST(WebSheetFile, TakesTheNameOfItsPicture) {
  EXPECT_EQ(sheet_path_of("./gazo/マップ.png"), "./gazo/マップ.sheet");
  EXPECT_EQ(sheet_path_of("a.b/c"), "a.b/c.sheet");
  EXPECT_EQ(sheet_path_of("c.PNG"), "c.sheet");
}

// A sound the game names as a WAV is found in the page's data as the WAV
// itself, else the FLAC beside it, else that FLAC's head alone.
TEST(WebSoundFile, IsTheWavElseTheFlacElseTheFlacsHead) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::string path;
    bool head_only;
  } cases[] = {
      {"the WAV", {"a.wav", "a.flac", "a.flac.head"}, "a.wav", false},
      {"the FLAC", {"a.flac", "a.flac.head"}, "a.flac", false},
      {"the FLAC's head", {"a.flac.head"}, "a.flac.head", true},
      {"nothing: the WAV, to be refused", {}, "a.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kz::test::TempDir dir;
    for (const std::string& name : c.files) kz::test::write_file(dir / name, "x");
    const SoundFile found = packaged_sound((dir / "a.wav").c_str());
    EXPECT_EQ(found.path, dir / c.path);
    EXPECT_EQ(found.head_only, c.head_only);
  }
}

// The build's tool on every sheet of the game, and on pictures the kits
// refuse: what the page then reads is exactly what decode_png gives.
TEST(WebSheetTool, GivesThePixelsAndPaletteOfTheGamesDecoder) {
  kz::test::TempDir dir;
  std::vector<std::string> pictures;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KZ_SOURCE_DIR) + "/data/gazo")) {
    pictures.push_back(e.path().string());
  }
  ASSERT_EQ(pictures.size(), 6u);
  // An RGBA picture, which the page keeps as RGBA.
  std::vector<std::uint8_t> rgba(7 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
  kz::test::write_png(dir / "rgba.png", 7, 3, rgba);
  pictures.push_back(dir / "rgba.png");

  for (const std::string& png : pictures) {
    const std::string out = dir / "out.sheet";
    const auto run = kz::test::run_program({KZ_SHEET_TOOL, png, out}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << png << ": " << run.stderr_text;
    const std::string file = kz::test::read_file(out);
    const std::string head = kz::test::read_file(png).substr(16, 8);
    const int w = (static_cast<std::uint8_t>(head[2]) << 8) | static_cast<std::uint8_t>(head[3]);
    const int h = (static_cast<std::uint8_t>(head[6]) << 8) | static_cast<std::uint8_t>(head[7]);
    shared::DecodedImage expected;
    shared::DecodedImage got;
    std::string why;
    ASSERT_TRUE(shared::decode_png(png.c_str(), w, h, &expected)) << png;
    ASSERT_TRUE(read_sheet(Bytes(file.begin(), file.end()), w, h, &got, &why)) << png << ": " << why;
    got.make_ready();
    EXPECT_EQ(got.palette, expected.palette) << png;
    const int row = expected.palette.empty() ? w * 4 : w;
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(std::memcmp(got.pixels + y * got.pitch, expected.pixels + y * expected.pitch, static_cast<size_t>(row)),
                0)
          << png << " row " << y;
    }
  }

  kz::test::write_file(dir / "text.png", "not a picture");
  const auto refused = kz::test::run_program({KZ_SHEET_TOOL, dir / "text.png", dir / "text.sheet"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.stderr_text.find("text.png"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "text.sheet"));
}

// The stream information block of a FLAC file: `rate` Hz, `channels`,
// 16 bits, `frames` frames.
Bytes flac_head(std::uint32_t rate, int channels, std::uint64_t frames) {
  Bytes b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  Bytes info(34, 0);
  info[10] = static_cast<std::uint8_t>(rate >> 12);
  info[11] = static_cast<std::uint8_t>(rate >> 4);
  info[12] = static_cast<std::uint8_t>(((rate & 15) << 4) | ((channels - 1) << 1) | 0);
  info[13] = static_cast<std::uint8_t>((15 << 4) | ((frames >> 32) & 15));
  for (int i = 0; i < 4; ++i) info[14 + static_cast<size_t>(i)] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
  b.insert(b.end(), info.begin(), info.end());
  return b;
}

TEST(WebFlacHeader, IsHeldToTheBoundsOfEveryKit) {
  struct Case {
    const char* what;
    Bytes head;
    size_t file_size;
    bool ok;
  } cases[] = {
      {"the title music", flac_head(44100, 1, 1411200), 800000, true},
      {"stereo at 48 kHz", flac_head(48000, 2, 48000), 100000, true},
      {"eight channels", flac_head(44100, 8, 1000), 100000, true},
      {"a larger file than a sound may come in", flac_head(44100, 1, 1000), shared::kMostWavFileBytes + 1, false},
      {"not FLAC",
       [] {
         Bytes b = flac_head(44100, 1, 1000);
         b[0] = 'F';
         return b;
       }(),
       1000, false},
      {"another block first",
       [] {
         Bytes b = flac_head(44100, 1, 1000);
         b[4] = 0x84;
         return b;
       }(),
       1000, false},
      {"a short stream information",
       [] {
         Bytes b = flac_head(44100, 1, 1000);
         b[7] = 33;
         return b;
       }(),
       1000, false},
      {"cut short",
       [] {
         Bytes b = flac_head(44100, 1, 1000);
         b.resize(30);
         return b;
       }(),
       30, false},
      {"a rate of 0", flac_head(0, 1, 1000), 1000, false},
      {"a rate above 384 kHz", flac_head(384001, 1, 1000), 1000, false},
      {"no length", flac_head(44100, 1, 0), 1000, false},
      // 32 MB as 32-bit samples at 44.1 kHz is 8,388,608 sample frames.
      {"just within the bound", flac_head(44100, 1, 8388607), 1000, true},
      {"just past the bound", flac_head(44100, 1, 8388608), 1000, false},
      {"past the bound once resampled", flac_head(22050, 1, 4194304), 1000, false},
      {"the longest length there is", flac_head(44100, 2, (1ull << 36) - 1), 1000, false},
  };
  for (const Case& c : cases) {
    SoundHeader header;
    std::string why;
    EXPECT_EQ(check_flac(c.head.data(), c.head.size(), c.file_size, &header, &why), c.ok) << c.what << ": " << why;
    if (c.ok) {
      EXPECT_GT(header.frames, 0u) << c.what;
    }
  }
}

}  // namespace
}  // namespace kit::web_media
