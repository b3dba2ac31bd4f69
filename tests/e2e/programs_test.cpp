// The three programs as commands: each says when what it was to print could
// not be written (a full disk, /dev/full) and fails with a non-zero code, for
// every option; and each refuses to start with a standard stream closed,
// whose number the first file it opened would otherwise take (so that a
// trace or a message would go into that file). A write that fails (a file
// size limit, a pipe whose reader went away) is a failure every program
// says, the relay and the sheet tool too, never a signal that ends it
// unsaid; and a signal that does end one takes the file it was writing with
// it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/replay_run.h"

namespace kz::test {
namespace {

TEST(Programs, OutputThatCannotBeWrittenAndClosedStreamsAreFailures) {
  struct Case {
    const char* program;
    std::string args;     // for the shell
    const char* streams;  // shell redirections
    int code;
    const char* message;  // on standard error; empty when it has none to go to
  } cases[] = {
      {KZ_GAME_BINARY, "--version", ">/dev/full", 1, "kazanami: cannot write the output: No space left on device"},
      {KZ_GAME_BINARY, "--help", ">/dev/full", 1, "kazanami: cannot write the output: No space left on device"},
      {KZ_GAME_BINARY, "--version", ">&-", 2, "kazanami: standard output is closed"},
      {KZ_GAME_BINARY, "--version", "<&-", 2, "kazanami: standard input is closed"},
      {KZ_GAME_BINARY, "--help", "2>&-", 2, ""},
      {KZ_SETUP_BINARY, "--print", ">/dev/full", 1, "kazanami-setup: cannot write the output: No space left on device"},
      {KZ_SETUP_BINARY, "--reset", ">/dev/full", 1, "kazanami-setup: cannot write the output: No space left on device"},
      {KZ_SETUP_BINARY, "--help", ">/dev/full", 1, "kazanami-setup: cannot write the output: No space left on device"},
      {KZ_SETUP_BINARY, "--print", ">&-", 2, "kazanami-setup: standard output is closed"},
      {KZ_SETUP_BINARY, "--reset", "<&-", 2, "kazanami-setup: standard input is closed"},
      {KZ_SETUP_BINARY, "--print", "2>&-", 2, ""},
      {KZ_REPLAY_BINARY, "--help", ">/dev/full", 1,
       "kazanami-replay: cannot write the output: No space left on device"},
      {KZ_REPLAY_BINARY, "--frames 5 --trace -", ">/dev/full", 1,
       "kazanami-replay: cannot write standard output: No space left on device"},
      {KZ_REPLAY_BINARY, "--frames 5 --memory -", ">/dev/full", 1,
       "kazanami-replay: cannot write standard output: No space left on device"},
      {KZ_REPLAY_BINARY, "--frames 5 --trace -", ">&-", 2, "kazanami-replay: standard output is closed"},
      {KZ_REPLAY_BINARY, "--frames 5", "<&-", 2, "kazanami-replay: standard input is closed"},
      {KZ_REPLAY_BINARY, "--frames 5 --trace t.jsonl", "2>&-", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args + " " + c.streams);
    // The programs' folders all inside the run's own.
    TempDir dir;
    const ChildResult r =
        run_program({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.args + " " + c.streams, c.program}, dir.path(),
                    {}, {.seconds = 60},
                    {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir / "config"}, {"XDG_STATE_HOME", dir / "state"}});
    EXPECT_EQ(r.exit_code, c.code) << r.stderr_text;
    if (*c.message != '\0') {
      EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    }
    // A stream refused at start: nothing was made, not even a log.
    if (c.code == 2) {
      EXPECT_FALSE(std::filesystem::exists(dir / "Log.txt"));
      EXPECT_FALSE(std::filesystem::exists(dir / "t.jsonl"));
      EXPECT_FALSE(std::filesystem::exists(dir / "config"));
    }
  }
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Starts a program as run_program cannot: `prepare` runs in the child before
// it becomes the program (its streams, its limits), and the caller keeps the
// pid, to signal it and to see it stop.
pid_t start(const std::vector<std::string>& argv, const std::string& dir, const Env& env,
            const std::function<void()>& prepare) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(127);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) _exit(127);
  prepare();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// How a started program ended: its exit code, or 128 + the signal.
int ended(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// `fd` made a pipe whose reader has already gone.
void reader_gone(int fd) {
  int ends[2];
  if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], fd) < 0) _exit(127);
  close(ends[1]);
}

