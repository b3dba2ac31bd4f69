#include "kit/raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace kit {
namespace {

#include "kit/font_glyphs.inc"

// round(x / 255) for 0 <= x <= 65535, without a division.
inline unsigned div255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Blends one RGB565 pixel over another at alpha a (0 to 255), each channel
// rounded to the nearest level; a = 0 gives d and a = 255 gives s exactly.
// Every intermediate fits in 16 bits (63 * 255 + 255 < 65536), which lets the
// compiler blend eight or sixteen pixels per instruction.
inline std::uint16_t blend565(std::uint16_t s, std::uint16_t d, std::uint16_t a) {
  const auto ia = static_cast<std::uint16_t>(255 - a);
  const auto mix = [](std::uint16_t x) {
    x = static_cast<std::uint16_t>(x + 128);
    return static_cast<std::uint16_t>((x + (x >> 8)) >> 8);
  };
  const auto r = mix(static_cast<std::uint16_t>((s >> 11) * a + (d >> 11) * ia));
  const auto g = mix(static_cast<std::uint16_t>(((s >> 5) & 63) * a + ((d >> 5) & 63) * ia));
  const auto b = mix(static_cast<std::uint16_t>((s & 31) * a + (d & 31) * ia));
  return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

// The first pixel whose centre lies at or right of the edge e. Far-off or
// non-finite edges are pulled in to a range where no arithmetic overflows;
// anything there is off screen anyway.
inline int first_covered(double e) {
  constexpr double kFar = 1 << 28;
  const double p = std::ceil(e - 0.5);
  if (!(p > -kFar)) return -(1 << 28);
  if (!(p < kFar)) return 1 << 28;
  return static_cast<int>(p);
}

}  // namespace

namespace {

// RGB888 to RGB565 by table: the same rounding as rgb_to_565, without a
// division per channel, for the millions of pixels loaded at start-up.
struct To565 {
  std::uint16_t r[256];
  std::uint16_t g[256];
  std::uint16_t b[256];
  To565() {
    for (unsigned v = 0; v < 256; ++v) {
      r[v] = static_cast<std::uint16_t>(((v * 31 + 127) / 255) << 11);
      g[v] = static_cast<std::uint16_t>(((v * 63 + 127) / 255) << 5);
      b[v] = static_cast<std::uint16_t>((v * 31 + 127) / 255);
    }
  }
};
const To565 kTo565;

// The colour of an RGBA word (red in the lowest byte), its alpha left out.
std::uint16_t word_to_565(std::uint32_t p) {
  return static_cast<std::uint16_t>(kTo565.r[p & 255] | kTo565.g[(p >> 8) & 255] | kTo565.b[(p >> 16) & 255]);
}

// Whether the eight bytes at `at` are `pattern`: stretches of one value are
// passed over eight bytes at a time.
bool eight_are(const std::uint8_t* at, std::uint64_t pattern) {
  std::uint64_t v;
  std::memcpy(&v, at, 8);
  return v == pattern;
}

}  // namespace

std::uint16_t rgb_to_565(int r, int g, int b) {
  return static_cast<std::uint16_t>(kTo565.r[std::clamp(r, 0, 255)] | kTo565.g[std::clamp(g, 0, 255)] |
                                    kTo565.b[std::clamp(b, 0, 255)]);
}

void Frame::to_rgb888(std::uint16_t c, std::uint8_t* rgb) {
  rgb[0] = static_cast<std::uint8_t>(((c >> 11) * 255 + 15) / 31);
  rgb[1] = static_cast<std::uint8_t>((((c >> 5) & 63) * 255 + 31) / 63);
  rgb[2] = static_cast<std::uint8_t>(((c & 31) * 255 + 15) / 31);
}

// ---- Image ----------------------------------------------------------------

Image::Box Image::visible_box(const Source& source, int x_at, int y_at, int w, int h, bool mirror) {
  bool clear[256] = {};
  if (source.palette != nullptr) {
    for (int i = 0; i < 256; ++i) clear[i] = source.palette[i] == 0;
  }
  // A picture's invisible background is one colour, so its stretches are
  // skipped eight pixels at a time.
  const auto eight_of = [](const std::uint8_t* at, std::uint8_t index) {
    return eight_are(at, 0x0101010101010101u * index);
  };
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = source.pixels + static_cast<size_t>(y_at + y) * source.pitch;
    int first = 0;
    int last = w - 1;
    if (source.palette != nullptr) {
      const std::uint8_t* in = row + x_at;
      while (first < w && clear[in[first]]) {
        const std::uint8_t index = in[first];
        while (first + 8 <= w && eight_of(in + first, index)) first += 8;
        while (first < w && in[first] == index) ++first;
      }
      if (first == w) continue;
      while (clear[in[last]]) {
        const std::uint8_t index = in[last];
        while (last - 8 >= first && eight_of(in + last - 7, index)) last -= 8;
        while (in[last] == index) --last;
      }
    } else {
      const auto word = [&](int x) {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<size_t>(x_at + x), 4);
        return v;
      };
      while (first < w && word(first) == 0) ++first;
      if (first == w) continue;
      while (word(last) == 0) --last;
    }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    if (y0 > y) y0 = y;
    y1 = y;
  }
  if (x1 < 0) return Box{};
  if (mirror) {
    const int m0 = w - 1 - x1;
    x1 = w - 1 - x0;
    x0 = m0;
  }
  return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Image::Image(const Source& source, int x, int y, int w, int h, bool mirror)
    : Image(source, x, y, w, h, mirror, visible_box(source, x, y, w, h, mirror)) {}

