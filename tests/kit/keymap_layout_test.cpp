// Letter keys follow the keyboard's labels, everything else its positions:
// the layout table built from what each layout's keys give.
#include <gtest/gtest.h>

#include <map>

#include "kit/desktop/keymap.h"

namespace kit::keymap {
namespace {

// The keys that differ from US QWERTY in each layout; the rest as US.
std::map<SDL_Scancode, SDL_Keycode> g_differs;

SDL_Keycode key_of(SDL_Scancode sc) {
  const auto it = g_differs.find(sc);
  if (it != g_differs.end()) return it->second;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return SDLK_a + (sc - SDL_SCANCODE_A);
  return SDL_GetKeyFromScancode(sc);
}

TEST(KeyLayout, LettersActByTheirLabelOtherKeysByPosition) {
  const struct {
    const char* name;
    std::map<SDL_Scancode, SDL_Keycode> differs;
    std::map<SDL_Scancode, int> want;  // scancode (US position) -> DirectInput code
  } layouts[] = {
      {"US", {}, {{SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_SEMICOLON, 39}}},
      {"German",
       {{SDL_SCANCODE_Y, SDLK_z}, {SDL_SCANCODE_Z, SDLK_y}, {SDL_SCANCODE_SEMICOLON, 0xF6}},
       {{SDL_SCANCODE_Y, 44}, {SDL_SCANCODE_Z, 21}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_SEMICOLON, 39}}},
      {"French",
       {{SDL_SCANCODE_Q, SDLK_a},
        {SDL_SCANCODE_A, SDLK_q},
        {SDL_SCANCODE_W, SDLK_z},
        {SDL_SCANCODE_Z, SDLK_w},
        {SDL_SCANCODE_M, SDLK_COMMA},
        {SDL_SCANCODE_SEMICOLON, SDLK_m}},
       // The key labelled M sits where US has the semicolon, no letter
       // position: it stays the semicolon; the position of M gives a comma
       // and keeps acting as M.
       {{SDL_SCANCODE_W, 44},
        {SDL_SCANCODE_Z, 17},
        {SDL_SCANCODE_Q, 30},
        {SDL_SCANCODE_A, 16},
        {SDL_SCANCODE_M, 50},
        {SDL_SCANCODE_SEMICOLON, 39}}},
      {"Russian",
       {{SDL_SCANCODE_Z, 0x44F}, {SDL_SCANCODE_X, 0x447}},  // no Latin letters: by position
       {{SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}}},
  };
  for (const auto& layout : layouts) {
    g_differs = layout.differs;
    Layout table;
    table.rebuild(key_of);
    for (const auto& [sc, dik] : layout.want) {
      EXPECT_EQ(table.dik_of(sc), dik) << layout.name << ", " << SDL_GetScancodeName(sc);
    }
    // Keys that are never letters stay where they are in every layout.
    for (const SDL_Scancode sc : {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT, SDL_SCANCODE_SPACE,
                                  SDL_SCANCODE_KP_5, SDL_SCANCODE_F11}) {
      EXPECT_EQ(table.dik_of(sc), dik_of(sc)) << layout.name << ", " << SDL_GetScancodeName(sc);
    }
    EXPECT_EQ(table.dik_of(SDL_SCANCODE_UNKNOWN), 0);
  }
}

}  // namespace
}  // namespace kit::keymap
