/*
 * Works out where the frame goes in a window, enlarges its pixels for the texture, and makes the
 * darkened pictures shown for a pause or a notice. The window code asks place for the scale and
 * rectangle, then passes that scale, raised to at least 1, to expand. The two picture functions
 * work on a copy, so the caller's frame stays unchanged and the result is presented like any other
 * frame. Nothing is kept between calls.
 */
#include "kit/desktop/present.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kit::present {

Placement place(int out_w, int out_h) {
  Placement p;
  out_w = std::max(out_w, 1);
  out_h = std::max(out_h, 1);
  // Whole division drops the remainder, and the tighter side decides: 1366 x 768 gives min(2, 2) =
  // 2, a 1024 x 768 picture with x = 171. It is 0 as soon as one side is smaller than the frame.
  p.scale = std::min(out_w / Frame::kWidth, out_h / Frame::kHeight);
  if (p.scale >= 1) {
    p.w = Frame::kWidth * p.scale;
    p.h = Frame::kHeight * p.scale;
  } else if (out_w * Frame::kHeight <= out_h * Frame::kWidth) {
    p.w = out_w;
    // The width is the limit here: 300 x 300 gives 300 x 225. The floor of 1 keeps a sliver of a
    // window from getting an empty rectangle.
    p.h = std::max(1, out_w * Frame::kHeight / Frame::kWidth);
  } else {
    p.h = out_h;
    p.w = std::max(1, out_h * Frame::kWidth / Frame::kHeight);
  }
  p.x = (out_w - p.w) / 2;
  p.y = (out_h - p.h) / 2;
  return p;
}

void expand(const std::uint16_t* frame, const std::uint32_t* lut, int scale, void* out, int pitch) {
  auto* base = static_cast<std::uint8_t*>(out);
  // Counts pixels only. `pitch` may be larger, and the padding after each row is left unwritten.
  const size_t row_bytes = static_cast<size_t>(Frame::kWidth) * static_cast<size_t>(scale) * 4;
  for (int y = 0; y < Frame::kHeight; ++y) {
    const std::uint16_t* in = frame + y * Frame::kWidth;
    std::uint8_t* first = base + static_cast<ptrdiff_t>(y) * scale * pitch;
    auto* row = reinterpret_cast<std::uint32_t*>(first);
    // The usual small scales get plain fixed writes; larger ones fall to the general fill with the
    // same result.
    switch (scale) {
      case 1:
        for (int x = 0; x < Frame::kWidth; ++x) row[x] = lut[in[x]];
        break;
      case 2:
        for (int x = 0; x < Frame::kWidth; ++x) row[2 * x] = row[2 * x + 1] = lut[in[x]];
        break;
      case 3:
        for (int x = 0; x < Frame::kWidth; ++x) {
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = lut[in[x]];
        }
        break;
      case 4:
        for (int x = 0; x < Frame::kWidth; ++x) {
          row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = lut[in[x]];
        }
        break;
      default:
        for (int x = 0; x < Frame::kWidth; ++x) std::fill_n(row + x * scale, scale, lut[in[x]]);
        break;
    }
    // The other rows of the block are copies of the first.
    for (int r = 1; r < scale; ++r) std::memcpy(first + static_cast<ptrdiff_t>(r) * pitch, first, row_bytes);
  }
}

Frame paused_picture(const Frame& last) {
  Frame out = last;
  std::uint16_t* px = out.pixels();
  // Half of each channel: shift the whole value and drop the bits that
  // crossed into the next channel.
  for (int i = 0; i < Frame::kWidth * Frame::kHeight; ++i) {
    // White, 0xFFFF, becomes 0x7BEF: 15, 31 and 15 in the three channels.
    px[i] = static_cast<std::uint16_t>((px[i] >> 1) & 0x7BEF);
  }
  const char* text = "Paused";
  constexpr int kScale = 2;
  const int width = static_cast<int>(std::strlen(text)) * kTextAdvance * kScale;
  draw_text(out, (Frame::kWidth - width) / 2, (Frame::kHeight - kTextHeight * kScale) / 2, text, kScale);
  return out;
}

Frame notice_picture(const Frame& frame, const std::string& notice) {
  Frame out = frame;
  std::vector<std::string> lines;
  // The `<=` yields at least one line, even for an empty notice, and an empty last line after a
  // closing newline.
  for (size_t at = 0; at <= notice.size();) {
    const size_t end = std::min(notice.find('\n', at), notice.size());
    lines.push_back(notice.substr(at, end - at));
    at = end + 1;
  }
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  // Double size needs the longest line, counted in bytes, to leave 16 pixels of the width free.
  const int scale = longest * kTextAdvance * 2 <= static_cast<size_t>(Frame::kWidth - 16) ? 2 : 1;
  const int line_height = (kTextHeight + 3) * scale;
  const int height = static_cast<int>(lines.size()) * line_height + 12;
  // A notice taller than the frame starts at row 0, and the loop below stops at the last row, so
  // no pixel outside the frame is written.
  const int top = std::max(0, (Frame::kHeight - height) / 2);
  // A quarter of each channel behind the text, so that it reads over any
  // picture.
  std::uint16_t* px = out.pixels();
  for (int y = top; y < std::min(Frame::kHeight, top + height); ++y) {
    for (int x = 0; x < Frame::kWidth; ++x) {
      std::uint16_t& p = px[y * Frame::kWidth + x];
      p = static_cast<std::uint16_t>((p >> 2) & 0x39E7);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size()) * kTextAdvance * scale;
    // The 6 is the upper half of the 12 rows added to the height.
    draw_text(out, std::max(0, (Frame::kWidth - width) / 2), top + 6 + static_cast<int>(i) * line_height,
              lines[i].c_str(), scale);
  }
  return out;
}

}  // namespace kit::present
