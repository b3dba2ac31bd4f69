// Damaged PNG sheets are refused, with the log line, and promptly: a chunk
// whose length runs past the end of the file once made the loader read the
// same stale chunk header for ever.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "kit/kit.h"
#include "kit/media_limits.h"
#include "kit/png_stream.h"
#include "kit/shared.h"
#include "kit_in_temp_dir.h"
#include "support/replay_run.h"

namespace kit {
namespace {

using kz::test::TempDir;

// A 4 x 2 indexed PNG of two colours, index 0 transparent: signature, then
// IHDR at 8, PLTE at 33, tRNS at 51, IDAT at 64 and IEND at 88.
const std::uint8_t kTiny[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x45,
                              0x66, 0xef, 0x20, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0x00, 0x00, 0x00, 0xc8,
                              0x28, 0x28, 0x52, 0x33, 0x78, 0x67, 0x00, 0x00, 0x00, 0x01, 0x74, 0x52, 0x4e, 0x53, 0x00,
                              0x40, 0xe6, 0xd8, 0x66, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63,
                              0x48, 0x60, 0x98, 0x00, 0x00, 0x01, 0xb4, 0x00, 0xf1, 0x58, 0xf0, 0x07, 0x39, 0x00, 0x00,
                              0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::string kTinyPng(reinterpret_cast<const char*>(kTiny), sizeof kTiny);

std::string with_byte(std::string bytes, size_t at, std::uint8_t value) {
  bytes[at] = static_cast<char>(value);
  return bytes;
}

// A chunk of type `type` holding `data`, with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
  const auto be = [](std::uint32_t v) {
    std::string out;
    for (int b = 3; b >= 0; --b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    return out;
  };
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be(static_cast<std::uint32_t>(data.size())) + body + be(static_cast<std::uint32_t>(crc));
}

using DamagedSheet = KitInTempDir;

TEST_F(DamagedSheet, IsRefusedWithoutHanging) {
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"intact", kTinyPng, true},
      // The fuzzer's find: tRNS claims 4 MB in a 100-byte file.
      {"tRNS length past the end", with_byte(kTinyPng, 52, 0x40), false},
      {"IDAT length past the end", with_byte(kTinyPng, 66, 0x01), false},
      {"cut inside IDAT", kTinyPng.substr(0, 70), false},
      {"cut before IEND", kTinyPng.substr(0, 88), false},
      {"cut inside IEND", kTinyPng.substr(0, 96), false},
      {"IEND replaced by other bytes", kTinyPng.substr(0, 88) + "junk and more", false},
      // Nothing may follow the end: no image data, no second end, no byte.
      {"image data after IEND", kTinyPng + kTinyPng.substr(64, 24), false},
      {"a second IEND", kTinyPng + kTinyPng.substr(88), false},
      {"one byte after IEND", kTinyPng + std::string(1, '\0'), false},
      {"an IEND with data", kTinyPng.substr(0, 88) + png_chunk("IEND", "x"), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "sheet" + std::to_string(n++) + ".png";
    kz::test::write_file(path, c.bytes);
    int handles[2] = {0, 0};
    auto load = std::async(std::launch::async, [&] { return load_sheet(path.c_str(), 2, 2, 1, 2, 2, handles); });
    if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // The loading thread cannot be stopped; report and end the program.
      std::fprintf(stderr, "loading the sheet '%s' hangs\n", c.what);
      std::abort();
    }
    EXPECT_EQ(load.get(), c.loads ? 0 : -1) << c.what;
    if (c.loads) {
      EXPECT_NE(handles[0], 0) << c.what;
      EXPECT_NE(handles[1], handles[0]) << c.what;
    } else {
      EXPECT_EQ(handles[0], 0) << c.what;
      EXPECT_NE(log_text().find("画像ファイル " + path + " のロードに失敗しました"), std::string::npos) << c.what;
    }
  }
}

// A sheet's size is read from its header before it is decoded: a file that
// declares any other size than the grid's is refused unread, however large
// it claims to be, and so is a file larger than the grid's sheet could be
// stored in. Each refusal costs next to no memory: the loads run in a child
// process whose peak is compared with that of loading the real thing.
TEST_F(DamagedSheet, OnlyTheGridsOwnSizeIsDecoded) {
  const std::string right = kz::test::zero_rows_png(4, 2);
  struct Case {
    const char* what;
    std::string bytes;
    int cols, rows, cell_w, cell_h;
    bool loads;
  } cases[] = {
      {"the grid's size", right, 2, 1, 2, 2, true},
      {"one column more", kz::test::zero_rows_png(5, 2), 2, 1, 2, 2, false},
      {"one row fewer", kz::test::zero_rows_png(4, 1), 2, 1, 2, 2, false},
      // 3.5 MB of zero rows that decode to 3.6 GB.
      {"30000 x 30000", kz::test::zero_rows_png(30000, 30000), 2, 1, 2, 2, false},
      {"followed by more than a sheet this size can hold", right + std::string(1100 * 1024, 'x'), 2, 1, 2, 2, false},
      // Grids beyond any sheet are refused before the file is opened.
      {"a side beyond 16384", right, 16385, 1, 1, 2, false},
      {"more than 16 million pixels", right, 5, 5, 1000, 1000, false},
  };
  long intact_peak_kb = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kz::test::write_file("sheet.png", c.bytes);
    const kz::test::ChildResult r = kz::test::run_in_child([&c] {
      int handles[2] = {0, 0};
      return load_sheet("sheet.png", 2, c.cols, c.rows, c.cell_w, c.cell_h, handles) == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.exit_code, c.loads ? 0 : 1);
    if (c.loads) {
      intact_peak_kb = r.peak_rss_kb;
    } else {
      EXPECT_LT(r.peak_rss_kb, intact_peak_kb + 16 * 1024) << "intact: " << intact_peak_kb << " KB";
    }
  }
  // Each refusal wrote its line.
  const std::string log = log_text();
  size_t lines = 0;
  for (size_t at = log.find("画像ファイル sheet.png のロードに失敗しました"); at != std::string::npos;
       at = log.find("画像ファイル sheet.png のロードに失敗しました", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, std::size(cases) - 1);
}

// What a decoder makes of a sheet: its rows of pixels and its palette.
std::string decoded(const char* path, int w, int h) {
  shared::DecodedImage image;
  if (!shared::decode_png(path, w, h, &image)) return "refused";
  std::string out;
  const int bytes = image.palette.empty() ? 4 * w : w;
  for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(image.pixels) + y * image.pitch, bytes);
  for (const std::uint32_t c : image.palette) out.append(reinterpret_cast<const char*>(&c), 4);
  return out;
}

// Chunks that make no pixel (text, compressed text, a colour profile, chunks
// no decoder knows) are dropped unread, whatever they would unpack to: 300
// compressed text chunks of 7.9 MB each, in a file of 2.3 MB, once took 42 s
// and 2.3 GB. The sheet loads in the time and memory of the plain one, with
// the same pixels and palette. A critical chunk that no decoder knows
// refuses the file.
TEST_F(DamagedSheet, ChunksThatMakeNoPixelAreNotUnpacked) {
  // Text, not zeros: a decoder keeps the text of each such chunk.
  std::string unpacked(7900000, 'a');
  std::string packed(compressBound(static_cast<uLong>(unpacked.size())), '\0');
  uLongf packed_size = static_cast<uLongf>(packed.size());
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                      reinterpret_cast<const Bytef*>(unpacked.data()), static_cast<uLong>(unpacked.size()), 9),
            Z_OK);
  packed.resize(packed_size);
  const std::string ztxt = png_chunk("zTXt", std::string("Comment\0\0", 9) + packed);
  const std::string others = png_chunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + packed) +
                             png_chunk("iCCP", std::string("profile\0\0", 9) + packed) +
                             png_chunk("tEXt", std::string("Title\0", 6) + std::string(1000, 't')) +
                             png_chunk("ruSt", std::string(1000, 'u'));
  std::string many;
  for (int i = 0; i < 300; ++i) many += ztxt;
  // An indexed sheet with one chunk of each kind between its header and its
  // palette and again after its pixels; a 1024 x 1024 one with all 300
  // before its pixels.
  const std::string square = kz::test::zero_rows_png(1024, 1024);
  const struct {
    const char* what;
    std::string plain;
    std::string with_text;
    int w, h;
  } cases[] = {
      {"indexed", kTinyPng,
       kTinyPng.substr(0, 33) + ztxt + others + kTinyPng.substr(33, 55) + ztxt + others + kTinyPng.substr(88), 4, 2},
      {"300 compressed texts", square, square.substr(0, 33) + many + others + square.substr(33), 1024, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kz::test::write_file("plain.png", c.plain);
    kz::test::write_file("text.png", c.with_text);
    const std::string plain = decoded("plain.png", c.w, c.h);
    ASSERT_NE(plain, "refused");
    const kz::test::ChildResult plain_run =
        kz::test::run_in_child([&] { return decoded("plain.png", c.w, c.h) == plain ? 0 : 1; }, {.seconds = 20});
    EXPECT_EQ(plain_run.exit_code, 0);
    const kz::test::ChildResult text_run = kz::test::run_in_child(
        [&] { return decoded("text.png", c.w, c.h) == plain ? 0 : 1; }, {.address_space = 1LL << 30, .seconds = 20});
    EXPECT_EQ(text_run.exit_code, 0) << "the same pixels and palette, in time";
    // The file itself is read, and nothing of what it would unpack to.
    EXPECT_LT(text_run.peak_rss_kb, plain_run.peak_rss_kb + static_cast<long>(c.with_text.size()) / 1024 + 8 * 1024);
  }
  kz::test::write_file("critical.png", kTinyPng.substr(0, 33) + png_chunk("QUIT", "") + kTinyPng.substr(33));
  EXPECT_EQ(decoded("critical.png", 4, 2), "refused");
}

