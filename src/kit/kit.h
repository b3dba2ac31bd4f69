// The platform layer: every operation the game asks of the machine.
//
// Game code includes this header and nothing of SDL or the browser. Which
// implementation it runs on is chosen when the program is linked: the desktop
// kit (a real window, sound and input devices), the web kit (the same frame on
// a page's canvas, the browser's sound, keyboard and gamepads), the headless
// kit (the same frame drawn off screen, input from a script, a virtual clock)
// or the recording fake of the unit tests.
// The calls and their results follow the conventions the game was designed
// around: 0 means success, -1 failure, handles are signed 32-bit values in
// which 0 and -1 are never valid, and nothing here throws.
#pragma once

#include <cstdint>

namespace kit {

// ---- Window and frame -------------------------------------------------------

inline constexpr int kScreenWidth = 512;
inline constexpr int kScreenHeight = 384;

// Windowed (1) or full screen (0); must come before init().
void set_window_mode(int windowed);
// Requests the frame size, colour depth and refresh rate; before init(). The
// frame is always 512 x 384 in 16-bit colour; the result is 0 when the request
// matches that and -1 otherwise.
int set_graphics_mode(int width, int height, int colour_bits, int refresh_rate);
void set_window_title(const char* title);
// Selects the icon built into the program; 101 is the game's icon.
void set_window_icon(int resource_id);
// Opens the window, the sound device and the input devices and seeds the
// random source from the clock. -1 when the program cannot run at all (no
// display); the reason has then been written to stderr. A missing sound
// device is not a failure: the game runs silent.
int init();
// Selects the back buffer as the target of all drawing. 0 on success.
int set_draw_target_back();
// Handles the window's events. Returns 0 while the window lives and non-zero
// once it has been closed. While the window is minimised or has lost the
// focus this waits inside, so the whole game pauses.
int process_messages();
// Fills the back buffer with black. 0 on success.
int clear_screen();
// Draws the on-screen text log over the frame and presents it. 0 on success.
int flip_screen();
// Closes the window and every device.
void end();

// ---- Drawing ----------------------------------------------------------------
// All drawing goes into one 512 x 384 frame of RGB565 pixels.

using Colour = std::uint32_t;

// The frame's colour value for 8-bit red, green and blue (an RGB565 value).
Colour pack_colour(int r, int g, int b);
// Mode 0 draws opaquely; mode 1 blends at opacity `param` (0 to 255). Stays in
// force for every later draw. -1 for an unknown mode.
int set_blend_mode(int mode, int param);
// Fills x1 <= x < x2, y1 <= y < y2, clipped to the frame. `filled` 0 draws
// only the one-pixel outline.
int fill_rect(int x1, int y1, int x2, int y2, Colour colour, int filled);
// Draws a graphic unscaled with its top-left corner at (x, y). With `trans`
// the image's alpha is honoured: alpha 0 is never drawn and partial alpha is
// blended, together with the blend mode's opacity. -1 for an invalid handle.
int draw_image(float x, float y, int graph, int trans);
// Draws a graphic centred on (x, y), scaled, rotated clockwise by `angle`
// radians and, with `mirror`, flipped left to right first.
int draw_rotated(float x, float y, float scale, float angle, int graph, int trans, int mirror);

// ---- Images -----------------------------------------------------------------

// Loads a PNG that holds a grid of cols x rows equal cells, each cell_w x
// cell_h, and writes one graphic handle per frame (reading order) into
// `handles`. The image must be exactly cols * cell_w by rows * cell_h. On any
// failure the result is -1, `handles` is left as it was and a line naming the
// file goes to the kit's log file "Log.txt".
int load_sheet(const char* path, int count, int cols, int rows, int cell_w, int cell_h, int* handles);
// The same, with every frame flipped left to right about its own centre.
int load_sheet_mirrored(const char* path, int count, int cols, int rows, int cell_w, int cell_h, int* handles);

// ---- Sound ------------------------------------------------------------------

inline constexpr int kPlayBack = 1;  // play once, in the background
inline constexpr int kPlayLoop = 3;  // loop seamlessly, in the background

// Decodes a whole WAV file once, with `buffers` playback buffers that are used
// in turn, so that many playings of the sound can overlap. The handle, or -1.
int load_sound(const char* path, int buffers, int unused);
// Volume 0 to 255 for this and every later playing; the amplitude is scaled by
// sqrt(volume / 255). Does nothing for an invalid handle.
int set_sound_volume(int volume, int sound);
// Starts the sound's next playback buffer (kPlayBack or kPlayLoop); with
// three buffers a fourth playing restarts the oldest.
int play_sound(int sound, int type, int from_top);
// Stops every playback buffer of the sound.
int stop_sound(int sound);

// ---- Input ------------------------------------------------------------------

// Fills 256 bytes, one per DirectInput key code, non-zero while the key is
// down. A key that went down and up again since the previous call still
// reads as down once; one released and pressed again reads up once, then
// down. A key is pressed only when it goes down while the window has the
// focus: while the window has not, every key reads up, and a key that is
// down when the focus comes back (held through the pause, or pressed in
// another window) reads up until it has been released and pressed again.
int read_keyboard(std::uint8_t keys[256]);
// The button mask of joypad `pad` (1 is the first connected one): bit 0
// down, 1 left, 2 right, 3 up, bits 4 upward its buttons. 0 without a pad.
int read_joypad(int pad);

// ---- Clock and chance --------------------------------------------------------

// Milliseconds on a monotonic clock, counting modulo 2^31.
int clock_ms();
// Waits until the span that the last two clock_ms() readings and `ms` add up
// to has passed since the earlier of the two readings, to the nanosecond: a
// frame paced with clock_ms() and sleep_ms() lasts exactly as long as the
// frame loop asks, never shorter. A wait of 0 finishes the last, partly
// counted millisecond of such a span.
void sleep_ms(int ms);
// A uniform random integer from 0 to n inclusive (0 when n <= 0).
int random_upto(int n);

// ---- Files and text -----------------------------------------------------------

// Opens a file for byte-wise reading; a handle, or 0 on failure. Only a
// regular file opens: a folder, a FIFO, a device or a socket at the path is
// refused without waiting, like a missing file. A kit may look in its
// platform's own place first: the desktop kit reads the button file
// "configsave.dat" from the player's config folder when it is there.
int file_open(const char* path);
// The next byte (0 to 255), or -1 at the end of the file.
int file_getc(int file);
int file_close(int file);
// Adds text to the on-screen log, which is drawn over every later frame at
// the top-left; '\n' ends a line.
int screen_print(const char* text);

}  // namespace kit
