// The kit's log file "Log.txt": started afresh in its own folder, never
// written through a link or into a file that has other names, and never a
// reason to fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/shared.h"
#include "support/replay_run.h"

namespace kit {
namespace {

namespace fs = std::filesystem;
using kz::test::read_file;

// The names in a folder, to prove nothing else was left there.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class LogFile : public ::testing::Test {
 protected:
  void TearDown() override { shared::close_log_file(); }

  // A folder for the log and, apart from it, a file the log must never touch.
  kz::test::TempDir dir_;
  const std::string logs_ = dir_ / "logs";
  const std::string elsewhere_ = dir_ / "precious.txt";
};

TEST_F(LogFile, ReplacesWhateverIsAtItsNameAndLeavesEverythingElseAlone) {
  struct Case {
    const char* what;
    void (*place)(const std::string& log, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"nothing yet", [](const std::string&, const std::string&) {}},
      {"an old log", [](const std::string& log, const std::string&) { kz::test::write_file(log, "old run\n"); }},
      {"a link to a file elsewhere",
       [](const std::string& log, const std::string& elsewhere) { fs::create_symlink(elsewhere, log); }},
      {"a link to where no file is",
       [](const std::string& log, const std::string& elsewhere) { fs::create_symlink(elsewhere + ".new", log); }},
      {"a second name of a file elsewhere",
       [](const std::string& log, const std::string& elsewhere) { fs::create_hard_link(elsewhere, log); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(logs_);
    fs::create_directories(logs_);
    kz::test::write_file(elsewhere_, "keep me\n");
    fs::remove(elsewhere_ + ".new");
    const std::string log = logs_ + "/Log.txt";
    c.place(log, elsewhere_);

    ASSERT_TRUE(shared::open_log_file(logs_));
    shared::log_line("a line");
    shared::close_log_file();

    EXPECT_EQ(read_file(elsewhere_), "keep me\n");
    EXPECT_FALSE(fs::exists(elsewhere_ + ".new")) << "a dangling link must not create its target";
    EXPECT_FALSE(fs::is_symlink(log));
    EXPECT_EQ(fs::hard_link_count(log), 1u);
    EXPECT_EQ(read_file(log), "Kazanami: log started\na line\n");
    EXPECT_EQ(names_in(logs_), std::vector<std::string>{"Log.txt"}) << "no stray file beside it";
  }
}

TEST_F(LogFile, TheWorkingDirectoryByDefault) {
  const fs::path old = fs::current_path();
  fs::create_directories(logs_);
  fs::current_path(logs_);
  fs::create_symlink(elsewhere_, "Log.txt");
  kz::test::write_file(elsewhere_, "keep me\n");
  const bool opened = shared::open_log_file();
  shared::log_line("here");
  shared::close_log_file();
  fs::current_path(old);
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_file(logs_ + "/Log.txt"), "Kazanami: log started\nhere\n");
  EXPECT_EQ(read_file(elsewhere_), "keep me\n");
}

TEST_F(LogFile, AFolderThatCannotTakeItMeansNoLogAndNoFailure) {
  kz::test::write_file(dir_ / "a-file", "x");
  fs::create_directories(logs_ + "/Log.txt");  // a folder where the log would go
  const std::string unwritable[] = {dir_ / "absent", dir_ / "a-file", "/proc", logs_};
  for (const std::string& folder : unwritable) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(shared::open_log_file(folder));
    shared::log_line("goes nowhere");  // and harms nothing
    shared::close_log_file();
  }
  EXPECT_EQ(names_in(logs_), std::vector<std::string>{"Log.txt"}) << "nothing left behind";
  EXPECT_TRUE(fs::is_directory(logs_ + "/Log.txt"));
  if (geteuid() != 0) {
    // Permissions bind everyone but root.
    fs::remove(logs_ + "/Log.txt");
    fs::permissions(logs_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(shared::open_log_file(logs_));
  }
}

// What an entry carries from outside (a device's name, a file's, a
// library's message) is text, never lines: each entry is one line of
// printable text of bounded length, in the file and in a sink alike.
std::vector<std::string> g_sunk;
void sink(const char* line) { g_sunk.emplace_back(line); }

TEST_F(LogFile, EachEntryIsOneBoundedLineOfText) {
  const std::string long_name = "pad: " + std::string(5000, 'x') + " end";
  struct Case {
    const char* what;
    std::string entry;
    std::string logged;
  } cases[] = {
      {"plain text as it is", "video: dummy, renderer software", "video: dummy, renderer software"},
      {"UTF-8 kept", "画像ファイル gazo/a.png のロードに失敗しました",
       "画像ファイル gazo/a.png のロードに失敗しました"},
      {"a newline that would pose as an entry", "pad: x\nKazanami: log started", "pad: x\\x0AKazanami: log started"},
      {"a carriage return and an escape", "pad: a\rb\x1b[2Jc", "pad: a\\x0Db\\x1B[2Jc"},
      {"an embedded NUL", std::string("pad: a\0b", 8), "pad: a\\x00b"},
      {"bytes that are not UTF-8", "sound: \xff\xfe.wav", "sound: \\xFF\\xFE.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(shared::open_log_file(dir_.path()));
    shared::log_line(c.entry);
    shared::close_log_file();
    EXPECT_EQ(read_file(dir_ / "Log.txt"), "Kazanami: log started\n" + c.logged + "\n");
    g_sunk.clear();
    shared::open_log_sink(&sink);
    shared::log_line(c.entry);
    shared::close_log_file();
    EXPECT_EQ(g_sunk, (std::vector<std::string>{"Kazanami: log started", c.logged}));
  }
  // A long entry keeps its start and its end, within the bound.
  ASSERT_TRUE(shared::open_log_file(dir_.path()));
  shared::log_line(long_name);
  shared::close_log_file();
  const std::string log = read_file(dir_ / "Log.txt");
  const std::string entry = log.substr(log.find('\n') + 1);
  EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 1);
  EXPECT_LE(entry.size(), shared::kMostLogLine + 1);
  EXPECT_EQ(entry.rfind("pad: xxx", 0), 0u) << entry;
  EXPECT_NE(entry.find("..."), std::string::npos) << entry;
  EXPECT_EQ(entry.substr(entry.size() - 5), " end\n");
}

// A kit with no folder for its log (the browser) hands each line on; a file
// opened afterwards takes the lines back, and nothing reaches the old sink.
TEST_F(LogFile, ASinkTakesTheLinesUntilTheLogIsClosedOrReopened) {
  g_sunk.clear();
  shared::open_log_sink(&sink);
  shared::log_line("one");
  shared::close_log_file();
  shared::log_line("after the close");
  shared::open_log_sink(&sink);
  ASSERT_TRUE(shared::open_log_file(dir_.path()));
  shared::log_line("to the file");
  shared::close_log_file();
  EXPECT_EQ(g_sunk, (std::vector<std::string>{"Kazanami: log started", "one", "Kazanami: log started"}));
  EXPECT_EQ(read_file(dir_ / "Log.txt"), "Kazanami: log started\nto the file\n");
}

}  // namespace
}  // namespace kit
