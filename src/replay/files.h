// The replay tool's files: reading its input script and writing whole files
// (screenshots) so that a failure never leaves one cut short.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace replay {

// Reads a whole file, "-" being standard input, but no more than `most`
// bytes: a longer input (an endless pipe on standard input) is refused once
// that much has been read. A named file must be a regular file: a folder, a
// FIFO, a device or a socket is refused without being waited for. False,
// with the reason in *error, for an input that cannot be read.
bool read_input(const std::string& path, std::size_t most, std::string* text, std::string* error);

// Makes `bytes` the whole content of the file at `path`. A regular file, or a
// new one, is written beside it under a temporary name and renamed into
// place, so that it is either complete or as it was; a device or a pipe is
// written to directly. False, with the reason in *error.
bool write_whole_file(const std::string& path, const std::string& bytes, std::string* error);

// One file a run writes: the option that names it ("--trace") and its value.
struct Output {
  enum class Way {
    kOpened,   // opened by its path, links followed; "-" is standard output
    kReplaced  // written whole and renamed over its name (write_whole_file)
  };
  std::string option;
  std::string path;
  Way way = Way::kOpened;
};

// Whether two of a run's outputs would end up in one file, where one would
// overwrite the other: the same file after resolving links and ".." (also
// one that does not exist yet), or the same file as found on the disk (a
// second name of it, a device). Standard output named twice ("-") is one
// stream written in turn and allowed. An error naming the first such pair,
// or empty. Touches no file.
std::string same_file(const std::vector<Output>& outputs);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove a temporary file that is
// being written before they end the program, as they would have.
void remove_temporary_files_on_signals();

}  // namespace replay
