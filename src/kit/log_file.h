// The kit's log, "Log.txt": where the kits and the game's loading say what
// went wrong. Writing it is never a reason to fail.
#pragma once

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
// Appends one line to "Log.txt"; quietly does nothing if it cannot be written.
void log_line(const std::string& line);
void close_log_file();

}  // namespace kit::shared
