// The files a replay run writes: each a file of its own, never one the run
// reads, and never one that would hold the run waiting.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace replay {

// One file a run writes: the option that names it ("--trace") and its value.
struct Output {
  enum class Way {
    kOpened,   // opened by its path, links followed; "-" is standard output
    kReplaced  // written whole and renamed over its name (kit::files::write_whole_file)
  };
  std::string option;
  std::string path;
  Way way = Way::kOpened;
};

// One file a run reads: what it is for a message ("--input", "the game's
// data") and its path, "-" being standard input. It need not exist: a run
// that reads a file it finds missing would read an output made there.
struct Input {
  std::string what;
  std::string path;
};

// What a run may not write, an error naming the first of it, or empty.
// Touches no file.
//  - Two outputs into one file, where one would overwrite the other. Files
//    are compared as the system finds them, whatever road their names take
//    (links, "..", a folder mounted twice, a second name of a file): by the
//    folder an output lands in (its device and inode) and the name it gets
//    there, and by the file already there. Standard output named twice ("-")
//    is one stream written in turn and allowed.
//  - An output onto an input, compared the same way.
//  - An output inside one of `data_folders` (relative to the working
//    directory, searched a few folders deep) or onto a file in them: the
//    game's data is read, never written.
//  - An output that is no file: a FIFO or a socket, whose reader may never
//    come, or a block device. Regular files and character devices are
//    outputs (/dev/null).
std::string refused_outputs(const std::vector<Output>& outputs, const std::vector<Input>& inputs,
                            const std::vector<std::string>& data_folders);

}  // namespace replay
