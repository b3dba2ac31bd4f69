// The keyboard as the game sees it: 256 DirectInput key codes, which name
// physical key positions whatever the keyboard layout.
#pragma once

#include <SDL.h>

#include <array>

namespace kit::keymap {

// The SDL scancode of a DirectInput code, SDL_SCANCODE_UNKNOWN for codes that
// name no key.
SDL_Scancode scancode_of(int dik);
// The DirectInput code of an SDL scancode, 0 for keys the game cannot name.
int dik_of(SDL_Scancode scancode);

// The keyboard under its current layout. A letter is found by the label on
// its key, so Z strikes on a German or French keyboard too: every letter
// position acts as the letter the layout gives it (a position whose key gives
// no Latin letter, and every other key, acts by its position as above).
class Layout {
 public:
  using KeyOf = SDL_Keycode (*)(SDL_Scancode);
  Layout();
  // Reads the layout through `key_of` (SDL_GetKeyFromScancode in the kit).
  void rebuild(KeyOf key_of);
  // The DirectInput code a scancode acts as, 0 for keys the game cannot name.
  int dik_of(SDL_Scancode scancode) const;

 private:
  std::array<int, SDL_NUM_SCANCODES> dik_{};
};

}  // namespace kit::keymap
