// The kit's log, "Log.txt": where the kits and the game's loading say what
// went wrong. Writing it is never a reason to fail.
#pragma once

#include <cstddef>
#include <string>

namespace kit::shared {

// Starts the kit's log afresh as "Log.txt" in `folder` (empty: the working
// directory) and writes its first line. The log is written to a new file
// that is then renamed over "Log.txt", so whatever was at that path before
// (a link to a file elsewhere, a file with other names too) is replaced,
// never written through, and nothing outside `folder` is touched. False,
// with no log open, when the folder cannot take a new file.
bool open_log_file(const std::string& folder = "");
// Sends the log's lines to `sink` instead of a file, for a kit whose log has
// no file to go to (the browser's console); it starts with the same line.
using LogSink = void (*)(const char* line);
void open_log_sink(LogSink sink);
// The most characters one entry of the log keeps.
inline constexpr std::size_t kMostLogLine = 300;
// Appends one entry to "Log.txt" as one line; quietly does nothing if it
// cannot be written. An entry often carries what came from outside (a file's
// name, a device's, a library's message), so it is written as the terminal's
// messages show such text: newlines and other control bytes escaped as \xNN,
// bytes that are not UTF-8 too, and a longer entry cut to its start and end
// (kit::terminal::excerpt). One entry can thus never pose as another, nor
// make the log grow by more than a line.
void log_line(const std::string& line);
void close_log_file();

}  // namespace kit::shared
