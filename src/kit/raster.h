// The software rasteriser behind every kit: one 512 x 384 RGB565 frame and the
// images drawn into it.
//
// Both the desktop and the headless kit draw through this code, so a frame is
// the same bit for bit with or without a window. Images are cut from decoded
// sheets; as a frame is cut its rows are split into runs of opaque, partly
// transparent and invisible pixels, so that the common case, an unscaled
// opaque or cut-out sprite, is drawn as plain copies with no test per pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

// 8-bit red, green, blue to RGB565, rounding to the nearest level.
std::uint16_t rgb_to_565(int r, int g, int b);

// One drawable frame of a sheet.
//
// Only the smallest box holding every visible pixel is stored when all pixels
// outside it are fully transparent black (what image editors and our own
// generator write): big, mostly empty frames then cost little memory and no
// drawing time. Outside the box the image reads as transparent black, which
// is exactly what was there.
class Image {
 public:
  struct Run {
    std::uint16_t x;    // first pixel of the run, relative to the box
    std::uint16_t len;  // pixels in the run
    bool opaque;        // every alpha 255: drawn by copying
  };

  // Decoded pixels of a whole sheet: 8-bit RGBA, or 8-bit palette indices
  // with the palette's colours as RGBA (red in the lowest byte).
  struct Source {
    const std::uint8_t* pixels;
    int pitch;                     // bytes from one row to the next
    const std::uint32_t* palette;  // null for RGBA pixels
  };

  // Converts the w x h rectangle at (x, y) of `source`, keeping the pixels of
  // its box (see above). With `mirror` the rectangle is stored flipped left
  // to right.
  Image(const Source& source, int x, int y, int w, int h, bool mirror);

  int width() const { return w_; }
  int height() const { return h_; }
  // The stored box, in image coordinates.
  int box_x() const { return bx_; }
  int box_y() const { return by_; }
  int box_width() const { return bw_; }
  int box_height() const { return bh_; }
  // Rows of the box; `row` counts from the box's top.
  const std::uint16_t* colour_row(int row) const { return colour_ + row * bw_; }
  const std::uint8_t* alpha_row(int row) const { return alpha_ + row * bw_; }
  // The visible runs of one box row, left to right.
  const Run* runs_begin(int row) const { return runs_.data() + row_runs_[row]; }
  const Run* runs_end(int row) const { return runs_.data() + row_runs_[row + 1]; }

 private:
  // A rectangle within the image.
  struct Box {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
  };

  // The smallest box around the pixels of the w x h rectangle at (x, y) of
  // `source` that are not transparent black, in the image's own coordinates
  // (after mirroring, when asked). Empty when every pixel is.
  static Box visible_box(const Source& source, int x, int y, int w, int h, bool mirror);

  Image(const Source& source, int x, int y, int w, int h, bool mirror, const Box& box);

  int w_;
  int h_;
  int bx_ = 0;
  int by_ = 0;
  int bw_ = 0;
  int bh_ = 0;
  std::unique_ptr<std::uint8_t[]> memory_;  // the box's colour rows, then its alpha rows
  std::uint16_t* colour_ = nullptr;
  std::uint8_t* alpha_ = nullptr;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> row_runs_;
};

// The frame every draw goes into.
class Frame {
 public:
  static constexpr int kWidth = 512;
  static constexpr int kHeight = 384;

  Frame();

  std::uint16_t* pixels() { return pixels_.data(); }
  const std::uint16_t* pixels() const { return pixels_.data(); }
  std::uint16_t at(int x, int y) const { return pixels_[y * kWidth + x]; }

  void clear(std::uint16_t colour);
  // Mode 0 opaque, 1 alpha blending at opacity `param`; -1 for other modes.
  int set_blend(int mode, int param);
  int blend_mode() const { return mode_; }
  int opacity() const { return opacity_; }

  // x1 <= x < x2, y1 <= y < y2, clipped; `filled` false draws the outline.
  void fill_rect(int x1, int y1, int x2, int y2, std::uint16_t colour, bool filled);
  // Top-left corner at (x, y); pixel centres decide which pixels are covered.
  void draw_image(const Image& image, float x, float y, bool trans);
  // Centred on (cx, cy), scaled, rotated clockwise by `angle` radians, and
  // mirrored left to right first when asked. Nearest-neighbour sampling at
  // pixel centres: no gaps or seams, and at scale 1, angle 0 exactly the
  // pixels of draw_image at the same place.
  void draw_rotated(const Image& image, float cx, float cy, float scale, float angle, bool trans, bool mirror);

  // Expands to 8-bit red, green, blue the way the window shows the frame.
  static void to_rgb888(std::uint16_t c, std::uint8_t* rgb);

 private:
  void blit(const Image& image, int x0, int y0, bool trans);
  void blend_span(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int n, bool use_alpha);
  void fill_span(std::uint16_t* dst, int n, std::uint16_t colour);

  std::vector<std::uint16_t> pixels_;
  int mode_ = 0;
  int opacity_ = 255;
};

// The on-screen text log: lines added by the game, drawn over every frame at
// the top-left in a built-in bitmap font, keeping the newest lines that fit.
// The text log's font: 6 pixels a character, 10 rows tall.
inline constexpr int kTextAdvance = 6;
inline constexpr int kTextHeight = 10;

// A character's glyph: kGlyphRows rows of kGlyphColumns pixels, the leftmost
// pixel in the row's highest used bit; '?' for a character outside
// printable ASCII.
inline constexpr int kGlyphColumns = 7;
inline constexpr int kGlyphRows = 10;
const unsigned char* glyph_rows(char c);

// Calls lit(x, y) for every set pixel of the font in one line of text whose
// first character's cell is at (left, top), each font pixel `scale` pixels
// wide and high: (x, y) is the top-left of its block.
template <typename Lit>
void for_each_text_pixel(const char* text, int left, int top, int scale, Lit lit) {
  for (int x0 = left; *text != '\0'; ++text, x0 += kTextAdvance * scale) {
    const unsigned char* rows = glyph_rows(*text);
    for (int gy = 0; gy < kGlyphRows; ++gy) {
      for (int gx = 0; gx < kGlyphColumns; ++gx) {
        if (rows[gy] & (1u << (kGlyphColumns - 1 - gx))) lit(x0 + gx * scale, top + gy * scale);
      }
    }
  }
}

// Draws one line of printable ASCII in white with a black outline, its first
// character's cell at (left, top), each font pixel `scale` pixels wide and
// high, clipped to the frame.
void draw_text(Frame& frame, int left, int top, const char* text, int scale = 1);

class TextLog {
 public:
  static constexpr int kLineHeight = 11;
  static constexpr int kMaxLines = Frame::kHeight / kLineHeight;

  void print(const char* text);
  void draw(Frame& frame) const;
  bool empty() const { return lines_.empty(); }
  const std::vector<std::vector<char>>& lines() const { return lines_; }

 private:
  std::vector<std::vector<char>> lines_;
  bool line_open_ = false;
};

}  // namespace kit