// Whether the program catches SIGTERM: the game's window library does once
// it has started, well after the first messages and the log.
bool catches_sigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

// Leftovers of a write cut short: hidden files named after what was being
// written.
std::vector<std::string> temporary_files(const std::string& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::is_directory(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind('.', 0) == 0) out.push_back(e.path().string());
  }
  return out;
}

TEST(Programs, AWriteThatFailsIsAMessageNeverASignal) {
  enum class Way { kNoFileSize, kStdoutGone, kStderrGone };
  const std::string sheet = std::string(KZ_SOURCE_DIR) + "/data/gazo/小物.png";
  const std::string game_data = std::string(KZ_SOURCE_DIR) + "/data";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the program
    Way way;
    bool runs;  // the game and the relay: each plays on until SIGTERM stops it
    int code;
    const char* message;  // on standard error; empty when it has none to go to
  } cases[] = {
      {"setup writing under a file size limit of 0",
       {KZ_SETUP_BINARY, "--reset"},
       Way::kNoFileSize,
       false,
       1,
       "kazanami-setup: cannot write "},
      {"setup printing into a closed pipe",
       {KZ_SETUP_BINARY, "--print"},
       Way::kStdoutGone,
       false,
       1,
       "kazanami-setup: cannot write the output: Broken pipe"},
      {"setup with its errors into a closed pipe", {KZ_SETUP_BINARY, "--bogus"}, Way::kStderrGone, false, 2, ""},
      {"the game printing into a closed pipe",
       {KZ_GAME_BINARY, "--version"},
       Way::kStdoutGone,
       false,
       1,
       "kazanami: cannot write the output: Broken pipe"},
      {"the game starting under a file size limit of 0", {KZ_GAME_BINARY}, Way::kNoFileSize, true, 0, ""},
      // Started where it finds no data, the game says so on standard error.
      {"the game with its errors into a closed pipe", {"kazanami"}, Way::kStderrGone, true, 0, ""},
      // The relay's game writes its log in the relay's work folder.
      {"the relay starting under a file size limit of 0",
       {KZ_RELAY_BINARY, "--port", "0", "--data", game_data},
       Way::kNoFileSize,
       true,
       0,
       ""},
      {"the relay printing into a closed pipe",
       {KZ_RELAY_BINARY, "--version"},
       Way::kStdoutGone,
       false,
       1,
       "kazanami-relay: cannot write to standard output: Broken pipe"},
      {"the sheet tool writing under a file size limit of 0",
       {KZ_SHEET_TOOL, sheet, "out.sheet"},
       Way::kNoFileSize,
       false,
       1,
       "out.sheet: File too large"},
      {"the sheet tool with its errors into a closed pipe",
       {KZ_SHEET_TOOL, "missing.png", "out.sheet"},
       Way::kStderrGone,
       false,
       1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "tmp");
    std::vector<std::string> argv = c.args;
    if (argv[0] == "kazanami") {
      // A copy of the game away from the data beside the build.
      argv[0] = dir / "kazanami";
      std::filesystem::copy_file(KZ_GAME_BINARY, argv[0]);
    } else if (argv[0] == KZ_GAME_BINARY) {
      for (const char* data : {"gazo", "oto", "csv"})
        std::filesystem::create_directories(dir / ("run/" + std::string(data)));
    }
    const Env env = {
        {"HOME", dir.path()},         {"XDG_CONFIG_HOME", dir / "config"}, {"XDG_STATE_HOME", dir / "state"},
        {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"},        {"TMPDIR", dir / "tmp"}};
    // Standard error into a pipe read at the end: no file, which the size
    // limit would keep the messages out of.
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = start(argv, dir / "run", env, [&c, &err] {
      if (c.way == Way::kNoFileSize) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
      }
      if (c.way == Way::kStdoutGone) reader_gone(1);
      if (c.way == Way::kStderrGone) {
        reader_gone(2);
      } else if (dup2(err[1], 2) < 0) {
        _exit(127);
      }
    });
    close(err[1]);
    ASSERT_GT(pid, 0);
    if (c.runs) {
      // Once the window has started (or the relay listens), the program has
      // said and logged what it had to; then it is stopped as a desktop
      // closes a window.
      bool running = true;
      for (int i = 0; i < 1200 && running && !catches_sigterm(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        running = waitpid(pid, nullptr, WNOHANG) == 0;
      }
      EXPECT_TRUE(running && catches_sigterm(pid)) << "the program ended at start-up";
      kill(pid, SIGTERM);
    }
    EXPECT_EQ(ended(pid), c.code);
    std::string said;
    char some[4096];
    for (ssize_t n; (n = read(err[0], some, sizeof some)) > 0;) said.append(some, static_cast<size_t>(n));
    close(err[0]);
    if (*c.message != '\0') {
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    EXPECT_EQ(temporary_files(dir / "config/kazanami"), std::vector<std::string>{});
    EXPECT_EQ(temporary_files(dir / "run"), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "left in the temporary folder";
  }
}

// A signal that ends a program while it writes a file whole ends it as the
// signal would, and the half-written file goes with it: the file it was to
// replace is as it was. Each program is stopped just before its file takes
// its name.
TEST(Programs, ASignalTakesTheFileBeingWrittenWithIt) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* file;  // relative to the run folder
    int signal;
  } cases[] = {
      {"setup saving the buttons", {KZ_SETUP_BINARY, "--reset"}, "config/kazanami/configsave.dat", SIGTERM},
      {"setup told its terminal hung up", {KZ_SETUP_BINARY, "--reset"}, "config/kazanami/configsave.dat", SIGHUP},
      {"the runner taking a screenshot", {KZ_REPLAY_BINARY, "--frames", "10", "--shot", "5:x.png"}, "x.png", SIGTERM},
      {"the game starting its log", {KZ_GAME_BINARY}, "Log.txt", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_data_set(dir.path(), {});
    std::filesystem::create_directories(dir / "csv");
    const std::string file = dir / c.file;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    std::filesystem::create_directories(folder);
    // As long as a button file, which setup would otherwise refuse to replace.
    const std::string before(64, '\x07');
    write_file(file, before);
    const Env env = {{"HOME", dir.path()},
                     {"XDG_CONFIG_HOME", dir / "config"},
                     {"XDG_STATE_HOME", dir / "state"},
                     {"SDL_VIDEODRIVER", "dummy"},
                     {"SDL_AUDIODRIVER", "dummy"},
                     {"LD_PRELOAD", KZ_STOP_BEFORE_RENAME},
                     {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                     {"KZ_STOP_BEFORE_RENAME_TO", std::filesystem::path(c.file).filename().string()}};
    const pid_t pid = start(c.args, dir.path(), env, [] {});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "ended with " << status << " before the file took its name";
    EXPECT_EQ(temporary_files(folder).size(), 1u) << "the file is being written";
    kill(pid, c.signal);
    kill(pid, SIGCONT);
    EXPECT_EQ(ended(pid), 128 + c.signal);
    EXPECT_EQ(temporary_files(folder), std::vector<std::string>{});
    EXPECT_EQ(read_file(file), before);
  }
}

}  // namespace
}  // namespace kz::test
