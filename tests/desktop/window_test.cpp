// The window's picture: the whole-number scale for every window size, the
// picture read back from the renderer after a flip (each game pixel an n x n
// block, black bars), full screen by F11 and Alt+Return without losing a
// key, and the dimmed "Paused" picture that leaves the game's frame alone.
// On SDL's dummy video driver, whose desktop is 1024 x 768.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "desktop/desktop_fixture.h"
#include "kit/desktop/desktop_parts.h"
#include "kit/desktop/present.h"
#include "kit/kit.h"
#include "kit/shared.h"
#include "support/replay_run.h"

namespace kit {
namespace {

// With a 512 x 384 frame, 1200 x 720 allows 2.34 across but only 1.875 down, so the scale is 1 and
// the bars are (1200 - 512) / 2 = 344 and (720 - 384) / 2 = 168.
TEST(Placement, LargestWholeScaleCentredOrANearestShrink) {
  const struct {
    int out_w, out_h;
    // A scale of 0 marks the shrunk case, where the size comes from the tighter side and fractions
    // are dropped: 640 x 200 gives 200 * 512 / 384 = 266 wide, at x = (640 - 266) / 2 = 187.
    present::Placement want;
  } cases[] = {
      {512, 384, {1, 0, 0, 512, 384}},         {1024, 768, {2, 0, 0, 1024, 768}},
      {1200, 720, {1, 344, 168, 512, 384}},  // 1.875 would make uneven columns
      {1100, 800, {2, 38, 16, 1024, 768}},     {2048, 1536, {4, 0, 0, 2048, 1536}},
      {3840, 2160, {5, 640, 120, 2560, 1920}}, {400, 300, {0, 0, 0, 400, 300}},  // smaller than the frame: shrunk
      {300, 400, {0, 0, 87, 300, 225}},        {640, 200, {0, 187, 0, 266, 200}},
  };
  for (const auto& c : cases) {
    const present::Placement p = present::place(c.out_w, c.out_h);
    EXPECT_EQ((std::vector<int>{p.scale, p.x, p.y, p.w, p.h}),
              (std::vector<int>{c.want.scale, c.want.x, c.want.y, c.want.w, c.want.h}))
        << c.out_w << " x " << c.out_h;
  }
}

TEST(Placement, ExpandWritesEveryGamePixelAsAUniformBlock) {
  std::vector<std::uint16_t> frame(Frame::kWidth * Frame::kHeight);
  // Multiplying scatters the values, so a pixel taken from a neighbouring column or row is very
  // unlikely to match by chance.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
  std::vector<std::uint32_t> lut(65536);
  // Each of the 65536 colours gets a different entry, so a wrong lookup cannot pass for the right
  // one.
  for (size_t c = 0; c < lut.size(); ++c) lut[c] = static_cast<std::uint32_t>(c * 0x10001u + 7);
  for (const int scale : {1, 2, 3, 4, 6}) {
    const int pitch = Frame::kWidth * scale * 4 + 64;  // rows may be padded
    std::vector<std::uint8_t> out(static_cast<size_t>(pitch) * Frame::kHeight * scale, 0xEE);
    present::expand(frame.data(), lut.data(), scale, out.data(), pitch);
    int wrong = 0;
    for (int y = 0; y < Frame::kHeight * scale; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(out.data() + static_cast<size_t>(y) * pitch);
      for (int x = 0; x < Frame::kWidth * scale; ++x) {
        // Dividing by the scale leads back to the game pixel: at scale 3, x = 7 and y = 4 belong
        // to column 2 of row 1.
        wrong += row[x] != lut[frame[(y / scale) * Frame::kWidth + x / scale]];
      }
      // The first byte after each row must still hold the 0xEE fill, which catches a write running
      // past the row's end.
      wrong += out[static_cast<size_t>(y) * pitch + Frame::kWidth * scale * 4] != 0xEE;  // padding kept
    }
    EXPECT_EQ(wrong, 0) << "scale " << scale;
  }
}

class Window : public test::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    // A fatal failure in the base SetUp() only returns from that function, so it has to be checked
    // here before the kit is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(process_messages(), 0);
  }
  // A pattern with a different colour in every neighbouring game pixel.
  static void draw_pattern() {
    // Columns go in threes: two are filled and the third stays as cleared. The last group starts
    // at 510 and has only its two filled columns.
    clear_screen();
    for (int y = 0; y < Frame::kHeight; y += 1) {
      for (int x = 0; x < Frame::kWidth; x += 3) {
        fill_rect(x, y, x + 1, y + 1, pack_colour((x * 7) & 255, (y * 5) & 255, (x + y) & 255), 1);
        fill_rect(x + 1, y, x + 2, y + 1, pack_colour(255, (x * 3) & 255, 0), 1);
      }
    }
  }
  // What the window shows, as 0xRRGGBB.
  static std::vector<std::uint32_t> screen(int* w, int* h) {
    SDL_GetRendererOutputSize(desktop_window::renderer(), w, h);
    std::vector<std::uint32_t> px(static_cast<size_t>(*w) * *h);
    SDL_RenderReadPixels(desktop_window::renderer(), nullptr, SDL_PIXELFORMAT_RGB888, px.data(), *w * 4);
    // The top byte of this pixel format carries no colour and may hold anything, so it is masked
    // off before comparing.
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }
  // Goes through the frame's own conversion, so expected colours are rounded just as the kit
  // rounds them.
  static std::uint32_t shown(std::uint16_t c) {
    std::uint8_t rgb[3];
    Frame::to_rgb888(c, rgb);
    return (static_cast<std::uint32_t>(rgb[0]) << 16) | (rgb[1] << 8) | rgb[2];
  }
  static bool fullscreen() {
    return (SDL_GetWindowFlags(desktop_window::window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  }
};

TEST_F(Window, OpensAtTheLargestWholeMultipleOfTheFrame) {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(desktop_window::window(), &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
}

// Resized to sizes between whole multiples, every game pixel is still a
// uniform n x n block of its own colour, centred on black.
TEST_F(Window, ResizedWindowShowsUniformBlocksOnBlack) {
  // The sizes give scales 1, 2 and 2. Keep any new size at least as large as the frame, since the
  // check below divides by the scale and a shrunk picture has scale 0.
  for (const auto& [ww, wh] : {std::pair{1200, 720}, std::pair{1100, 800}, std::pair{1024, 768}}) {
    SDL_SetWindowSize(desktop_window::window(), ww, wh);
    // Lets the kit take in the resize before the frame is drawn and flipped.
    process_messages();
    draw_pattern();
    ASSERT_EQ(flip_screen(), 0);
    int w = 0;
    int h = 0;
    const std::vector<std::uint32_t> px = screen(&w, &h);
    ASSERT_EQ(w, ww);
    const present::Placement p = present::place(w, h);
    EXPECT_EQ(desktop_window::last_scale(), p.scale);
    const std::uint16_t* frame = shared::state().frame.pixels();
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
        const std::uint32_t want =
            inside ? shown(frame[((y - p.y) / p.scale) * Frame::kWidth + (x - p.x) / p.scale]) : 0;
        wrong += px[static_cast<size_t>(y) * w + x] != want;
      }
    }
    EXPECT_EQ(wrong, 0) << ww << " x " << wh;
  }
}

TEST_F(Window, F11AndAltReturnToggleFullScreenWithoutLosingKeys) {
  std::uint8_t keys[256];
  ASSERT_FALSE(fullscreen());
  push_key(SDL_SCANCODE_Z, true);
  push_key(SDL_SCANCODE_F11, true);
  push_key(SDL_SCANCODE_F11, false);
  // Z is already up again before the kit sees any of the four events, so the read below finds it
  // only if the kit remembers the tap.
  push_key(SDL_SCANCODE_Z, false);
  ASSERT_EQ(process_messages(), 0);
  EXPECT_TRUE(fullscreen());
  read_keyboard(keys);
  // The array is indexed by the game's key numbers, not SDL's scancodes: 44 is Z, 50 is M and 28
  // is Return.
  EXPECT_NE(keys[44], 0) << "the tap around the toggle is kept";
  draw_pattern();
  EXPECT_EQ(flip_screen(), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "no pointer over a full screen";

  push_key(SDL_SCANCODE_RETURN, true, false, KMOD_LALT);
  push_key(SDL_SCANCODE_M, true);
  ASSERT_EQ(process_messages(), 0);
  EXPECT_FALSE(fullscreen());
  read_keyboard(keys);
  EXPECT_NE(keys[50], 0);
  EXPECT_EQ(keys[28], 0) << "Return pressed for the toggle is no Return for the game";
  // Return is still down from the toggle. Its release is processed in a call of its own, so that
  // the next press counts as a new one.
  push_key(SDL_SCANCODE_RETURN, false);
  push_key(SDL_SCANCODE_M, false);
  process_messages();
  push_key(SDL_SCANCODE_RETURN, true);
  process_messages();
  read_keyboard(keys);
  EXPECT_NE(keys[28], 0) << "a plain Return afterwards is";
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  SDL_PushEvent(&motion);
  process_messages();
  EXPECT_EQ(flip_screen(), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "a moving pointer shows in a window";
}

TEST_F(Window, PausedWindowShowsTheLastFrameDimmedWithAPausedLine) {
  clear_screen();
  fill_rect(0, 0, Frame::kWidth, Frame::kHeight, pack_colour(200, 160, 120), 1);
  ASSERT_EQ(flip_screen(), 0);
  // This has to be a copy: a pointer into the live frame would compare the frame with itself.
  const std::vector<std::uint16_t> game_frame(shared::state().frame.pixels(),
                                              shared::state().frame.pixels() + Frame::kWidth * Frame::kHeight);
  // Queued before the thread starts, so the loss always comes ahead of the gain. The gain needs
  // another thread because this one is inside process_messages() during the pause; the 100 ms
  // leave time for the paused picture to be drawn.
  push_window(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread back([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  ASSERT_EQ(process_messages(), 0);
  back.join();
  // The window still shows what the pause drew.
  int w = 0;
  int h = 0;
  const std::vector<std::uint32_t> px = screen(&w, &h);
  const std::uint16_t colour = static_cast<std::uint16_t>(pack_colour(200, 160, 120));
  // Halves all three colour fields at once. The mask clears bits 15, 10 and 4, where the shift
  // drops a neighbour's lowest bit into the top of a field; a five-bit 25 becomes 12.
  const std::uint32_t dim = shown(static_cast<std::uint16_t>((colour >> 1) & 0x7BEF));
  // The window is exactly twice the frame, so there are no bars and the first pixel belongs to the
  // picture.
  EXPECT_EQ(px[0], dim) << "the corner is dimmed";
  int white = 0;
  for (int y = h / 2 - 20; y < h / 2 + 20; ++y) {
    for (int x = w / 2 - 60; x < w / 2 + 60; ++x) white += px[static_cast<size_t>(y) * w + x] == 0xFFFFFF;
  }
  // The box is 120 x 40 window pixels. At scale 2 a game pixel counts four times, so this asks for
  // more than 25 white game pixels.
  EXPECT_GT(white, 100) << "the Paused line in the middle";
  EXPECT_TRUE(std::equal(game_frame.begin(), game_frame.end(), shared::state().frame.pixels()))
      << "the game's frame is untouched";
}

}  // namespace
}  // namespace kit
