// The desktop kit's window: the finished frame scaled by a whole number into
// one streaming texture in a format the renderer takes natively (so SDL
// converts nothing behind our back) and copied 1:1, never waiting for the
// vertical blank: the frame pacing keeps time, and vsync would only add a
// frame of delay.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "kit/desktop/desktop_parts.h"
#include "kit/desktop/present.h"
#include "kit/shared.h"
#include "kit/terminal.h"

namespace kit::desktop_window {
namespace {

#include "kit/icon_rgba.inc"

// A still pointer over a window hides after this long.
constexpr Uint32 kPointerRestMs = 2000;

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Uint32 format = SDL_PIXELFORMAT_ARGB8888;
  int texture_scale = 0;              // whole scale the texture holds
  std::vector<std::uint32_t> expand;  // RGB565 to the texture's 32-bit format
  int last_scale = 0;
  Uint32 last_motion = 0;
  bool pointer_shown = true;
  SDL_Rect area{};      // the desktop's usable area when the window opened
  bool placed = false;  // its frame checked against that area, once
};

Window& win() {
  static Window w;
  return w;
}

void set_icon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kIconRgba), 32, 32, 32, 32 * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (icon != nullptr) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
}

Uint32 native_format(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
      const Uint32 f = info.texture_formats[i];
      if (SDL_BITSPERPIXEL(f) == 24 && SDL_BYTESPERPIXEL(f) == 4 && !SDL_ISPIXELFORMAT_ALPHA(f)) {
        return f;
      }
      if (f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_ABGR8888) return f;
    }
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

// The texture holds the frame already enlarged, so the renderer copies it
// without scaling; only below 1x does it shrink, sampling nearest.
bool fit_texture(int scale) {
  Window& w = win();
  scale = std::max(scale, 1);
  if (w.texture != nullptr && w.texture_scale == scale) return true;
  if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
  w.texture = SDL_CreateTexture(w.renderer, w.format, SDL_TEXTUREACCESS_STREAMING, Frame::kWidth * scale,
                                Frame::kHeight * scale);
  w.texture_scale = w.texture != nullptr ? scale : 0;
  return w.texture != nullptr;
}

void show_pointer(bool shown) {
  Window& w = win();
  if (w.pointer_shown == shown) return;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  w.pointer_shown = shown;
}

bool fullscreen() { return (SDL_GetWindowFlags(win().window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

}  // namespace

bool create(const shared::WindowSettings& settings) {
  Window& w = win();
  SDL_Rect area{0, 0, Frame::kWidth, Frame::kHeight};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) SDL_GetDisplayBounds(0, &area);
  w.area = area;
  w.placed = !settings.windowed;
  const present::Placement size = present::place(area.w, area.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!settings.windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w.window =
      SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
  if (w.window == nullptr) return false;
  SDL_SetWindowMinimumSize(w.window, 64, 48);
  if (settings.game_icon) set_icon(w.window);
  w.last_motion = SDL_GetTicks();
  w.pointer_shown = true;
  return true;
}

bool start_drawing() {
  Window& w = win();
  w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  if (w.renderer == nullptr) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (w.renderer == nullptr) return false;
  w.format = native_format(w.renderer);
  int out_w = 0;
  int out_h = 0;
  SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
  if (!fit_texture(present::place(out_w, out_h).scale)) return false;
  SDL_PixelFormat* pf = SDL_AllocFormat(w.format);
  if (pf == nullptr) return false;
  w.expand.resize(65536);
  for (int c = 0; c < 65536; ++c) {
    std::uint8_t rgb[3];
    Frame::to_rgb888(static_cast<std::uint16_t>(c), rgb);
    w.expand[static_cast<size_t>(c)] = SDL_MapRGBA(pf, rgb[0], rgb[1], rgb[2], 255);
  }
  SDL_FreeFormat(pf);
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(w.renderer, &info) == 0) {
    // The driver and the renderer may be named in the environment.
    shared::log_line("video: " + terminal::excerpt(SDL_GetCurrentVideoDriver()) + ", renderer " +
                     terminal::excerpt(info.name) + ", texture " + SDL_GetPixelFormatName(w.format));
  }
  return true;
}

int present(const Frame& frame) {
  Window& w = win();
  if (w.renderer == nullptr) return -1;
  int out_w = 0;
  int out_h = 0;
  if (SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h) != 0) return -1;
  const present::Placement p = present::place(out_w, out_h);
  if (!fit_texture(p.scale)) return -1;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(w.texture, nullptr, &pixels, &pitch) != 0) return -1;
  present::expand(frame.pixels(), w.expand.data(), w.texture_scale, pixels, pitch);
  SDL_UnlockTexture(w.texture);
  // Only the bars around the picture need black; the picture covers the rest.
  SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
  const SDL_Rect bars[4] = {{0, 0, out_w, p.y},
                            {0, p.y + p.h, out_w, out_h - p.y - p.h},
                            {0, p.y, p.x, p.h},
                            {p.x + p.w, p.y, out_w - p.x - p.w, p.h}};
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(w.renderer, &bar);
  }
  const SDL_Rect dst{p.x, p.y, p.w, p.h};
  SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
  SDL_RenderPresent(w.renderer);
  w.last_scale = p.scale;
  return 0;
}

