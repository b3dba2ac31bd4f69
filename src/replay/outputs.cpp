#include "replay/outputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "kit/terminal.h"

namespace replay {
namespace {

namespace fs = std::filesystem;

// A file as the system knows it, whatever it is called.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
  auto operator<=>(const FileId&) const = default;
};

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Where a name leads: the folder it is in, as the system knows it, and the
// name it has there. Two roads to one folder (a link, "..", the folder
// mounted a second time) meet here, as they meet in the kernel. A name whose
// folder is not there (its write fails anyway) is kept as its absolute,
// normal path.
struct Place {
  bool found = false;
  FileId folder;
  std::string name;
  bool operator==(const Place&) const = default;
};

// The path open() reaches from `path`: every link at its end followed, each
// relative one from the folder it is in. What is before the last name is
// left to the kernel, which resolves it as it will for the write.
std::string followed(std::string path) {
  struct stat st {};
  for (int hops = 0; hops < 40 && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    std::error_code error;
    const fs::path to = fs::read_symlink(path, error);
    if (error) break;
    path = to.is_absolute() ? to.string() : (fs::path(path).parent_path() / to).string();
  }
  return path;
}

Place place_of(const std::string& path) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  Place place;
  struct stat st {};
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
  if (!name.empty() && name != "." && name != ".." && stat(folder.c_str(), &st) == 0) {
    place.found = true;
    place.folder = id_of(st);
    place.name = name;
  } else {
    std::error_code error;
    place.name = fs::absolute(p, error).lexically_normal().string();
  }
  return place;
}

// What an output writes into, or what an input is read from.
struct Target {
  std::vector<Place> places;
  std::optional<FileId> file;
  mode_t mode = 0;
  bool standard = false;  // standard output, for an output
};

Target target_of(const std::string& path, bool replaced, int standard_fd) {
  Target t;
  struct stat st {};
  bool found = false;
  if (path == "-") {
    t.standard = true;
    found = fstat(standard_fd, &st) == 0;
  } else {
    t.places.push_back(place_of(followed(path)));
    // A new file renamed over the name replaces the name itself, a link
    // included; one that is not a regular file is written through.
    if (replaced) {
      const Place literal = place_of(path);
      if (!(literal == t.places.front())) t.places.push_back(literal);
    }
    found = stat(path.c_str(), &st) == 0;
  }
  if (found) {
    t.file = id_of(st);
    t.mode = st.st_mode;
  }
  return t;
}

bool same(const Target& a, const Target& b) {
  if (a.file && b.file && *a.file == *b.file) return true;
  for (const Place& p : a.places) {
    for (const Place& q : b.places) {
      if (p == q) return true;
    }
  }
  return false;
}

// A device such as /dev/null or a terminal takes what each output writes in
// turn, as standard output does: nothing there is overwritten.
bool shared_device(const Target& a, const Target& b) { return S_ISCHR(a.mode) && S_ISCHR(b.mode); }

std::string shown(const std::string& text) { return kit::terminal::excerpt(text, 40); }

std::string named(const std::string& what, const std::string& path) { return what + " " + shown(path); }

// The game's data: its folders, and the files in them, found a few folders
// deep and no more than so many in all (a link to a large tree costs no more).
struct Data {
  std::vector<std::pair<FileId, std::string>> folders;
  std::vector<std::pair<FileId, std::string>> files;
};

constexpr int kDataDepth = 3;
constexpr size_t kMostDataEntries = 4096;

void gather(const std::string& folder, int depth, std::set<FileId>* seen, Data* data) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !seen->insert(id_of(st)).second) return;
  data->folders.emplace_back(id_of(st), folder);
  if (depth == kDataDepth) return;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> below;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (data->folders.size() + data->files.size() + below.size() >= kMostDataEntries) break;
    const std::string path = folder + "/" + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      below.push_back(path);
    } else if (S_ISREG(st.st_mode)) {
      data->files.emplace_back(id_of(st), path);
    }
  }
  closedir(dir);
  for (const std::string& path : below) gather(path, depth + 1, seen, data);
}

}  // namespace

std::string refused_outputs(const std::vector<Output>& outputs, const std::vector<Input>& inputs,
                            const std::vector<std::string>& data_folders) {
  std::vector<Target> targets;
  targets.reserve(outputs.size());
  for (const Output& o : outputs) {
    const bool opened = o.way == Output::Way::kOpened;
    targets.push_back(target_of(opened ? o.path : (o.path == "-" ? "./-" : o.path), !opened, STDOUT_FILENO));
    const Target& t = targets.back();
    // Waiting for a reader that may never come would hold the run for ever.
    if (t.file && !t.standard && !S_ISREG(t.mode) && !S_ISCHR(t.mode) && !S_ISDIR(t.mode)) {
      return named(o.option, o.path) + ": not a regular file";
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      const Target& a = targets[i];
      const Target& b = targets[j];
      if ((a.standard && b.standard) || shared_device(a, b)) continue;
      if (same(a, b)) {
        return named(outputs[i].option, outputs[i].path) + " and " + named(outputs[j].option, outputs[j].path) +
               " name the same file";
      }
    }
  }
  for (const Input& in : inputs) {
    const Target source = target_of(in.path, false, STDIN_FILENO);
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (!shared_device(targets[i], source) && same(targets[i], source)) {
        return named(outputs[i].option, outputs[i].path) + " and " + named(in.what, in.path) + " name the same file";
      }
    }
  }
  Data data;
  std::set<FileId> seen;
  for (const std::string& folder : data_folders) gather(folder, 0, &seen, &data);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Target& t = targets[i];
    for (const Place& p : t.places) {
      for (const auto& [id, path] : data.folders) {
        if (p.found && p.folder == id) {
          return named(outputs[i].option, outputs[i].path) + " would write into the game's data folder " + shown(path);
        }
      }
    }
    for (const auto& [id, path] : data.files) {
      if (t.file && *t.file == id) {
        return named(outputs[i].option, outputs[i].path) + " and the game's data " + shown(path) +
               " name the same file";
      }
    }
  }
  return "";
}

}  // namespace replay
