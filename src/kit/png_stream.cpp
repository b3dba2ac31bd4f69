#include "kit/png_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kit::shared {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int b = 3; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

bool is(const std::uint8_t* p, const char* four) { return std::memcmp(p, four, 4) == 0; }

// What may follow the last byte of the rows in a stream that ends there: the
// end code of the last block, an empty block or two that some encoders
// flush, and the checksum, with what inflate has read ahead. A real file
// needs a few bytes of this.
constexpr std::size_t kMostTailBytes = 1024;

// The samples a pixel has in each colour type, 0 for a type with no depth
// of that many bits.
int samples_of(int colour_type, int bit_depth) {
  const bool any_depth = bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16;
  const bool wide = bit_depth == 8 || bit_depth == 16;
  switch (colour_type) {
    case 0:
      return any_depth ? 1 : 0;
    case 2:
      return wide ? 3 : 0;
    case 3:
      return any_depth && bit_depth != 16 ? 1 : 0;
    case 4:
      return wide ? 2 : 0;
    case 6:
      return wide ? 4 : 0;
    default:
      return 0;
  }
}

// Inflates `stream` into a scratch buffer, never past `rows` bytes and one
// more, and says whether it gives exactly `rows` and then ends within a few
// bytes, at the end of `stream`.
bool inflates_to(const std::vector<std::uint8_t>& stream, std::uint64_t rows, std::string* why,
                 std::uint64_t* inflated) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *why = "no memory to check its image data";
    return false;
  }
  std::array<std::uint8_t, 64 * 1024> scratch{};
  const std::uint8_t* next = stream.data();
  std::size_t left = stream.size();
  std::uint64_t out = 0;
  int status = Z_OK;
  // The input goes in pieces that fit zlib's counts; the output is offered
  // only up to the rows' end.
  while (out < rows && status == Z_OK) {
    if (z.avail_in == 0) {
      const std::size_t piece = std::min<std::size_t>(left, 1u << 30);
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = static_cast<uInt>(piece);
      next += piece;
      left -= piece;
    }
    const uInt room = static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), rows - out));
    z.next_out = scratch.data();
    z.avail_out = room;
    status = inflate(&z, Z_NO_FLUSH);
    out += room - z.avail_out;
    if (status == Z_BUF_ERROR && z.avail_in == 0 && left > 0) status = Z_OK;
  }
  bool ok = false;
  if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
    *why = "its image data is damaged";
  } else if (out < rows) {
    *why = "its image data ends before its rows do";
  } else {
    // The rows are all there: the stream may now only end, in a few bytes.
    // One byte of room shows whether it would go on.
    const std::size_t remaining = z.avail_in + left;
    if (remaining <= kMostTailBytes) {
      // What is left of this piece and the pieces after it lie one after another.
      z.avail_in = static_cast<uInt>(remaining);
      std::uint8_t one = 0;
      z.next_out = &one;
      z.avail_out = 1;
      if (status != Z_STREAM_END) status = inflate(&z, Z_FINISH);
      out += 1 - z.avail_out;
      ok = status == Z_STREAM_END && z.avail_out == 1 && z.avail_in == 0;
    }
    if (!ok) *why = "more image data than its rows";
  }
  if (inflated != nullptr) *inflated = out;
  inflateEnd(&z);
  return ok;
}

}  // namespace

std::uint64_t png_row_bytes(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, int interlace) {
  const int samples = samples_of(colour_type, bit_depth);
  if (samples == 0 || width == 0 || height == 0 || (interlace != 0 && interlace != 1)) return 0;
  const std::uint64_t bits = static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(bit_depth);
  const auto pass = [bits](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
    return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
  };
  if (interlace == 0) return pass(width, height);
  // Adam7: each pass takes every dx-th pixel from x0 of every dy-th row from y0.
  constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& p : kPasses) {
    const std::uint64_t w = width > static_cast<std::uint32_t>(p[0]) ? (width - p[0] + p[2] - 1) / p[2] : 0;
    const std::uint64_t h = height > static_cast<std::uint32_t>(p[1]) ? (height - p[1] + p[3] - 1) / p[3] : 0;
    total += pass(w, h);
  }
  return total;
}

bool bound_pixel_stream(std::vector<std::uint8_t>* png, std::string* why, std::uint64_t* inflated) {
  if (inflated != nullptr) *inflated = 0;
  const std::vector<std::uint8_t>& b = *png;
  // keep_pixel_chunks has left the signature and the header first.
  if (b.size() < 8 + 25) {
    *why = "not a PNG file";
    return false;
  }
  const std::uint8_t* header = b.data() + 16;
  if (header[10] != 0 || header[11] != 0) {
    *why = "a compression or filter method no decoder knows";
    return false;
  }
  const std::uint64_t rows = png_row_bytes(be32(header), be32(header + 4), header[8], header[9], header[12]);
  if (rows == 0) {
    *why = "a header no PNG may have";
    return false;
  }
  // The chunks as they lie, the image data gathered into one stream.
  std::vector<std::uint8_t> stream;
  std::size_t first_data = 0;
  std::size_t after_data = 0;
  int palettes = 0;
  int transparencies = 0;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::size_t length = be32(b.data() + at);
    const std::uint8_t* type = b.data() + at + 4;
    const std::size_t next = at + 12 + length;
    if (is(type, "IDAT")) {
      if (after_data != 0 && after_data != at) {
        *why = "its image data in pieces apart";
        return false;
      }
      const uLong crc = crc32(0, type, static_cast<uInt>(4 + length));
      if (crc != be32(b.data() + at + 8 + length)) {
        *why = "a damaged image data chunk";
        return false;
      }
      if (first_data == 0) first_data = at;
      stream.insert(stream.end(), type + 4, type + 4 + length);
      after_data = next;
    }
    palettes += is(type, "PLTE") ? 1 : 0;
    transparencies += is(type, "tRNS") ? 1 : 0;
    at = next;
  }
  if (palettes > 1 || transparencies > 1) {
    *why = "more than one palette or transparency";
    return false;
  }
  if (first_data == 0) {
    *why = "no image data";
    return false;
  }
  if (stream.size() > 0x7FFFFFFFu) {
    *why = "more image data than a chunk may hold";
    return false;
  }
  if (!inflates_to(stream, rows, why, inflated)) return false;

  // The same file with its stream in one chunk: what comes before the image
  // data, the stream, and what comes after.
  std::vector<std::uint8_t> out;
  out.reserve(b.size());
  out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(first_data));
  put_be32(out, static_cast<std::uint32_t>(stream.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), stream.begin(), stream.end());
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(crc32(0, out.data() + type_at, 4), stream.data(), static_cast<uInt>(stream.size()))));
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(after_data), b.end());
  png->swap(out);
  return true;
}

}  // namespace kit::shared
