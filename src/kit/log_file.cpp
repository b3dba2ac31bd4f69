#include "kit/log_file.h"

#include <unistd.h>

#include <cstdio>

#include "kit/files.h"
#include "kit/terminal.h"

namespace kit::shared {
namespace {

std::FILE* g_log_file = nullptr;
LogSink g_log_sink = nullptr;

}  // namespace

bool open_log_file(const std::string& folder) {
  close_log_file();
  files::NewFile file((folder.empty() ? "" : folder + "/") + "Log.txt", files::new_file_mode());
  if (file.fd() < 0 || !file.place()) return false;
  const int fd = file.release();
  g_log_file = fdopen(fd, "w");
  if (g_log_file == nullptr) {
    close(fd);
    return false;
  }
  log_line("Kazanami: log started");
  return true;
}

void open_log_sink(LogSink sink) {
  close_log_file();
  g_log_sink = sink;
  log_line("Kazanami: log started");
}

void log_line(const std::string& line) {
  if (g_log_sink == nullptr && g_log_file == nullptr) return;
  // An embedded NUL would end the line early for fputs and for the sink;
  // excerpt() escapes it with the other control bytes.
  const std::string shown = terminal::excerpt(line, kMostLogLine);
  if (g_log_sink != nullptr) {
    g_log_sink(shown.c_str());
    return;
  }
  std::fputs(shown.c_str(), g_log_file);
  std::fputc('\n', g_log_file);
  std::fflush(g_log_file);
}

void close_log_file() {
  if (g_log_file != nullptr) std::fclose(g_log_file);
  g_log_file = nullptr;
  g_log_sink = nullptr;
}

}  // namespace kit::shared
