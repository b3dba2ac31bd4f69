// The three programs as commands: each says when what it was to print could
// not be written (a full disk, /dev/full) and fails with a non-zero code, for
// every option; and each refuses to start with a standard stream closed,
// whose number the first file it opened would otherwise take (so that a
// trace or a message would go into that file).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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

}  // namespace
}  // namespace kz::test
