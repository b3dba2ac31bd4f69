// The files a replay run writes: no two of them may be one file.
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

// Whether two of a run's outputs would end up in one file, where one would
// overwrite the other: the same file after resolving links and ".." (also
// one that does not exist yet), or the same file as found on the disk (a
// second name of it, a device). Standard output named twice ("-") is one
// stream written in turn and allowed. An error naming the first such pair,
// or empty. Touches no file.
std::string same_file(const std::vector<Output>& outputs);

}  // namespace replay
