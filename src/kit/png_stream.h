// The image data of a PNG, held to what its pixels need before a decoder
// inflates it. A decoder inflates the whole stream while it looks for its
// end: a 1 MB file whose rows were followed by a gigabyte of compressed
// zeros cost 4 to 7 s, and a 34 MB one four minutes, for a picture that then
// loaded as if it were sound. Here the stream is inflated once, into a small
// scratch buffer, no further than the size of the rows its header declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit::shared {

// The bytes the rows of a PNG inflate to (a filter byte, then its pixels,
// for every row of every interlace pass), from its header's width, height,
// bit depth, colour type and interlace method; 0 for a header no PNG may
// have.
std::uint64_t png_row_bytes(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, int interlace);

// Checks the image data of `png`, a file as keep_pixel_chunks leaves it
// (its header, palette and transparency, image data and end, in file order)
// and hands the decoder one image data chunk in place of all of them. The
// stream must inflate to exactly the bytes of its rows and end at once:
// nothing may follow the rows in it, nor follow the stream in the chunks.
// Each image data chunk must be whole (its CRC), the chunks must come one
// after another, and there is at most one palette and one transparency. At
// most the rows' bytes and one more are inflated, whatever the file holds;
// *inflated says how many were (for the tests). False, with the reason in
// *why, for a file to refuse.
bool bound_pixel_stream(std::vector<std::uint8_t>* png, std::string* why, std::uint64_t* inflated = nullptr);

}  // namespace kit::shared
