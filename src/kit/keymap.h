// The keyboard as the game sees it: 256 DirectInput key codes, which name
// physical key positions whatever the keyboard layout.
#pragma once

#include <SDL.h>

namespace kit::keymap {

// The SDL scancode of a DirectInput code, SDL_SCANCODE_UNKNOWN for codes that
// name no key.
SDL_Scancode scancode_of(int dik);
// The DirectInput code of an SDL scancode, 0 for keys the game cannot name.
int dik_of(SDL_Scancode scancode);

}  // namespace kit::keymap