Image::Image(const Source& source, int x_at, int y_at, int w, int h, bool mirror, const Box& box)
    : w_(w), h_(h), bx_(box.x), by_(box.y), bw_(box.w), bh_(box.h) {
  const size_t n = static_cast<size_t>(bw_) * bh_;
  // Two bytes of colour and one of alpha a pixel, rounded up to whole words.
  memory_.reset(new std::uint8_t[((n * 3 + 7) & ~static_cast<size_t>(7)) + 1]);
  colour_ = reinterpret_cast<std::uint16_t*>(memory_.get());
  alpha_ = memory_.get() + 2 * n;
  row_runs_.reserve(static_cast<size_t>(bh_) + 1);
  // A sheet's frames are mostly palette pictures: each of the 256 colours is
  // converted once, not once a pixel, which halves the cost of cutting a
  // sheet at start-up.
  std::uint16_t palette_colour[256];
  std::uint8_t palette_alpha[256];
  if (source.palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t p = source.palette[i];
      palette_colour[i] = word_to_565(p);
      palette_alpha[i] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  // Source pixels of a stored row are read left to right, or right to left
  // when mirrored.
  const std::ptrdiff_t first_x = x_at + (mirror ? w - 1 - bx_ : bx_);
  const std::ptrdiff_t step = mirror ? -1 : 1;
  for (int row = 0; row < bh_; ++row) {
    const std::uint8_t* in = source.pixels + static_cast<size_t>(y_at + by_ + row) * source.pitch;
    std::uint16_t* c = colour_ + static_cast<size_t>(row) * bw_;
    std::uint8_t* a = alpha_ + static_cast<size_t>(row) * bw_;
    if (source.palette != nullptr) {
      const std::uint8_t* from = in + first_x;
      for (int i = 0; i < bw_; ++i) {
        const std::uint8_t index = from[i * step];
        c[i] = palette_colour[index];
        a[i] = palette_alpha[index];
      }
    } else {
      for (int i = 0; i < bw_; ++i) {
        std::uint32_t p;
        std::memcpy(&p, in + 4 * (first_x + i * step), 4);
        c[i] = word_to_565(p);
        a[i] = static_cast<std::uint8_t>(p >> 24);
      }
    }
    row_runs_.push_back(static_cast<std::uint32_t>(runs_.size()));
    // Split the row into maximal runs of opaque and of partly transparent
    // pixels; fully transparent pixels belong to no run.
    // Sprites are mostly long stretches of invisible or of opaque pixels,
    // which are skipped eight at a time.
    constexpr std::uint64_t kClear = 0;
    constexpr std::uint64_t kOpaque = ~std::uint64_t{0};
    int i = 0;
    while (i < bw_) {
      if (a[i] == 0) {
        ++i;
        while (i + 8 <= bw_ && eight_are(a + i, kClear)) i += 8;
        continue;
      }
      const bool opaque = a[i] == 255;
      int j = i + 1;
      if (opaque) {
        while (j + 8 <= bw_ && eight_are(a + j, kOpaque)) j += 8;
      }
      while (j < bw_ && a[j] != 0 && (a[j] == 255) == opaque) ++j;
      runs_.push_back(Run{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j - i), opaque});
      i = j;
    }
  }
  row_runs_.push_back(static_cast<std::uint32_t>(runs_.size()));
}

