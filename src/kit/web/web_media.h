// The page's own forms of the game's pictures and sounds, where they are in
// the page's data, and the checks the web kit holds them to before it
// decodes anything. Plain C++ with no browser call, so it is built and
// tested natively too.
//
// A page cannot afford the browser's picture decoders: reading a PNG back
// exactly takes the browser an image element, a bitmap and a WebGL read-back,
// about two seconds for the game's six sheets on a machine without a
// graphics processor. So the site's build decodes every PNG once, with the
// decoder the other kits use, and ships the result as a sheet file: a small
// header, the palette, and the pixels compressed as one LZ4 block, which
// expands at memory speed. The PNG files stay the source; the page never
// decodes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/shared.h"

namespace kit::web_media {

// ---- Sheets -------------------------------------------------------------------

// The sheet file that stands for the PNG at `png_path` in the page's data:
// "gazo/a.png" is read from "gazo/a.sheet".
std::string sheet_path_of(const std::string& png_path);

// The layout of a sheet file, all numbers little-endian:
//   8 bytes  "KZSHEET1"
//   4        width in pixels
//   4        height in pixels
//   4        bytes a pixel: 1 (palette indices) or 4 (RGBA)
//   4        length of the packed pixels that follow the palette
//   1024     with indices only: 256 palette entries as RGBA words, the
//            transparent index with alpha 0, exactly as decode_png gives them
//   ...      the width x height pixels, row after row, as one LZ4 block
inline constexpr std::size_t kSheetHeaderBytes = 24;
inline constexpr std::size_t kPaletteBytes = 256 * 4;

// The header and palette of a sheet whose packed pixels take `packed_bytes`.
// `palette` is empty for RGBA pixels, else its 256 entries.
std::vector<std::uint8_t> sheet_header(int width, int height, const std::vector<std::uint32_t>& palette,
                                       std::size_t packed_bytes);

// The largest sheet file a width x height sheet can come in: its header and
// palette and RGBA pixels that LZ4 could not make smaller. A larger file is
// refused before it is read.
std::size_t most_sheet_file_bytes(int width, int height);

// Reads the sheet file `file` as a picture of exactly width x height pixels.
// Everything the header says is checked first: the size the game expects, the
// form of its pixels, and a packed length that lies within the file and that
// so many pixels could have packed into. The whole block is then checked to
// unpack to exactly width x height, with not a byte of it left over, and only
// then is memory taken for the pixels. False, with the reason in *why and
// nothing kept, for any other file; the pixels are allocated with new[], so
// running out of memory throws.
//
// The pixels are unpacked as far as they are needed (`out->prepare`), which
// cannot fail once the block has passed: unpacking every sheet whole took
// most of the page's loading, for pictures the first frames never show.
bool read_sheet(std::vector<std::uint8_t> file, int width, int height, shared::DecodedImage* out, std::string* why);

// Unpacks an LZ4 block into exactly `out_size` bytes at `out`, a piece at a
// time: each call writes on from where the last stopped.
class Lz4Unpacker {
 public:
  Lz4Unpacker(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size);
  // Unpacks until at least the first `bytes` of the output are written; for
  // `bytes` of the whole output or more, to the block's end. False for a
  // block that is damaged, that would write past `out_size` or reach before
  // the start of `out`, or that ends before filling it (or, unpacked whole,
  // does not fill it exactly); part of the output may then be written.
  bool unpack_to(std::size_t bytes);
  // Bytes of the output written so far.
  std::size_t unpacked() const { return at_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint8_t* out_;
  std::size_t out_size_;
  std::size_t at_ = 0;
};

// Unpacks the LZ4 block `in` into exactly `out_size` bytes at `out`, whole:
// false as Lz4Unpacker::unpack_to says.
bool lz4_unpack(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size);

// Whether lz4_unpack would take the block, found without writing anything.
bool lz4_check(const std::uint8_t* in, std::size_t in_size, std::size_t out_size);

// The most bytes LZ4 can make of `bytes` bytes that it cannot compress.
std::size_t lz4_bound(std::size_t bytes);

// ---- Sounds -------------------------------------------------------------------

// What a sound file's header promises: its rate, its channels and its length
// in sample frames.
struct SoundHeader {
  int rate = 0;
  int channels = 0;
  std::uint64_t frames = 0;
};

// The rate the page decodes and plays its sounds at: the desktop kit opens
// its sound device at the same rate, and the game's sounds are recorded at
// it, so nothing is resampled.
inline constexpr int kPlayRate = 44100;

// Checks the start of a FLAC file of `file_size` bytes, `head` being its
// first `head_size` bytes (42 are enough), against the bounds every kit
// holds sounds to (kit/media_limits.h) before the browser decodes it: the
// stream information block must come first and declare 1 to 8 channels, a
// rate of 4000 to 384000 Hz and a known length that, as the browser holds it
// (32-bit samples at kPlayRate), takes no more than a sound may. False, with
// the reason in *why, for a file to refuse.
bool check_flac(const std::uint8_t* head, std::size_t head_size, std::size_t file_size, SoundHeader* out,
                std::string* why);

// ---- The page's data -------------------------------------------------------------

// The whole of a file in the page's data, if it has no more than `most`
// bytes; false for a missing or larger file, which is then not read, with
// the reason in *why.
bool read_data_file(const std::string& path, std::size_t most, std::vector<std::uint8_t>* out, std::string* why);

// Where a sound is in the page's data: the WAV the game names, or the same
// sound stored losslessly as FLAC beside it, which is how the site ships its
// sounds to keep the download small. The site's data holds only each FLAC's
// head ("NAME.flac.head", its first bytes), enough to check it at once; the
// page brings the whole files separately, after the first frame.
struct SoundFile {
  std::string path;
  bool head_only = false;
};
SoundFile packaged_sound(const char* path);

// Whether a sound file may go to the browser's decoder: a FLAC file whose
// header keeps within what every kit allows a sound (its first bytes are
// enough), or a WAV file that passes the other kits' check. The browser
// decodes it later, after the first frame, while the game goes on; a FLAC
// known by its head alone is held to the rest of these bounds, and to its
// head, when it arrives. False, with the reason in *why, for a file to
// refuse.
bool sound_file_ok(const SoundFile& file, std::string* why);

}  // namespace kit::web_media
