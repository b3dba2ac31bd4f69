#include "kit/media_limits.h"

#include <cstring>

namespace kit::shared {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool is(const std::uint8_t* p, const char* four) { return std::memcmp(p, four, 4) == 0; }

constexpr std::uint16_t kPcm = 0x0001;
constexpr std::uint16_t kFloat = 0x0003;
constexpr std::uint16_t kExtensible = 0xFFFE;

// The most bytes one byte of a data chunk becomes once decoded: PCM and
// float samples stay as they are, 24-bit samples widen to 32 bits, A-law
// and mu-law bytes become 16-bit samples, and ADPCM's four-bit samples
// become 16-bit ones (less their block headers). Encodings no decoder knows
// are refused by the decoder; four covers them too.
std::size_t decoded_bytes(std::uint16_t encoding, int bits, std::size_t data) {
  if (encoding == kPcm) return bits == 24 ? data / 3 * 4 + 4 : data;
  if (encoding == kFloat) return data;
  if (encoding == 0x0006 || encoding == 0x0007) return data * 2;
  return data * 4;
}

}  // namespace

bool sheet_size_allowed(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMostSheetSide && height <= kMostSheetSide &&
         width * height <= kMostSheetPixels;
}

std::size_t most_png_file_bytes(int width, int height) {
  return (8 * static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height) + 1024 * 1024;
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool keep_pixel_chunks(std::vector<std::uint8_t>* png, int width, int height, std::string* why) {
  std::vector<std::uint8_t>& b = *png;
  const std::size_t size = b.size();
  if (size < 8 + 25 || std::memcmp(b.data(), kPngSignature, 8) != 0) {
    *why = "not a PNG file";
    return false;
  }
  if (be32(b.data() + 8) != 13 || !is(b.data() + 12, "IHDR")) {
    *why = "no header chunk first";
    return false;
  }
  if (be32(b.data() + 16) != static_cast<std::uint32_t>(width) ||
      be32(b.data() + 20) != static_cast<std::uint32_t>(height)) {
    *why = "not " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  // Chunks are moved down over the dropped ones as the walk goes, so the
  // file is filtered where it lies.
  std::size_t at = 8;
  std::size_t kept = 8;
  bool first = true;
  while (at + 12 <= size) {
    const std::uint32_t length = be32(b.data() + at);
    const std::uint8_t* type = b.data() + at + 4;
    // A length past 2^31 is not one a PNG may have; the end must lie in the file.
    if (length > 0x7FFFFFFFu || length > size - at - 12) {
      *why = "a chunk runs past the end of the file";
      return false;
    }
    const std::size_t chunk = 12 + static_cast<std::size_t>(length);
    const bool critical = (type[0] & 0x20) == 0;
    const bool keep =
        is(type, "IDAT") || is(type, "PLTE") || is(type, "tRNS") || is(type, "IEND") || (first && is(type, "IHDR"));
    if (critical && !keep) {
      *why = "a critical chunk no decoder knows";
      return false;
    }
    if (keep) {
      if (kept != at) std::memmove(b.data() + kept, b.data() + at, chunk);
      kept += chunk;
    }
    first = false;
    if (is(type, "IEND")) {
      // The end chunk is empty and ends the file: image data after it
      // would be data no decoder reads, so a file that goes on is damaged,
      // not a picture with a harmless tail.
      if (length != 0 || at + chunk != size) {
        *why = "bytes after the end chunk";
        return false;
      }
      b.resize(kept);
      return true;
    }
    at += chunk;
  }
  *why = "no end chunk";
  return false;
}

bool check_wav(std::vector<std::uint8_t>* bytes, std::string* why) {
  std::vector<std::uint8_t>& b = *bytes;
  const std::size_t size = b.size();
  if (size > kMostWavFileBytes) {
    *why = "larger than " + std::to_string(kMostWavFileBytes) + " bytes";
    return false;
  }
  std::size_t at = 0;
  if (size >= 12 && is(b.data(), "RIFF") && is(b.data() + 8, "WAVE")) {
    at = 12;
  } else if (size >= 4 && is(b.data(), "WAVE")) {
    at = 4;
  } else {
    *why = "not a WAVE file";
    return false;
  }
  bool have_format = false;
  std::uint16_t encoding = 0;
  int channels = 0;
  std::uint32_t rate = 0;
  int bits = 0;
  while (at + 8 <= size) {
    const std::uint8_t* header = b.data() + at;
    const std::size_t body = at + 8;
    std::size_t length = le32(header + 4);
    if (is(header, "fmt ") && !have_format) {
      if (length < 16 || length > size - body) {
        *why = "format chunk cut short";
        return false;
      }
      const std::uint8_t* f = b.data() + body;
      encoding = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      bits = le16(f + 14);
      // The extensible format names its encoding in the first two bytes of
      // its sub-format.
      if (encoding == kExtensible && length >= 40) encoding = le16(f + 24);
      have_format = true;
    } else if (is(header, "data")) {
      if (!have_format) {
        *why = "samples before their format";
        return false;
      }
      if (channels < 1 || channels > kMostSoundChannels) {
        *why = std::to_string(channels) + " channels";
        return false;
      }
      if (rate < static_cast<std::uint32_t>(kLowestSoundRate) || rate > static_cast<std::uint32_t>(kHighestSoundRate)) {
        *why = "a sample rate of " + std::to_string(rate) + " Hz";
        return false;
      }
      if (length > size - body) {
        length = size - body;
        put_le32(b.data() + at + 4, static_cast<std::uint32_t>(length));
      }
      if (decoded_bytes(encoding, bits, length) > kMostSoundBytes) {
        *why = "samples that decode to more than " + std::to_string(kMostSoundBytes) + " bytes";
        return false;
      }
      return true;
    }
    at = body + length + (length & 1);
  }
  *why = have_format ? "no samples" : "no format chunk";
  return false;
}

}  // namespace kit::shared