// A PNG from its header's fields and the rows as they are inflated: the
// rows compressed as one stream, `after` appended to the stream, and the
// result cut into image data chunks of `piece` bytes.
std::string png_of(std::uint32_t w, std::uint32_t h, int depth, int colour, int interlace, const std::string& rows,
                   const std::string& after = "", std::size_t piece = 0, const std::string& before_data = "") {
  const auto be = [](std::uint32_t v) {
    std::string out;
    for (int b = 3; b >= 0; --b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    return out;
  };
  std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
            static_cast<uLong>(rows.size()), 9);
  packed.resize(packed_size);
  packed += after;
  std::string data;
  if (piece == 0) piece = packed.size();
  for (std::size_t at = 0; at < packed.size(); at += piece) data += png_chunk("IDAT", packed.substr(at, piece));
  const std::string ihdr = be(w) + be(h) + static_cast<char>(depth) + static_cast<char>(colour) + std::string(2, '\0') +
                           static_cast<char>(interlace);
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + before_data + data + png_chunk("IEND", "");
}

// The image data of a sheet is inflated no further than its rows: a stream
// that goes on after them (a gigabyte of zeros in a megabyte once took a
// decoder seconds, and the sheet loaded) is refused, and what was inflated
// to find that out is the rows and one byte. A stream that stops short,
// has bytes after its end or comes in damaged or scattered chunks is
// refused too; a sound one in any number of chunks, of any colour type and
// interlaced or not, loads with the pixels it always had.
TEST_F(DamagedSheet, ImageDataIsInflatedNoFurtherThanItsRows) {
  // 16 x 8 RGBA rows of varied bytes, filter 0; Adam7 rows of a 16 x 8
  // RGBA image: passes of 2x1, 2x1, 4x1, 4x2, 8x2, 8x4, 16x4 pixels.
  std::string rgba;
  for (int y = 0; y < 8; ++y) {
    rgba += '\0';
    for (int x = 0; x < 64; ++x) rgba += static_cast<char>(x * 7 + y * 13);
  }
  std::string adam7;
  for (const auto& [pw, ph] : {std::pair{2, 1}, {2, 1}, {4, 1}, {4, 2}, {8, 2}, {8, 4}, {16, 4}}) {
    for (int y = 0; y < ph; ++y) adam7 += '\0' + std::string(static_cast<std::size_t>(pw) * 4, '\x55');
  }
  const std::string indices(8 * (1 + 2), '\0');  // 16 x 8 at 1 bit a pixel
  const std::string palette = png_chunk("PLTE", std::string(6, '\x10'));
  const std::uint64_t rgba_rows = rgba.size();
  // The last byte of the image data chunk's CRC, just before the end chunk.
  std::string damaged_crc = png_of(16, 8, 8, 6, 0, rgba);
  damaged_crc[damaged_crc.size() - 13] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t w, h;
    bool loads;
  } cases[] = {
      {"one chunk", png_of(16, 8, 8, 6, 0, rgba), 16, 8, true},
      {"a chunk for every byte", png_of(16, 8, 8, 6, 0, rgba, "", 1), 16, 8, true},
      {"Adam7", png_of(16, 8, 8, 6, 1, adam7), 16, 8, true},
      {"one bit indices", png_of(16, 8, 1, 3, 0, indices, "", 0, palette), 16, 8, true},
      {"a row byte short", png_of(16, 8, 8, 6, 0, rgba.substr(1)), 16, 8, false},
      {"a row byte more", png_of(16, 8, 8, 6, 0, rgba + '\0'), 16, 8, false},
      {"Adam7 rows read as plain ones", png_of(16, 8, 8, 6, 0, adam7), 16, 8, false},
      {"bytes after the stream's end", png_of(16, 8, 8, 6, 0, rgba, "junk"), 16, 8, false},
      {"a second palette", png_of(16, 8, 1, 3, 0, indices, "", 0, palette + palette), 16, 8, false},
      {"an image data chunk between others",
       png_of(16, 8, 8, 6, 0, rgba, "", 0, png_chunk("IDAT", "") + png_chunk("tRNS", std::string(6, '\0'))), 16, 8,
       false},
      {"a damaged image data chunk", damaged_crc, 16, 8, false},
      // 1 GiB of zeros after the rows, in 1 MB (within the bound of a file
      // of this size): the stream then ends properly.
      {"a gigabyte after the rows", kz::test::zero_rows_png(128, 128, 1ull << 30), 128, 128, false},
  };
  std::string first_pixels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> png(c.bytes.begin(), c.bytes.end());
    std::string why;
    std::uint64_t inflated = 0;
    ASSERT_TRUE(shared::keep_pixel_chunks(&png, static_cast<int>(c.w), static_cast<int>(c.h), &why)) << why;
    EXPECT_EQ(shared::bound_pixel_stream(&png, &why, &inflated), c.loads) << why;
    // However much the stream holds, no more than the rows and one byte.
    const std::uint64_t rows = shared::png_row_bytes(c.w, c.h, c.bytes[24], c.bytes[25], c.bytes[28]);
    EXPECT_LE(inflated, rows + 1);
    kz::test::write_file("sheet.png", c.bytes);
    int handles[2] = {0, 0};
    EXPECT_EQ(load_sheet("sheet.png", 2, 2, 1, static_cast<int>(c.w / 2), static_cast<int>(c.h), handles),
              c.loads ? 0 : -1);
    EXPECT_EQ(handles[0] != 0, c.loads);
    if (rows == rgba_rows && c.loads) {
      // Gathered into one chunk, the stream gives the decoder the same pixels.
      const std::string pixels = decoded("sheet.png", 16, 8);
      if (first_pixels.empty()) first_pixels = pixels;
      EXPECT_EQ(pixels, first_pixels);
    }
  }
  EXPECT_EQ(first_pixels.substr(0, 4), std::string("\x00\x07\x0e\x15", 4));
  const std::string log = log_text();
  std::size_t lines = 0;
  for (std::size_t at = log.find("画像ファイル sheet.png のロードに失敗しました"); at != std::string::npos;
       at = log.find("画像ファイル sheet.png のロードに失敗しました", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 8u);
}

}  // namespace
}  // namespace kit