void present_paused(const Frame& last) { present(present::paused_picture(last)); }

int present_notice(const Frame& frame, const std::string& notice) {
  return present(present::notice_picture(frame, notice));
}

void toggle_fullscreen() {
  Window& w = win();
  if (w.window == nullptr) return;
  SDL_SetWindowFullscreen(w.window, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  w.last_motion = SDL_GetTicks();
  tick();
}

void keep_on_screen() {
  Window& w = win();
  if (w.placed || w.window == nullptr) return;
  // The window manager's frame is only known once it has framed the window.
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) != 0 || top <= 0) return;
  w.placed = true;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(w.window, &x, &y);
  SDL_GetWindowSize(w.window, &width, &height);
  const SDL_Rect& a = w.area;
  if (x - left >= a.x && y - top >= a.y && x + width + right <= a.x + a.w && y + height + bottom <= a.y + a.h) {
    return;
  }
  // The size was chosen for the usable area without the frame. Where the
  // framed window does not fit (a screen exactly a whole multiple high, say),
  // it takes the next smaller whole scale; then it is centred with its frame,
  // or the window manager would leave the bottom rows off screen.
  const int room_w = a.w - left - right;
  const int room_h = a.h - top - bottom;
  if (width > room_w || height > room_h) {
    const present::Placement fit = present::place(room_w, room_h);
    width = fit.scale >= 1 ? Frame::kWidth * fit.scale : std::max(fit.w, 1);
    height = fit.scale >= 1 ? Frame::kHeight * fit.scale : std::max(fit.h, 1);
    SDL_SetWindowSize(w.window, width, height);
  }
  SDL_SetWindowPosition(w.window, a.x + left + std::max(0, (room_w - width) / 2),
                        a.y + top + std::max(0, (room_h - height) / 2));
}

void mouse_moved() {
  win().last_motion = SDL_GetTicks();
  if (win().window != nullptr && !fullscreen()) show_pointer(true);
}

void tick() {
  Window& w = win();
  if (w.window == nullptr) return;
  const bool still = SDL_GetTicks() - w.last_motion >= kPointerRestMs;
  show_pointer(!fullscreen() && !still);
}

void destroy() {
  Window& w = win();
  show_pointer(true);
  if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
  if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
  if (w.window != nullptr) SDL_DestroyWindow(w.window);
  w = Window();
}

SDL_Window* window() { return win().window; }
SDL_Renderer* renderer() { return win().renderer; }
int last_scale() { return win().last_scale; }

}  // namespace kit::desktop_window
