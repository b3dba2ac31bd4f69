#include "kit/web/web_media.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kit/media_limits.h"

namespace kit::web_media {
namespace {

constexpr char kSheetMagic[8] = {'K', 'Z', 'S', 'H', 'E', 'E', 'T', '1'};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length that continues an LZ4 token's 15: bytes of 255 and one less.
// False when the block ends first or the length passes `most`.
bool extend_length(const std::uint8_t*& p, const std::uint8_t* end, std::size_t most, std::size_t* length) {
  std::uint8_t b = 255;
  while (b == 255) {
    if (p == end) return false;
    b = *p++;
    *length += b;
    if (*length > most) return false;
  }
  return true;
}

// Runs the block's sequences from `p` on, writing them at `out` only when
// kWrite, until the output reaches `stop` bytes or the block ends. Every
// sequence is checked whole before anything of it is written: literals within
// the block, a match neither before the output's start nor past its end.
// False for a damaged block. The block is whole and sound when its sequences
// run to its end and give exactly `out_size` bytes.
template <bool kWrite>
bool run_sequences(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* out, std::size_t out_size,
                   std::size_t& at, std::size_t stop) {
  while (p != end && at < stop) {
    const std::uint8_t token = *p++;
    std::size_t literals = token >> 4;
    if (literals == 15 && !extend_length(p, end, out_size, &literals)) return false;
    if (literals > static_cast<std::size_t>(end - p) || literals > out_size - at) return false;
    if constexpr (kWrite) std::memcpy(out + at, p, literals);
    p += literals;
    at += literals;
    // The last sequence has literals only.
    if (p == end) break;
    if (end - p < 2) return false;
    const std::size_t offset = static_cast<std::size_t>(p[0]) | (static_cast<std::size_t>(p[1]) << 8);
    p += 2;
    if (offset == 0 || offset > at) return false;
    std::size_t length = (token & 15u) + 4;
    if ((token & 15u) == 15 && !extend_length(p, end, out_size, &length)) return false;
    if (length > out_size - at) return false;
    if constexpr (kWrite) {
      std::uint8_t* dst = out + at;
      if (offset == 1) {
        std::memset(dst, dst[-1], length);
      } else if (offset >= length) {
        std::memcpy(dst, dst - offset, length);
      } else {
        // The match overlaps what it writes: it repeats the last `offset`
        // bytes. Each copy takes a whole number of repeats that are already
        // written, twice as many each time.
        std::size_t step = offset;
        std::size_t left = length;
        std::uint8_t* d = dst;
        while (left > 0) {
          const std::size_t n = left < step ? left : step;
          std::memcpy(d, d - step, n);
          d += n;
          left -= n;
          step *= 2;
        }
      }
    }
    at += length;
  }
  return true;
}

// A sheet's file and its pixels, unpacked as far as they have been needed.
struct Unpacking {
  explicit Unpacking(std::vector<std::uint8_t>&& bytes) : file(std::move(bytes)) {}
  std::vector<std::uint8_t> file;
  std::unique_ptr<std::uint8_t[]> pixels;
  std::unique_ptr<Lz4Unpacker> unpacker;
};

}  // namespace

std::string sheet_path_of(const std::string& png_path) {
  const std::size_t dot = png_path.rfind('.');
  const std::size_t slash = png_path.rfind('/');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? png_path.substr(0, dot) : png_path) + ".sheet";
}

std::vector<std::uint8_t> sheet_header(int width, int height, const std::vector<std::uint32_t>& palette,
                                       std::size_t packed_bytes) {
  std::vector<std::uint8_t> out(kSheetMagic, kSheetMagic + sizeof kSheetMagic);
  put_le32(out, static_cast<std::uint32_t>(width));
  put_le32(out, static_cast<std::uint32_t>(height));
  put_le32(out, palette.empty() ? 4 : 1);
  put_le32(out, static_cast<std::uint32_t>(packed_bytes));
  for (std::uint32_t entry : palette) put_le32(out, entry);
  return out;
}

std::size_t lz4_bound(std::size_t bytes) { return bytes + bytes / 255 + 16; }