// ---- Frame ----------------------------------------------------------------

Frame::Frame() : pixels_(static_cast<size_t>(kWidth) * kHeight, 0) {}

void Frame::clear(std::uint16_t colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

int Frame::set_blend(int mode, int param) {
  if (mode == 0) {
    mode_ = 0;
    opacity_ = 255;
    return 0;
  }
  if (mode == 1) {
    mode_ = 1;
    opacity_ = std::clamp(param, 0, 255);
    return 0;
  }
  return -1;
}

namespace {

// The blending loops, built twice: for any x86-64 and for processors with
// AVX2, which blend sixteen pixels at a time instead of eight. The machine
// picks one when the program starts; both give the same pixels.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KZ_BLEND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KZ_BLEND_CLONES
#endif

KZ_BLEND_CLONES void blend_colour(std::uint16_t* __restrict dst, int n, std::uint16_t colour, std::uint16_t a) {
  for (int i = 0; i < n; ++i) dst[i] = blend565(colour, dst[i], a);
}

KZ_BLEND_CLONES void blend_pixels(std::uint16_t* __restrict dst, const std::uint16_t* __restrict src, int n,
                                  std::uint16_t a) {
  for (int i = 0; i < n; ++i) dst[i] = blend565(src[i], dst[i], a);
}

// No branch per pixel: alpha 0 and 255 come out exact from the blend.
KZ_BLEND_CLONES void blend_with_alpha(std::uint16_t* __restrict dst, const std::uint16_t* __restrict src,
                                      const std::uint8_t* __restrict alpha, int n, std::uint16_t opacity) {
  for (int i = 0; i < n; ++i) {
    const auto a = static_cast<std::uint16_t>(div255(static_cast<unsigned>(alpha[i]) * opacity));
    dst[i] = blend565(src[i], dst[i], a);
  }
}

}  // namespace

void Frame::fill_span(std::uint16_t* dst, int n, std::uint16_t colour) {
  if (opacity_ == 255) {
    std::fill(dst, dst + n, colour);
  } else if (opacity_ != 0) {
    blend_colour(dst, n, colour, static_cast<std::uint16_t>(opacity_));
  }
}

void Frame::blend_span(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int n, bool use_alpha) {
  const auto op = static_cast<std::uint16_t>(opacity_);
  if (use_alpha) {
    blend_with_alpha(dst, src, alpha, n, op);
  } else if (op == 255) {
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(std::uint16_t));
  } else if (op != 0) {
    blend_pixels(dst, src, n, op);
  }
}

