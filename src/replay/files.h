// The replay tool's files: reading its input script and writing whole files
// (screenshots) so that a failure never leaves one cut short.
#pragma once

#include <cstddef>
#include <string>

namespace replay {

// Reads a whole file, "-" being standard input, but no more than `most`
// bytes: a longer input (a device, an endless pipe) is refused once that
// much has been read. False, with the reason in *error, for an input that
// cannot be read (a folder, a closed or failing standard input).
bool read_input(const std::string& path, std::size_t most, std::string* text, std::string* error);

// Makes `bytes` the whole content of the file at `path`. A regular file, or a
// new one, is written beside it under a temporary name and renamed into
// place, so that it is either complete or as it was; a device or a pipe is
// written to directly. False, with the reason in *error.
bool write_whole_file(const std::string& path, const std::string& bytes, std::string* error);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove a temporary file that is
// being written before they end the program, as they would have.
void remove_temporary_files_on_signals();

}  // namespace replay
