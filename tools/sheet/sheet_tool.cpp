// kazanami-sheet: writes a PNG sheet in the form the page loads (see
// kit/web/web_media.h). The picture is decoded by the same code as in the
// desktop and headless kits, so the page gets exactly their pixels and
// palette; the pixels are packed as one LZ4 block at its highest level,
// which takes time once here and none in the browser.
//
//   kazanami-sheet IN.png OUT.sheet
//
// A PNG the other kits would refuse is refused here too, and nothing is
// written: the site's build then stops and names the file.
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kit/files.h"
#include "kit/media_limits.h"
#include "kit/shared.h"
#include "kit/web/web_media.h"

namespace {

int fail(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "kazanami-sheet: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

std::uint32_t be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kazanami-sheet IN.png OUT.sheet\n");
    return 2;
  }
  const std::string in = argv[1];
  const std::string out = argv[2];
  // Under a file size limit, or with its messages going to a pipe no one
  // reads, a write fails with a message and the temporary file goes; a
  // signal that stops it does not leave that file behind either.
  kit::files::remove_temporary_files_on_signals({SIGINT, SIGTERM, SIGHUP});
  kit::files::fail_writes_instead_of_signals();

  // The size comes from the PNG's header; the decoder is then asked for
  // exactly that size, as the game asks for the size it expects.
  unsigned char head[24] = {};
  std::ifstream file(in, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return fail(in, "cannot read a PNG header");
  const std::uint32_t width = be32(head + 16);
  const std::uint32_t height = be32(head + 20);
  if (!kit::shared::sheet_size_allowed(width, height)) {
    return fail(in, std::to_string(width) + " x " + std::to_string(height) + " is not a size a sheet may have");
  }
  kit::shared::DecodedImage image;
  if (!kit::shared::decode_png(in.c_str(), static_cast<int>(width), static_cast<int>(height), &image)) {
    return fail(in, "the game's decoder refuses it");
  }

  const std::size_t row = static_cast<std::size_t>(width) * (image.palette.empty() ? 4 : 1);
  std::vector<char> pixels(row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* from = image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.pitch);
    std::copy(from, from + row, pixels.begin() + static_cast<std::ptrdiff_t>(y * row));
  }
  if (pixels.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return fail(in, "too large to pack");
  std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(pixels.size()))));
  const int packed_bytes = LZ4_compress_HC(pixels.data(), packed.data(), static_cast<int>(pixels.size()),
                                           static_cast<int>(packed.size()), LZ4HC_CLEVEL_MAX);
  if (packed_bytes <= 0) return fail(in, "LZ4 cannot pack it");

  const std::vector<std::uint8_t> header = kit::web_media::sheet_header(
      static_cast<int>(width), static_cast<int>(height), image.palette, static_cast<std::size_t>(packed_bytes));
  std::string bytes(header.begin(), header.end());
  bytes.append(packed.data(), static_cast<std::size_t>(packed_bytes));
  std::string error;
  if (!kit::files::write_whole_file(out, bytes, &error)) return fail(out, error);
  return 0;
}