void Frame::fill_rect(int x1, int y1, int x2, int y2, std::uint16_t colour, bool filled) {
  if (!filled) {
    if (x2 - x1 <= 0 || y2 - y1 <= 0) return;
    fill_rect(x1, y1, x2, y1 + 1, colour, true);
    if (y2 - 1 > y1) fill_rect(x1, y2 - 1, x2, y2, colour, true);
    fill_rect(x1, y1 + 1, x1 + 1, y2 - 1, colour, true);
    if (x2 - 1 > x1) fill_rect(x2 - 1, y1 + 1, x2, y2 - 1, colour, true);
    return;
  }
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kWidth);
  y2 = std::min(y2, kHeight);
  if (x1 >= x2 || y1 >= y2) return;
  for (int y = y1; y < y2; ++y) fill_span(pixels_.data() + y * kWidth + x1, x2 - x1, colour);
}

void Frame::blit(const Image& image, int x0, int y0, bool trans) {
  if (opacity_ == 0) return;
  if (!trans) {
    // Drawn without its alpha the image is a full rectangle: transparent
    // black around the stored box shows as black.
    const int bx = x0 + image.box_x();
    const int by = y0 + image.box_y();
    const int bx1 = bx + image.box_width();
    const int by1 = by + image.box_height();
    const int x1 = x0 + image.width();
    const int y1 = y0 + image.height();
    if (image.box_width() == 0) {
      fill_rect(x0, y0, x1, y1, 0, true);
      return;
    }
    fill_rect(x0, y0, x1, by, 0, true);
    fill_rect(x0, by1, x1, y1, 0, true);
    fill_rect(x0, by, bx, by1, 0, true);
    fill_rect(bx1, by, x1, by1, 0, true);
  }
  x0 += image.box_x();
  y0 += image.box_y();
  const int w = image.box_width();
  const int h = image.box_height();
  // Clip in box coordinates: columns [cx0, cx1), rows [ry0, ry1).
  const int cx0 = std::max(0, -x0);
  const int cx1 = std::min(w, kWidth - x0);
  const int ry0 = std::max(0, -y0);
  const int ry1 = std::min(h, kHeight - y0);
  if (cx0 >= cx1 || ry0 >= ry1) return;
  for (int row = ry0; row < ry1; ++row) {
    std::uint16_t* dst = pixels_.data() + (y0 + row) * kWidth + x0;
    const std::uint16_t* src = image.colour_row(row);
    const std::uint8_t* alpha = image.alpha_row(row);
    if (!trans) {
      blend_span(dst + cx0, src + cx0, alpha + cx0, cx1 - cx0, false);
      continue;
    }
    for (const Image::Run* r = image.runs_begin(row); r != image.runs_end(row); ++r) {
      const int a = std::max<int>(r->x, cx0);
      const int b = std::min<int>(r->x + r->len, cx1);
      if (a >= b) continue;
      blend_span(dst + a, src + a, alpha + a, b - a, !r->opaque);
    }
  }
}

void Frame::draw_image(const Image& image, float x, float y, bool trans) {
  blit(image, first_covered(x), first_covered(y), trans);
}