std::size_t most_sheet_file_bytes(int width, int height) {
  const std::size_t rgba = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return kSheetHeaderBytes + kPaletteBytes + lz4_bound(rgba);
}

bool read_sheet(std::vector<std::uint8_t> file, int width, int height, shared::DecodedImage* out, std::string* why) {
  const auto refuse = [why](const std::string& reason) {
    *why = reason;
    return false;
  };
  const std::size_t size = file.size();
  if (!shared::sheet_size_allowed(width, height)) return refuse("not a size a sheet may have");
  if (size < kSheetHeaderBytes || std::memcmp(file.data(), kSheetMagic, sizeof kSheetMagic) != 0) {
    return refuse("not a sheet file");
  }
  const std::uint32_t file_width = le32(file.data() + 8);
  const std::uint32_t file_height = le32(file.data() + 12);
  const std::uint32_t pixel_bytes = le32(file.data() + 16);
  const std::uint32_t packed = le32(file.data() + 20);
  if (file_width != static_cast<std::uint32_t>(width) || file_height != static_cast<std::uint32_t>(height)) {
    return refuse(std::to_string(file_width) + " x " + std::to_string(file_height) + " pixels, not " +
                  std::to_string(width) + " x " + std::to_string(height));
  }
  if (pixel_bytes != 1 && pixel_bytes != 4) return refuse("pixels of " + std::to_string(pixel_bytes) + " bytes");
  const std::size_t palette_bytes = pixel_bytes == 1 ? kPaletteBytes : 0;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixel_bytes;
  if (size - kSheetHeaderBytes < palette_bytes || packed != size - kSheetHeaderBytes - palette_bytes) {
    return refuse("its parts do not fill the file");
  }
  if (packed > lz4_bound(pixels)) return refuse("more packed bytes than its pixels can take");
  const std::size_t packed_at = kSheetHeaderBytes + palette_bytes;
  if (!lz4_check(file.data() + packed_at, packed, pixels)) return refuse("its pixels are damaged");

  std::vector<std::uint32_t> palette;
  if (pixel_bytes == 1) {
    palette.resize(256);
    for (std::size_t i = 0; i < 256; ++i) palette[i] = le32(file.data() + kSheetHeaderBytes + 4 * i);
  }
  auto unpacking = std::make_shared<Unpacking>(std::move(file));
  // Left uninitialised: every byte is unpacked before it is read.
  unpacking->pixels.reset(new std::uint8_t[pixels]);
  unpacking->unpacker =
      std::make_unique<Lz4Unpacker>(unpacking->file.data() + packed_at, packed, unpacking->pixels.get(), pixels);
  out->pixels = unpacking->pixels.get();
  out->pitch = width * static_cast<int>(pixel_bytes);
  out->palette = std::move(palette);
  // The block was checked whole above, so unpacking it cannot fail.
  out->prepare = [unpacking](std::size_t bytes) {
    unpacking->unpacker->unpack_to(bytes);
    return unpacking->unpacker->unpacked();
  };
  out->owner = std::move(unpacking);
  return true;
}

Lz4Unpacker::Lz4Unpacker(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size)
    : p_(in), end_(in + in_size), out_(out), out_size_(out_size) {}

bool Lz4Unpacker::unpack_to(std::size_t bytes) {
  // All of it runs to the block's end, so that nothing after the last byte
  // goes unchecked.
  const std::size_t stop = bytes < out_size_ ? bytes : static_cast<std::size_t>(-1);
  if (!run_sequences<true>(p_, end_, out_, out_size_, at_, stop)) return false;
  return p_ != end_ || at_ == out_size_;
}

bool lz4_unpack(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size) {
  return Lz4Unpacker(in, in_size, out, out_size).unpack_to(out_size);
}

bool lz4_check(const std::uint8_t* in, std::size_t in_size, std::size_t out_size) {
  const std::uint8_t* p = in;
  std::size_t at = 0;
  return run_sequences<false>(p, in + in_size, nullptr, out_size, at, static_cast<std::size_t>(-1)) && at == out_size;
}

