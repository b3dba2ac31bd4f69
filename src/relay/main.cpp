// kazanami-relay: the meeting point of online matches. Two players' games
// find each other in a room by its code, and the relay carries their input
// under the match's rules, plays every finished match again on the game to
// check it, and serves the browser build's site on the same port.
//
// Exit codes: 0 after SIGINT, SIGTERM or SIGHUP, 1 when it cannot listen,
// start the game or write its output, 2 for a bad option or folder.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "kit/files.h"
#include "kit/paths.h"
#include "relay/options.h"
#include "relay/replay.h"
#include "relay/server.h"
#include "relay/system_entropy.h"
#include "version.h"

namespace {

constexpr const char* kAbout =
    "Hosts online matches of Kazanami (rooms by code, each side's input\n"
    "under the match's rules) and, with --site, the browser build's site,\n"
    "on one port. Logs one line per match on standard output.\n";

std::mutex g_log_mutex;

int fail(int code, const std::string& message) {
  std::cerr << "kazanami-relay: " << message << "\n";
  return code;
}

// What went wrong writing standard output, for a message.
std::string output_error() {
  return std::string("cannot write to standard output: ") + (errno != 0 ? std::strerror(errno) : "error");
}

// A line of the log. The relay plays on when the log cannot be written (the
// matches matter more than their record), and says so once on standard
// error, again after it could write once more.
void log_line(const std::string& line) {
  static bool failing = false;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  errno = 0;
  std::cout << line << std::endl;
  if (std::cout) {
    failing = false;
    return;
  }
  if (!failing) std::cerr << "kazanami-relay: " << output_error() << "; the log is lost" << std::endl;
  failing = true;
  std::cout.clear();
}

// Writes what --help or --version print: 0, or 1 with a message.
int print(const std::string& text) {
  errno = 0;
  std::cout << text << std::flush;
  return std::cout ? 0 : fail(1, output_error());
}

// As many descriptors as the system lets this process have: every
// connection is one.
void raise_descriptor_limit(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(wanted) + 64 > limit.rlim_cur) {
    std::cerr << "kazanami-relay: warning: the system allows " << limit.rlim_cur << " open files, fewer than " << wanted
              << " connections need\n";
  }
}

// The game reads its data from its working directory and writes its log
// there. The relay must not write into the data folder (an installed one
// belongs to the system), so the game works in a private folder of its own
// whose gazo/, oto/, csv/ and button file link to the data. Removed when the
// relay ends.
class WorkFolder {
 public:
  ~WorkFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Empty, or what went wrong.
  std::string make(const std::string& data) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "kazanami-relay.XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) return "cannot make a folder for the game in the temporary folder";
    path_ = pattern;
    for (const char* name : {"gazo", "oto", "csv", "configsave.dat"}) {
      const std::filesystem::path target = std::filesystem::path(data) / name;
      if (!std::filesystem::exists(target, ec)) continue;
      std::filesystem::create_symlink(target, std::filesystem::path(path_) / name, ec);
      if (ec) return "cannot link " + target.string() + " into " + path_;
    }
    if (chdir(path_.c_str()) != 0) return "cannot go to " + path_;
    return "";
  }

 private:
  std::string path_;
};

std::string absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The signals that stop the relay: blocked from before its work folder is
// made until the signal set takes them, and again once it is stopping, so
// that none of them ends it with the folder left in the temporary folder.
// The replay's thread, started while they are blocked, never takes them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  void unblock() { pthread_sigmask(SIG_UNBLOCK, &set_, nullptr); }
  void block() { pthread_sigmask(SIG_BLOCK, &set_, nullptr); }

 private:
  sigset_t set_{};
};

int run(int argc, char** argv) {
  // A file past the size limit or a reader gone is a write that fails, said
  // in a message, never a signal that ends the relay without one.
  kit::files::fail_writes_instead_of_signals();
  StopSignals stop_signals;
  relay::Options options;
  if (const std::string error = relay::parse_options(argc, argv, &options); !error.empty()) {
    std::cerr << "kazanami-relay: " << error << "\n" << relay::usage();
    return 2;
  }
  if (options.help) return print(relay::usage() + "\n" + kAbout);
  if (options.version) return print(std::string("kazanami-relay ") + kz::kVersion + "\n");

  std::optional<relay::Site> site;
  if (!options.site.empty()) {
    site.emplace();
    if (!site->open(absolute(options.site))) return fail(2, "--site " + options.site + ": not a folder");
  }
  const std::string data = options.data.empty() ? kit::paths::find_data_dir(kit::paths::data_dir_candidates(
                                                      kit::paths::working_dir(), kit::paths::program_dir()))
                                                : absolute(options.data);
  if (data.empty()) return fail(2, "no game data found; give its folder with --data");
  if (!kit::paths::holds_game_data(data)) return fail(2, "--data " + data + ": no game data there (gazo, oto, csv)");
  WorkFolder work;
  if (const std::string error = work.make(data); !error.empty()) return fail(1, error);
  raise_descriptor_limit(options.server.max_connections);

  relay::Replayer replayer(log_line);
  if (std::string error; !replayer.start(&error)) return fail(1, error + " from " + data);

  boost::asio::io_context io(1);
  relay::SystemEntropy entropy;
  relay::Server server(io, options.server, std::move(site), entropy,
                       [&replayer](relay::MatchRecord record) { replayer.submit(std::move(record)); });
  if (std::string error; !server.listen(&error)) return fail(1, error);
  // A closing terminal (SIGHUP) stops it as cleanly as SIGINT and SIGTERM:
  // the work folder goes with it.
  boost::asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
  signals.async_wait([&server](const boost::system::error_code& ec, int) {
    if (!ec) server.stop();
  });
  // One that came while the relay started is taken now.
  stop_signals.unblock();
  log_line("listening on " + options.server.bind + " port " + std::to_string(server.port()));
  io.run();
  stop_signals.block();
  replayer.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail(1, e.what());
  }
}
