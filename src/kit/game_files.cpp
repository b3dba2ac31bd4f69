#include "kit/game_files.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/files.h"
#include "kit/kit.h"

namespace kit::shared {
namespace {

// Open files by handle (index + 1); a null entry is free.
std::vector<std::FILE*> g_files;
FileLocator g_locate = nullptr;

}  // namespace

void set_file_locator(FileLocator locate) { g_locate = locate; }

void close_game_files() {
  for (std::FILE*& f : g_files) {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
  }
  g_files.clear();
}

}  // namespace kit::shared

namespace kit {

int file_open(const char* path) {
  if (path == nullptr) return 0;
  const std::string located = shared::g_locate != nullptr ? shared::g_locate(path) : path;
  // Only a regular file is a file the game can read: anything else there is
  // no file at all, as a missing one is. What is read of it is bounded by
  // the game's own reading, which stops at what it needs.
  const int fd = files::open_regular(located);
  if (fd < 0) return 0;
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    return 0;
  }
  for (size_t i = 0; i < shared::g_files.size(); ++i) {
    if (shared::g_files[i] == nullptr) {
      shared::g_files[i] = f;
      return static_cast<int>(i) + 1;
    }
  }
  shared::g_files.push_back(f);
  return static_cast<int>(shared::g_files.size());
}

int file_getc(int file) {
  if (file <= 0 || file > static_cast<int>(shared::g_files.size())) return -1;
  std::FILE* f = shared::g_files[static_cast<size_t>(file) - 1];
  if (f == nullptr) return -1;
  const int c = std::fgetc(f);
  return c == EOF ? -1 : c;
}

int file_close(int file) {
  if (file <= 0 || file > static_cast<int>(shared::g_files.size())) return -1;
  std::FILE*& f = shared::g_files[static_cast<size_t>(file) - 1];
  if (f == nullptr) return -1;
  std::fclose(f);
  f = nullptr;
  return 0;
}

}  // namespace kit
