#include "kit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kit::files {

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
    if (why != nullptr) *why = folder ? std::strerror(EISDIR) : st.st_mode != 0 ? "not a regular file" : std::strerror(error);
    return -1;
  }
  // A regular file's reads never wait anyway; reading it in blocking mode
  // keeps any read from coming back early.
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

template bool read_up_to(int, std::size_t, std::string*, std::string*);
template bool read_up_to(int, std::size_t, std::vector<std::uint8_t>*, std::string*);
template Read read_regular(const std::string&, std::size_t, std::string*, std::string*);
template Read read_regular(const std::string&, std::size_t, std::vector<std::uint8_t>*, std::string*);

}  // namespace kit::files
