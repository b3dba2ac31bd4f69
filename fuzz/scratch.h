// A per-process scratch folder for the fuzz targets whose readers take a file
// path: each input is written to a file there before it is read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The path of `name` in this process's scratch folder, made on first use in
// /dev/shm (memory, so writing each input costs next to nothing) or else in
// the temporary folder, and removed when the process ends normally.
inline std::string scratch_path(const std::string& name) {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path d = base / ("kazanami-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d, ec);
    if (ec) {
      std::fprintf(stderr, "cannot make %s: %s\n", d.c_str(), ec.message().c_str());
      std::abort();
    }
    static const std::string keep = d.string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(keep, ignored);
    });
    return d.string();
  }();
  return dir + "/" + name;
}

// Writes the bytes to the file, replacing it.
inline void write_bytes(const std::string& path, const std::uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::perror(path.c_str());
    std::abort();
  }
  std::fclose(f);
}

}  // namespace fuzz
