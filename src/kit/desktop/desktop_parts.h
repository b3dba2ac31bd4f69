// The desktop kit's pieces, each in its own file: the window that presents
// the frame (desktop_window.cpp), the sound device and the sounds
// (desktop_sound.cpp), the game controllers (desktop_pads.cpp) and the keys
// as the X server reports them (x11_keys.cpp). desktop.cpp ties them to
// the kit's operations and owns the start-up, the event loop, the keyboard
// and the clock.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "kit/raster.h"
#include "kit/window_settings.h"

namespace kit::desktop_window {

// Creates the window, as large as the desktop allows in whole multiples of
// the frame and centred. False (with SDL's reason) when there is none.
bool create(const shared::WindowSettings& settings);
// The renderer and the texture; the window is drawable afterwards. False
// (with SDL's reason) when it cannot be drawn into.
bool start_drawing();
// Shows the frame scaled to the window. -1 when it cannot be drawn.
int present(const Frame& frame);
// Shows `last` dimmed with "Paused" over it (not into the game's frame).
void present_paused(const Frame& last);
// Shows `frame` with a notice over it (not into the game's frame).
int present_notice(const Frame& frame, const std::string& notice);
// Once the window manager has framed the window: moves it so that the frame
// is within the usable desktop area where it is not.
void keep_on_screen();
// Desktop full screen (no mode change) on or off.
void toggle_fullscreen();
// Mouse movement shows the pointer; tick() hides it again in full screen at
// once and in a window after two seconds of stillness.
void mouse_moved();
void tick();
void destroy();

// For the tests: the window and what the last present() drew.
SDL_Window* window();
SDL_Renderer* renderer();
int last_scale();

}  // namespace kit::desktop_window

namespace kit::desktop_pads {

// DirectInput codes a pad's face buttons strike as in the duel: pad 1 is the
// left duellist's Z, pad 2 the right one's M.
inline constexpr int kDuelKey[2] = {44, 50};

// Starts the joystick and game-controller layer with SDL's mappings, the
// SDL_GAMECONTROLLERCONFIG variable's, those of the file that
// SDL_GAMECONTROLLERCONFIG_FILE names and `mapping_file`'s (each file read
// only when it is a regular file of at most 2 MB), and opens every pad
// already plugged in.
void start(const std::string& mapping_file);
// A device or button event. `latch` gets the duel key of a face button's
// press when `live` (the window has the focus).
void handle_event(const SDL_Event& e, bool live, std::array<bool, 256>& latch);
// Buttons held now are no new press until they are let go (on regaining the
// focus; a pad plugged in with a button held is treated so too).
void hold_back_held();
// Marks the duel keys of every face button held (and not held back).
void add_held_keys(std::uint8_t keys[256]);
// The joypad mask of pad 1 or 2, 0 without one.
int mask(int pad);
void stop();

}  // namespace kit::desktop_pads

namespace kit::desktop_sound {

// Opens the sound device, the first that takes a small mixing buffer; on a
// machine without one, says so in one line and leaves the game silent.
void open();
// Stops and frees every sound and closes the device.
void close();
// Gives ALSA's error messages back to ALSA, once SDL is done with it.
void restore_alsa();
// The kit's sound calls (kit.h), once the device is open or known missing.
int load(const char* path, int buffers);
int set_volume(int volume, int sound);
int play(int sound, int type);
int stop(int sound);

}  // namespace kit::desktop_sound

struct SDL_SysWMmsg;

namespace kit::x11_keys {

// Asks SDL for the display server's own events (SDL_SYSWMEVENT), which tell
// which keys are down and which presses are new.
void start();
// Every SDL_SYSWMEVENT's message. `lifted` gets the scancode of each key
// believed down that the server's report of the keyboard finds up: its
// release went elsewhere (another window, another program's grab).
void handle(const SDL_SysWMmsg* msg, const std::function<void(SDL_Scancode)>& lifted);
// What an SDL_KEYDOWN of `scancode` is by the server's word: a new press, or
// the repeat of a key already down (held since before the window got the
// keys, too); unknown where the server's events do not come.
enum class Press { kUnknown, kNew, kRepeat };
Press press(SDL_Scancode scancode);

}  // namespace kit::x11_keys
