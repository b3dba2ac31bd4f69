#include "replay/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace replay {
namespace {

// The temporary file being written, for the signal handler.
char g_temporary[PATH_MAX + 32];
volatile std::sig_atomic_t g_temporary_set = 0;

void on_signal(int sig) {
  if (g_temporary_set) unlink(g_temporary);
  std::signal(sig, SIG_DFL);
  raise(sig);
}

std::string reason(const std::string& what, int error_number) { return what + ": " + std::strerror(error_number); }

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool read_input(const std::string& path, std::size_t most, std::string* text, std::string* error) {
  const bool standard = path == "-";
  const std::string name = standard ? "standard input" : path;
  const int fd = standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = reason("cannot read " + name, errno);
    return false;
  }
  text->clear();
  bool ok = true;
  char piece[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = reason("cannot read " + name, errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (text->size() + static_cast<size_t>(n) > most) {
      *error = name + " is longer than " + std::to_string(most) + " bytes";
      ok = false;
      break;
    }
    text->append(piece, static_cast<size_t>(n));
  }
  if (!standard) close(fd);
  return ok;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string* error) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = reason("cannot write " + path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      *error = reason("cannot write " + path, errno);
      return false;
    }
    bool ok = write_all(fd, bytes);
    int failure = errno;
    if (close(fd) != 0 && ok) {
      ok = false;
      failure = errno;
    }
    if (!ok) *error = reason("cannot write " + path, failure);
    return ok;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temporary = folder + "/." + base + ".XXXXXX";
  if (temporary.size() >= sizeof g_temporary) {
    *error = reason("cannot write " + path, ENAMETOOLONG);
    return false;
  }
  std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
  const int fd = mkstemp(g_temporary);
  if (fd < 0) {
    *error = reason("cannot write " + path, errno);
    return false;
  }
  g_temporary_set = 1;
  // The mode a plain new file would get, or the one it had.
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, bytes);
  int failure = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && rename(g_temporary, path.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    unlink(g_temporary);
    *error = reason("cannot write " + path, failure);
  }
  g_temporary_set = 0;
  return ok;
}

void remove_temporary_files_on_signals() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace replay
