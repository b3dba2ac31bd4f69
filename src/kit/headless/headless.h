// The headless kit: the game's frame drawn off screen exactly as the window
// would show it, input set by the program that drives it, a virtual clock
// that the frame wait advances instead of sleeping, and sounds reported
// instead of played. Sounds and pictures are still decoded, so a broken file
// fails as it would on the desktop; a sheet's frames are cut as they are
// drawn (on the machine's clock also in the frame waits, as the window cuts
// them). The frame, its input and the hooks are kit/scripted.h's, which the
// web kit's replay mode shares.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/raster.h"
#include "kit/replay_config.h"
#include "kit/scripted.h"

namespace kit::headless {

using Config = ReplayConfig;

// Before init().
void configure(const Config& config);

// Told of every presented frame, after the text log is drawn into it.
void on_flip(std::function<void(long long frame, const Frame& frame_pixels)> hook);

// A frame as the bytes of a 512 x 384 RGB PNG with the window's colours.
// False when it cannot be made (out of memory).
bool encode_png(const Frame& frame, std::string* out);

// Ends the run as closing the window would: process_messages() reports the
// window closed from the next frame on.
void close_window();

// The frame as the window would show it, 8-bit RGB, row by row.
void to_rgb(const Frame& frame, std::uint8_t* out);

}  // namespace kit::headless