void Frame::draw_rotated(const Image& image, float cx, float cy, float scale, float angle, bool trans, bool mirror) {
  const double w = image.width();
  const double h = image.height();
  if (scale == 1.0f && angle == 0.0f && !mirror) {
    blit(image, first_covered(cx - w / 2), first_covered(cy - h / 2), trans);
    return;
  }
  if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(angle) || !std::isfinite(cx) || !std::isfinite(cy) ||
      opacity_ == 0) {
    return;
  }
  const double c = std::cos(static_cast<double>(angle));
  const double s = std::sin(static_cast<double>(angle));
  const double k = 1.0 / scale;
  // Bounding box of the turned image on screen.
  const double ex = (std::abs(c) * w + std::abs(s) * h) * scale / 2;
  const double ey = (std::abs(s) * w + std::abs(c) * h) * scale / 2;
  const int px0 = std::max(0, first_covered(cx - ex) - 1);
  const int px1 = std::min(kWidth, first_covered(cx + ex) + 1);
  const int py0 = std::max(0, first_covered(cy - ey) - 1);
  const int py1 = std::min(kHeight, first_covered(cy + ey) + 1);
  const int iw = image.width();
  const int ih = image.height();
  const unsigned op = static_cast<unsigned>(opacity_);
  // Along a row the image coordinates change by a constant step.
  const double du = c * k;
  const double dv = -s * k;
  for (int py = py0; py < py1; ++py) {
    const double dy = py + 0.5 - cy;
    std::uint16_t* dst = pixels_.data() + py * kWidth;
    // Map the row's first pixel centre back into the image (inverse
    // rotation and scale).
    const double dx0 = px0 + 0.5 - cx;
    double u = (c * dx0 + s * dy) * k + w / 2;
    double v = (-s * dx0 + c * dy) * k + h / 2;
    for (int px = px0; px < px1; ++px, u += du, v += dv) {
      if (!(u >= 0.0 && v >= 0.0 && u < w && v < h)) continue;
      // Mirroring picks the opposite column but covers the same pixels.
      const int column = std::min(static_cast<int>(u), iw - 1);
      const int iu = (mirror ? iw - 1 - column : column) - image.box_x();
      const int iv = std::min(static_cast<int>(v), ih - 1) - image.box_y();
      std::uint16_t src = 0;
      unsigned alpha = 0;
      if (iu >= 0 && iv >= 0 && iu < image.box_width() && iv < image.box_height()) {
        src = image.colour_row(iv)[iu];
        alpha = image.alpha_row(iv)[iu];
      }
      const auto a = static_cast<std::uint16_t>(trans ? div255(alpha * op) : op);
      if (a != 0) dst[px] = blend565(src, dst[px], a);
    }
  }
}

// ---- TextLog ----------------------------------------------------------------

void TextLog::print(const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!line_open_) {
      lines_.emplace_back();
      line_open_ = true;
      if (static_cast<int>(lines_.size()) > kMaxLines) lines_.erase(lines_.begin());
    }
    if (*p == '\n') {
      line_open_ = false;
    } else if (lines_.back().size() < 200) {
      lines_.back().push_back(*p);
    }
  }
}

const unsigned char* glyph_rows(char c) {
  static_assert(kGlyphColumns == kGlyphWidth && kGlyphRows == kGlyphHeight);
  const auto u = static_cast<unsigned char>(c);
  return kGlyphs[(u >= 32 && u < 127) ? u - 32 : '?' - 32];
}

void draw_text(Frame& frame, int left, int top, const char* text, int scale) {
  std::uint16_t* px = frame.pixels();
  const auto block = [px, scale](int x, int y, std::uint16_t c) {
    for (int sy = y; sy < y + scale; ++sy) {
      for (int sx = x; sx < x + scale; ++sx) {
        if (sx >= 0 && sy >= 0 && sx < Frame::kWidth && sy < Frame::kHeight) px[sy * Frame::kWidth + sx] = c;
      }
    }
  };
  constexpr std::uint16_t kInk = 0xFFFF;
  constexpr std::uint16_t kShade = 0x0000;
  // A dark outline first, so the white text reads on any picture; the whole
  // line's outline before its ink, or a neighbour's outline would bite into it.
  for_each_text_pixel(text, left, top, scale, [&](int x, int y) {
    block(x - scale, y, kShade);
    block(x + scale, y, kShade);
    block(x, y - scale, kShade);
    block(x, y + scale, kShade);
  });
  for_each_text_pixel(text, left, top, scale, [&](int x, int y) { block(x, y, kInk); });
}

void TextLog::draw(Frame& frame) const {
  // Lines are further apart than a glyph and its outline are tall, so drawing
  // them one by one gives the same picture as one pass over all of them.
  for (size_t line = 0; line < lines_.size(); ++line) {
    const std::string text(lines_[line].begin(), lines_[line].end());
    draw_text(frame, 2, 1 + static_cast<int>(line) * kLineHeight, text.c_str());
  }
}

}  // namespace kit
