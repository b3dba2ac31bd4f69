// What the programs built on the kit (the game, kazanami-setup,
// kazanami-replay) share about their terminal: they refuse to start with a
// standard stream closed, they fail when what they print cannot be written,
// and a message that echoes what a user gave (an option, a script line, a
// path) shows a short, printable excerpt of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kit::terminal {

// Whether standard input, output and error are all open. A program started
// with one of them closed would give that number to the next file it opens,
// and what it prints there (a trace, a message) would go into that file. When
// one is closed this says so on standard error (when that is open) as
// "PROGRAM: standard output is closed" and returns false.
bool standard_streams_open(const char* program);

// Flushes standard output: true when everything printed on it has been
// written. Otherwise says "PROGRAM: cannot write the output: REASON" on
// standard error and returns false.
bool output_written(const char* program);

// `text` as a message may show it: at most `most` characters (a longer text
// keeps its start and its end around "..."), valid UTF-8 kept, control
// characters and bytes that are not UTF-8 written as \xNN, and Unicode's
// format characters and separators (the bidirectional controls, the
// zero-width ones, U+2028, U+2029) as \uNNNN.
std::string excerpt(std::string_view text, std::size_t most = 80);

}  // namespace kit::terminal
