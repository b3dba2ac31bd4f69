#include "kit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/terminal.h"

namespace kit::files {
namespace {

// The files being written, for the signal handler: fixed storage, since a
// handler may only touch what needs no allocation.
constexpr int kSlots = 4;
char g_temporary[kSlots][PATH_MAX + 32];
volatile std::sig_atomic_t g_temporary_set[kSlots] = {};

void on_signal(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_temporary_set[i]) unlink(g_temporary[i]);
  }
  std::signal(sig, SIG_DFL);
  raise(sig);
}

int claim_slot(const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_temporary_set[i] || name.size() >= sizeof g_temporary[i]) continue;
    std::memcpy(g_temporary[i], name.c_str(), name.size() + 1);
    g_temporary_set[i] = 1;
    return i;
  }
  return -1;
}

void release_slot(const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_temporary_set[i] && name == g_temporary[i]) g_temporary_set[i] = 0;
  }
}

std::string cannot_write(const std::string& path, int error_number) {
  return "cannot write " + terminal::excerpt(path) + ": " + std::strerror(error_number);
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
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

unsigned new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int open_regular(const std::string& path, std::string* why) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for
  // a writer; O_NOCTTY keeps a terminal from becoming ours.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    const bool folder = S_ISDIR(st.st_mode);
    close(fd);
    if (why != nullptr)
      *why = folder ? std::strerror(EISDIR) : st.st_mode != 0 ? "not a regular file" : std::strerror(error);
    return -1;
  }
  // A regular file's reads never wait anyway; reading it in blocking mode
  // keeps any read from coming back early.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int open_output(const std::string& path, std::string* why) {
  // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of
  // holding the program; one with a reader is found out by its type below.
  // No O_TRUNC yet: what is not an output is left as it was.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    const bool pipe_or_socket = error == ENXIO && stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode);
    *why = pipe_or_socket ? "not a regular file" : std::strerror(error);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    *why = st.st_mode != 0 ? "not a regular file" : std::strerror(errno);
    close(fd);
    return -1;
  }
  if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    *why = std::strerror(errno);
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

template <class Bytes>
bool read_up_to(int fd, std::size_t most, Bytes* out, std::string* why) {
  constexpr std::size_t kPiece = 64 * 1024;
  out->clear();
  for (;;) {
    const std::size_t at = out->size();
    const std::size_t want = std::min(kPiece, most + 1 - at);
    out->resize(at + want);
    const ssize_t got = read(fd, out->data() + at, want);
    if (got < 0 && errno == EINTR) {
      out->resize(at);
      continue;
    }
    if (got < 0) {
      out->resize(at);
      *why = std::strerror(errno);
      return false;
    }
    out->resize(at + static_cast<std::size_t>(got));
    if (got == 0) return true;
    if (out->size() > most) {
      *why = "larger than " + std::to_string(most) + " bytes";
      return false;
    }
  }
}

template <class Bytes>
Read read_regular(const std::string& path, std::size_t most, Bytes* out, std::string* why) {
  out->clear();
  const int fd = open_regular(path, why);
  if (fd < 0) return Read::kUnreadable;
  struct stat st {};
  Read result = Read::kOk;
  if (fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > most) {
    *why = "larger than " + std::to_string(most) + " bytes";
    result = Read::kTooLarge;
  } else {
    // Room for the whole file and the read that finds its end, so that the
    // buffer is never moved while it fills.
    out->reserve(static_cast<std::size_t>(st.st_size) + 64 * 1024 + 1);
    // The file may have grown since; what is read is bounded all the same.
    if (!read_up_to(fd, most, out, why)) result = out->size() > most ? Read::kTooLarge : Read::kUnreadable;
  }
  close(fd);
  if (result != Read::kOk) Bytes().swap(*out);
  return result;
}

bool read_input(const std::string& path, std::size_t most, std::string* text, std::string* error) {
  const bool standard = path == "-";
  const std::string name = standard ? "standard input" : terminal::excerpt(path);
  // A named input must be a regular file, opened without waiting: a FIFO
  // with no writer would hold the run before it starts. Standard input is
  // whatever the caller made it, a pipe included.
  std::string why;
  const int fd = standard ? STDIN_FILENO : open_regular(path, &why);
  if (fd < 0) {
    *error = "cannot read " + name + ": " + why;
    return false;
  }
  const bool ok = read_up_to(fd, most, text, &why);
  if (!standard) close(fd);
  if (!ok) {
    *error = text->size() > most ? name + " is longer than " + std::to_string(most) + " bytes"
                                 : "cannot read " + name + ": " + why;
    text->clear();
  }
  return ok;
}

NewFile::NewFile(const std::string& path, unsigned mode) : path_(path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "/." + base + ".XXXXXX";
  if (name.size() >= sizeof g_temporary[0]) {
    errno = ENAMETOOLONG;
    return;
  }
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  temporary_ = name;
  claim_slot(temporary_);
  if (fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    unlink(temporary_.c_str());
    release_slot(temporary_);
    temporary_.clear();
    errno = error;
  }
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_ && !temporary_.empty()) {
    unlink(temporary_.c_str());
    release_slot(temporary_);
  }
}

bool NewFile::write(const std::string& bytes) { return fd_ >= 0 && write_all(fd_, bytes); }

bool NewFile::close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool NewFile::place() {
  if (temporary_.empty() || placed_) return placed_;
  // rename() replaces the name itself: a link there is replaced by the new
  // file, its target left as it was.
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    unlink(temporary_.c_str());
    release_slot(temporary_);
    temporary_.clear();
    errno = error;
    return false;
  }
  placed_ = true;
  release_slot(temporary_);
  return true;
}

int NewFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string* error, Audience audience) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = cannot_write(path, EISDIR);
    return false;
  }
  if (audience == Audience::kAsBefore && exists && !S_ISREG(st.st_mode)) {
    std::string why;
    const int fd = open_output(path, &why);
    if (fd < 0) {
      *error = "cannot write " + terminal::excerpt(path) + ": " + why;
      return false;
    }
    bool ok = write_all(fd, bytes);
    int failure = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      failure = errno;
    }
    if (!ok) *error = cannot_write(path, failure);
    return ok;
  }
  // The mode a plain new file would get, or the one it had.
  const unsigned mode = audience == Audience::kPrivate ? 0600 : exists ? (st.st_mode & 07777) : new_file_mode();
  NewFile file(path, mode);
  bool ok = file.fd() >= 0 && file.write(bytes);
  int failure = errno;
  if (ok && !file.close()) {
    ok = false;
    failure = errno;
  }
  if (ok && !file.place()) {
    ok = false;
    failure = errno;
  }
  if (!ok) *error = cannot_write(path, failure);
  return ok;
}

void remove_temporary_files_on_signals(std::initializer_list<int> signals) {
  for (const int sig : signals) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void fail_writes_instead_of_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

template bool read_up_to(int, std::size_t, std::string*, std::string*);
template bool read_up_to(int, std::size_t, std::vector<std::uint8_t>*, std::string*);
template Read read_regular(const std::string&, std::size_t, std::string*, std::string*);
template Read read_regular(const std::string&, std::size_t, std::vector<std::uint8_t>*, std::string*);

}  // namespace kit::files
