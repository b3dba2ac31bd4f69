// The static site the relay serves beside its matches (the browser build):
// which file a request names, and how it is labelled. Only regular files
// under the site's folder are ever named: no "..", no hidden files, and no
// link that leads out of the folder.
#pragma once

#include <string>
#include <string_view>

namespace relay {

class Site {
 public:
  // `root` must be a folder; false when it is not.
  bool open(const std::string& root);
  const std::string& root() const { return root_; }

  struct File {
    int status = 404;  // 200, or 400 for a target that is not a path, 404 for no such file
    std::string path;  // for 200: the file, its links resolved
  };
  // The file a request target ("/index.html?x=1") names. "/" and any path
  // that ends in "/" name the folder's index.html.
  File find(std::string_view target) const;

 private:
  std::string root_;  // absolute, links resolved
};

// The Content-Type of a file by its name.
std::string_view content_type(std::string_view path);

}  // namespace relay
