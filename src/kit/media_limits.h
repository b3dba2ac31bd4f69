// What a picture or sound file may ask of the program. Sheets and sounds are
// outside data: their headers are read and held against these bounds before
// anything is decoded or allocated for them, so a damaged or hostile file
// costs no more memory or time than a real one. Every kit holds its files to
// the same bounds; nothing here depends on SDL or the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit::shared {

// ---- Sheets ---------------------------------------------------------------------

// The game's largest sheet is 1920 x 2176 pixels (4.2 million). A sheet may
// be four times that, 64 MB as RGBA, and no side may pass 16384 pixels.
inline constexpr int kMostSheetSide = 16384;
inline constexpr long long kMostSheetPixels = 16LL * 1024 * 1024;

// Whether a sheet of width x height pixels is within the bounds above.
bool sheet_size_allowed(long long width, long long height);

// The largest PNG file a width x height sheet can come in: every pixel
// stored uncompressed at 16 bits per channel, plus a megabyte of chunks.
// A larger file is damaged or not what it claims to be.
std::size_t most_png_file_bytes(int width, int height);

// Keeps of the PNG file in `png` only what makes its pixels, before a decoder
// sees it: the header, the palette and its transparency, the image data and
// the end. Every other chunk (text, compressed text, colour profiles, unknown
// chunks) is dropped unread, so that none of them is unpacked: 300
// compressed text chunks before the pixels once took a decoder 42 s and
// 2.3 GB for a 2.3 MB file. The decoders the kits use draw nothing from those
// chunks, so the pixels are the same. The file is refused (false, with the
// reason in *why) unless it is a PNG whose header, its first chunk, declares
// exactly width x height pixels, whose chunks up to the end chunk all lie in
// the file, which has no critical chunk a decoder would not know, and whose
// empty end chunk is its last byte (image data after the end, a second end,
// or any other byte there is refused).
bool keep_pixel_chunks(std::vector<std::uint8_t>* png, int width, int height, std::string* why);

// ---- Sounds ---------------------------------------------------------------------

// Sample rates real audio uses, and its channel counts (7.1 at most).
inline constexpr int kLowestSoundRate = 4000;
inline constexpr int kHighestSoundRate = 384000;
inline constexpr int kMostSoundChannels = 8;
// The game's longest sound, the title music, is 2.8 MB decoded and 6 MB at a
// 48 kHz stereo device (12 MB as float). A sound may take 32 MB decoded and
// again 32 MB in the device's format.
inline constexpr std::size_t kMostSoundBytes = 32u * 1024 * 1024;
// SDL converts in one buffer several times the sound's size (the title
// music needs 23 MB at 48 kHz); this much at most.
inline constexpr std::size_t kMostConversionBytes = 4 * kMostSoundBytes;
// All the sounds a kit keeps, together, in the device's format: 64 MB. The
// game's eight sounds take 8.4 MB at a 48 kHz device and 34 MB at 192 kHz;
// eight sounds at the bound of one would take 256 MB. A sound that would
// pass what is left is refused like a damaged one.
inline constexpr std::size_t kMostSoundSetBytes = 64u * 1024 * 1024;
// A WAV file holds its samples (never more bytes than they decode to) and
// some chunks around them.
inline constexpr std::size_t kMostWavFileBytes = kMostSoundBytes + 1024 * 1024;

// Checks the bytes of a whole WAV file ("RIFF" or bare "WAVE" form) against
// the bounds above before a decoder sees them: the format chunk must lie in
// the file and declare 1 to 8 channels at a rate of 4000 to 384000 Hz, and
// the samples must decode to at most kMostSoundBytes. A data chunk cut short
// keeps what is there: its declared length is lowered to it in `bytes`, so
// that a decoder reserves no more than the file holds. False, with the reason
// in *why, for a file to refuse.
bool check_wav(std::vector<std::uint8_t>* bytes, std::string* why);

}  // namespace kit::shared
