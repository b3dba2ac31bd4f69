// What a kit that replays an input script offers the program driving it:
// the headless kit, and the web kit in its replay mode, alike. The program
// sets each frame's input at the frame's start and hears of the sounds and
// prints as they happen (src/script/run.h wires a script and a trace to
// these), so that one script gives the same trace on both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kit::scripted {

// The current frame: 1 during the first iteration of the frame loop.
long long frame();

// Called at the start of every frame, before its input is sampled.
void on_frame(std::function<void(long long frame)> hook);
// The input the next samples return: 256 key bytes and the joypad mask.
std::uint8_t* keys();
int& pad_mask();

// Told when a sound starts ("sound") or is stopped ("stop").
void on_sound(std::function<void(const char* event, const std::string& path, bool loop)> hook);
// Told of every line the game prints on the screen.
void on_print(std::function<void(const char* text)> hook);

}  // namespace kit::scripted
