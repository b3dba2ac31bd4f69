#include "replay/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kit/terminal.h"

namespace replay {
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
  targets.reserve(outputs.size());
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

}  // namespace replay
