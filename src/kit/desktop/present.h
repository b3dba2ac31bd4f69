// How the finished 512 x 384 frame fills a window of any size: a whole number
// of screen pixels for every game pixel, centred on black, so the dithered
// sky and grass keep their pattern. Pure arithmetic and pixel copies, without
// SDL, so the benchmark and the tests reach it directly.
#pragma once

#include <string>

#include <cstdint>

#include "kit/raster.h"

namespace kit::present {

struct Placement {
  int scale = 0;  // screen pixels per game pixel; 0 when the frame must shrink
  int x = 0;      // the picture's rectangle in the window
  int y = 0;
  int w = 0;
  int h = 0;
};

// The largest whole scale at which the frame fits out_w x out_h, centred.
// Below 1x the largest rectangle of the frame's shape that fits, to be
// sampled nearest.
Placement place(int out_w, int out_h);

// The frame's 16-bit pixels through `lut` (65536 32-bit pixels), each game
// pixel written as a scale x scale block into rows `pitch` bytes apart.
void expand(const std::uint16_t* frame, const std::uint32_t* lut, int scale, void* out, int pitch);

// What a paused window shows: the last picture at half brightness with a
// short "Paused" line across its middle.
Frame paused_picture(const Frame& last);

// What the window shows under a notice of a program that plays the frames
// itself (an online match's room, a reason it ended): the picture, darkened
// in a band across its middle, with the notice's lines centred in it, as
// large as the longest line lets them be.
Frame notice_picture(const Frame& frame, const std::string& notice);

}  // namespace kit::present
