#include "replay/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "kit/files.h"
#include "kit/terminal.h"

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

std::string cannot_write(const std::string& path, int error_number) {
  return reason("cannot write " + kit::terminal::excerpt(path), error_number);
}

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
  const std::string name = standard ? "standard input" : kit::terminal::excerpt(path);
  // A named input must be a regular file, opened without waiting: a FIFO
  // with no writer would hold the run before it starts. Standard input is
  // whatever the caller made it, a pipe included.
  std::string why;
  const int fd = standard ? STDIN_FILENO : kit::files::open_regular(path, &why);
  if (fd < 0) {
    *error = "cannot read " + name + ": " + why;
    return false;
  }
  const bool ok = kit::files::read_up_to(fd, most, text, &why);
  if (!standard) close(fd);
  if (!ok) {
    *error = text->size() > most ? name + " is longer than " + std::to_string(most) + " bytes"
                                 : "cannot read " + name + ": " + why;
    text->clear();
  }
  return ok;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string* error) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = cannot_write(path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      *error = cannot_write(path, errno);
      return false;
    }
    bool ok = write_all(fd, bytes);
    int failure = errno;
    if (close(fd) != 0 && ok) {
      ok = false;
      failure = errno;
    }
    if (!ok) *error = cannot_write(path, failure);
    return ok;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temporary = folder + "/." + base + ".XXXXXX";
  if (temporary.size() >= sizeof g_temporary) {
    *error = cannot_write(path, ENAMETOOLONG);
    return false;
  }
  std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
  const int fd = mkstemp(g_temporary);
  if (fd < 0) {
    *error = cannot_write(path, errno);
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
    *error = cannot_write(path, failure);
  }
  g_temporary_set = 0;
  return ok;
}

namespace {

// What an output writes into: the paths it resolves to, and the file found
// there when it exists (or standard output's).
struct Target {
  std::vector<std::string> paths;
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool standard = false;
};

// `path` made absolute, with every link along it and at its end resolved as
// open() resolves them, also one to a file not there yet (which open()
// would create).
std::string resolved(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path p = fs::absolute(path, error);
  struct stat st {};
  for (int hops = 0; hops < 40 && lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    const fs::path to = fs::read_symlink(p, error);
    if (error) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  const fs::path out = fs::weakly_canonical(p, error);
  return error ? p.lexically_normal().string() : out.string();
}

Target target_of(const Output& o) {
  namespace fs = std::filesystem;
  Target t;
  struct stat st {};
  if (o.way == Output::Way::kOpened && o.path == "-") {
    t.standard = true;
    t.found = fstat(STDOUT_FILENO, &st) == 0;
  } else {
    t.paths.push_back(resolved(o.path));
    if (o.way == Output::Way::kReplaced) {
      // A new file renamed over the name replaces whatever the name is,
      // a link included.
      std::error_code error;
      const fs::path p = fs::absolute(o.path, error);
      const fs::path parent = fs::weakly_canonical(p.parent_path(), error);
      if (!error) t.paths.push_back((parent / p.filename()).string());
    }
    t.found = stat(o.path.c_str(), &st) == 0;
  }
  if (t.found) {
    t.device = st.st_dev;
    t.inode = st.st_ino;
  }
  return t;
}

bool share_a_path(const Target& a, const Target& b) {
  for (const std::string& p : a.paths) {
    for (const std::string& q : b.paths) {
      if (p == q) return true;
    }
  }
  return false;
}

}  // namespace

std::string same_file(const std::vector<Output>& outputs) {
  std::vector<Target> targets;
  for (const Output& o : outputs) targets.push_back(target_of(o));
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      const Target& a = targets[i];
      const Target& b = targets[j];
      if (a.standard && b.standard) continue;
      const bool same = share_a_path(a, b) || (a.found && b.found && a.device == b.device && a.inode == b.inode);
      if (same) {
        return outputs[i].option + " " + kit::terminal::excerpt(outputs[i].path, 40) + " and " + outputs[j].option +
               " " + kit::terminal::excerpt(outputs[j].path, 40) + " name the same file";
      }
    }
  }
  return "";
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
