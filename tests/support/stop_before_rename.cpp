// Preloaded into a program under test (LD_PRELOAD): the program stops itself
// (SIGSTOP) just before it renames a file into place under the name that
// KZ_STOP_BEFORE_RENAME_TO ends with, so that a test can send it a signal
// while the temporary file exists, and only then let it go on.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* name = std::getenv("KZ_STOP_BEFORE_RENAME_TO");
  const size_t n = name != nullptr ? std::strlen(name) : 0;
  const size_t m = std::strlen(to);
  if (n > 0 && m >= n && std::strcmp(to + m - n, name) == 0) raise(SIGSTOP);
  return real(from, to);
}
