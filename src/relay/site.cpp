/*
 * Maps a request target to a regular file under one root folder, and a file name to its media
 * type. A lookup cuts the query, undoes escapes, checks each name, then has the system resolve
 * links and compares the result with the root. open() must succeed before find(), because it
 * stores the resolved root which that comparison relies on.
 */
#include "relay/site.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

namespace relay {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path with its %XX escapes undone; nothing when one is broken or gives
// a byte no file name here has (NUL, or a backslash that some systems take
// for a separator).
std::optional<std::string> unescape(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must be there: "%4" at the end is refused, "%41" passes.
      if (i + 2 >= in.size()) return std::nullopt;
      const int hi = hex(in[i + 1]);
      const int lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2e" gives 2 * 16 + 14 = 46, a dot. Decoding runs once and before the names are split, so
      // escaped dots and slashes meet the same checks as plain ones.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    out += c;
  }
  return out;
}

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  // realpath() also fails for a path that does not exist, so a missing file ends here.
  if (realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

bool Site::open(const std::string& root) {
  const std::optional<std::string> real = real_path(root);
  struct stat st {};
  if (!real || stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  root_ = *real;
  return true;
}

Site::File Site::find(std::string_view target) const {
  // Starts as 404, which the bare returns below rely on.
  File out;
  if (target.empty() || target[0] != '/') {
    out.status = 400;
    return out;
  }
  // Cut before decoding, so an escaped "%3F" stays part of the name.
  target = target.substr(0, target.find_first_of("?#"));
  const std::optional<std::string> path = unescape(target);
  if (!path) {
    out.status = 400;
    return out;
  }
  // Each name of the path: none may be "." or "..", nor hidden.
  std::string relative;
  // Skips the leading slash. "/a//b" yields "a", an empty name that is dropped, then "b", giving
  // "/a/b".
  std::size_t at = 1;
  while (at <= path->size()) {
    const std::size_t slash = std::min(path->find('/', at), path->size());
    const std::string name = path->substr(at, slash - at);
    at = slash + 1;
    if (name.empty()) continue;
    if (name[0] == '.') return out;
    relative += "/" + name;
  }
  if (path->back() == '/') relative += "/index.html";
  const std::optional<std::string> real = real_path(root_ + relative);
  struct stat st {};
  // The slash after the root matters: with root "/srv/site", "/srv/site2/x" must not match.
  if (!real || real->compare(0, root_.size() + 1, root_ + "/") != 0 || stat(real->c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return out;
  }
  out.status = 200;
  out.path = *real;
  return out;
}

std::string_view content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wav", "audio/wav"},
      {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},
  };
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot in a folder's name is no extension: "/a.b/c" gets the default type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // Only the path's side is lowered, so entries in kTypes must be lower case.
      if (ext.size() == e.size() &&
          std::equal(ext.begin(), ext.end(), e.begin(), [](char a, char b) { return std::tolower(a) == b; })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

}  // namespace relay