bool check_flac(const std::uint8_t* head, std::size_t head_size, std::size_t file_size, SoundHeader* out,
                std::string* why) {
  const auto refuse = [why](const std::string& reason) {
    *why = reason;
    return false;
  };
  if (file_size > shared::kMostWavFileBytes) {
    return refuse("larger than " + std::to_string(shared::kMostWavFileBytes) + " bytes");
  }
  // "fLaC", then the first metadata block's header: the stream information
  // (type 0), 34 bytes long.
  constexpr std::size_t kHead = 4 + 4 + 34;
  if (head_size < kHead || file_size < kHead || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0 ||
      (static_cast<std::uint32_t>(head[5]) << 16 | static_cast<std::uint32_t>(head[6]) << 8 | head[7]) != 34) {
    return refuse("not a FLAC file");
  }
  const std::uint8_t* info = head + 8;
  // Bits 80 to 99 the rate, then 3 bits channels - 1, 5 bits bits per
  // sample - 1, 36 bits the length in frames.
  const int rate = static_cast<int>((static_cast<std::uint32_t>(info[10]) << 12) |
                                    (static_cast<std::uint32_t>(info[11]) << 4) | (info[12] >> 4));
  const int channels = ((info[12] >> 1) & 7) + 1;
  const std::uint64_t frames =
      (static_cast<std::uint64_t>(info[13] & 15) << 32) | (static_cast<std::uint64_t>(info[14]) << 24) |
      (static_cast<std::uint64_t>(info[15]) << 16) | (static_cast<std::uint64_t>(info[16]) << 8) | info[17];
  if (rate < shared::kLowestSoundRate || rate > shared::kHighestSoundRate) {
    return refuse("a rate of " + std::to_string(rate) + " Hz");
  }
  if (channels > shared::kMostSoundChannels) return refuse(std::to_string(channels) + " channels");
  if (frames == 0) return refuse("no length given");
  // As the browser holds it: 32-bit samples at the rate it plays.
  const std::uint64_t held =
      (frames * kPlayRate / static_cast<std::uint64_t>(rate) + 1) * static_cast<std::uint64_t>(channels) * 4;
  if (held > shared::kMostSoundBytes) return refuse("longer than a sound may be");
  out->rate = rate;
  out->channels = channels;
  out->frames = frames;
  return true;
}

// ---- The page's data ----------------------------------------------------------

SoundFile packaged_sound(const char* path) {
  const auto exists = [](const std::string& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
  };
  const std::string wav = path;
  if (exists(wav) || wav.size() <= 4 || wav.compare(wav.size() - 4, 4, ".wav") != 0) return {wav, false};
  const std::string flac = wav.substr(0, wav.size() - 4) + ".flac";
  if (exists(flac)) return {flac, false};
  if (exists(flac + ".head")) return {flac + ".head", true};
  return {wav, false};
}

bool read_data_file(const std::string& path, std::size_t most, std::vector<std::uint8_t>* out, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *why = "not in the page's data";
    return false;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  bool ok = size >= 0 && static_cast<unsigned long>(size) <= most && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<std::size_t>(size));
    ok = std::fread(out->data(), 1, out->size(), f) == out->size();
  }
  std::fclose(f);
  if (!ok) {
    *why = size >= 0 && static_cast<unsigned long>(size) > most ? "larger than such a file can be" : "cannot be read";
  }
  return ok;
}

bool sound_file_ok(const SoundFile& file, std::string* why) {
  std::uint8_t head[64];
  std::size_t got = 0;
  long size = -1;
  if (std::FILE* f = std::fopen(file.path.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
  }
  if (got >= 4 && std::equal(head, head + 4, "fLaC") && size >= 0) {
    SoundHeader header;
    return check_flac(head, got, file.head_only ? got : static_cast<std::size_t>(size), &header, why);
  }
  if (file.head_only) {
    *why = "not a FLAC file";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  return read_data_file(file.path, shared::kMostWavFileBytes, &bytes, why) && shared::check_wav(&bytes, why);
}

}  // namespace kit::web_media
