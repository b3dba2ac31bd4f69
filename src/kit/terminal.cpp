#include "kit/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace kit::terminal {
namespace {

// One character of `text` at `at`: its bytes as shown, and how many bytes of
// `text` it took.
struct Shown {
  std::string text;
  std::size_t bytes;
};

// Unicode's format characters and its line and paragraph separators: shown
// raw, they reorder what a terminal or a page shows around them (the
// bidirectional controls make "gnp.exe" read as "exe.png"), hide in it (the
// zero-width ones) or break its line (U+2028, U+2029). The ranges of the
// categories Cf, Zl and Zp.
bool format_or_separator(std::uint32_t code) {
  static constexpr std::uint32_t kRanges[][2] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
      {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [code](const auto& r) { return code >= r[0] && code <= r[1]; });
}

Shown character_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const auto escaped = [&] {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", lead);
    return Shown{buf, 1};
  };
  if (lead < 0x20 || lead == 0x7F) return escaped();
  if (lead < 0x80) return Shown{std::string(1, static_cast<char>(lead)), 1};
  // A UTF-8 sequence: its length, the smallest code point it may encode.
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return escaped();
  }
  if (at + length > text.size()) return escaped();
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return escaped();
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates, code points past Unicode, and the C1
  // controls, which terminals act on like the ones below 0x20.
  if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || (code >= 0x80 && code <= 0x9F)) {
    return escaped();
  }
  if (format_or_separator(code)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(code));
    return Shown{buf, length};
  }
  return Shown{std::string(text.substr(at, length)), length};
}

const char* stream_name(int fd) {
  switch (fd) {
    case STDIN_FILENO:
      return "standard input";
    case STDOUT_FILENO:
      return "standard output";
    default:
      return "standard error";
  }
}

}  // namespace

bool standard_streams_open(const char* program) {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      if (fcntl(STDERR_FILENO, F_GETFD) >= 0) std::fprintf(stderr, "%s: %s is closed\n", program, stream_name(fd));
      return false;
    }
  }
  return true;
}

bool output_written(const char* program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write the output: %s\n", program, error != 0 ? std::strerror(error) : "write error");
  return false;
}

std::string excerpt(std::string_view text, std::size_t most) {
  most = std::max<std::size_t>(most, 5);
  // The characters of the start, one more than fit, to know whether all do.
  std::vector<Shown> head;
  std::size_t at = 0;
  while (at < text.size() && head.size() <= most) {
    head.push_back(character_at(text, at));
    at += head.back().bytes;
  }
  std::string out;
  if (head.size() <= most) {
    for (const Shown& c : head) out += c.text;
    return out;
  }
  // A longer text keeps its start and its end. The end is read from a few
  // bytes a character before it (no character takes more than four), from
  // the start of a character on, and never from before what the start shows.
  const std::size_t head_count = (most - 3) / 2;
  const std::size_t tail_count = most - 3 - head_count;
  std::size_t head_end = 0;
  for (std::size_t i = 0; i < head_count; ++i) {
    out += head[i].text;
    head_end += head[i].bytes;
  }
  std::size_t from = text.size() - std::min(text.size() - head_end, 4 * tail_count);
  for (int i = 0; i < 3 && from > head_end && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80; ++i) --from;
  std::vector<Shown> tail;
  for (std::size_t t = from; t < text.size();) {
    tail.push_back(character_at(text, t));
    t += tail.back().bytes;
  }
  out += "...";
  for (std::size_t i = tail.size() > tail_count ? tail.size() - tail_count : 0; i < tail.size(); ++i)
    out += tail[i].text;
  return out;
}

}  // namespace kit::terminal
