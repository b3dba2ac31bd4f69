// kazanami-replay as a command: whatever it is asked and cannot do exactly is
// a failure it names. Options and inputs it cannot honour end it with code 2
// before the game starts; outputs it cannot write, and screenshots whose
// frame never came, end it with code 1; a signal ends it with the trace on a
// whole line. Each case runs the real program in a folder of its own, which
// it must leave holding nothing but what it was asked to write.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/replay_run.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;

// A run folder: the game's data (or nothing, for runs that must stop before
// the game starts), plus the files a case gives it.
class RunFolder {
 public:
  explicit RunFolder(bool with_data = true) {
    if (with_data) {
      std::map<std::string, std::string> stages;
      for (const char* name : {"title", "main", "result", "staff"}) {
        stages[name] = read_file(std::string(KZ_SOURCE_DIR) + "/data/csv/" + name + ".csv");
      }
      write_data_set(dir_.path(), stages);
    }
    for (const auto& entry : fs::directory_iterator(dir_.path())) before_.insert(entry.path().filename().string());
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }
  // Names in the folder that the run added, except the kit's own log.
  std::set<std::string> added() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (before_.count(name) == 0 && name != "Log.txt") out.insert(name);
    }
    return out;
  }

 private:
  TempDir dir_;
  std::set<std::string> before_;
};

ChildResult replay(const RunFolder& dir, std::vector<std::string> args, const Stdin& in = {},
                   const ChildLimits& limits = {}) {
  args.insert(args.begin(), replay_binary());
  return run_program(args, dir.path(), in, limits);
}

bool is_png_of_the_frame(const std::string& path) {
  SDL_Surface* s = IMG_Load(path.c_str());
  const bool ok = s != nullptr && s->w == 512 && s->h == 384;
  SDL_FreeSurface(s);
  return ok;
}

// Every line of a trace is a whole JSON object.
void expect_whole_lines(const std::string& trace) {
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) EXPECT_NO_THROW(parse_json(line)) << line;
}

TEST(Runner, EverythingAskedIsWrittenAndTheRunSucceeds) {
  RunFolder dir;
  const ChildResult r = replay(dir, {"--frames", "20", "--trace", "t.jsonl", "--memory", "m.jsonl", "--shot", "5:a.png",
                                     "--shot", "20:b.png", "--seed", "4294967295", "--monkey", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(dir.added(), (std::set<std::string>{"a.png", "b.png", "m.jsonl", "t.jsonl"}));
  EXPECT_TRUE(is_png_of_the_frame(dir / "a.png"));
  EXPECT_TRUE(is_png_of_the_frame(dir / "b.png"));
  expect_whole_lines(read_file(dir / "t.jsonl"));
  EXPECT_EQ(parse_json(read_file(dir / "m.jsonl"))["event"].string, "memory");
}

// A write that fails is an error, whatever is written: to a device that is
// always full, or to a disk that fills up (a file size limit does to the
// program what a full disk does). A shot is written whole or not at all, and
// no temporary file stays behind; a trace keeps its whole lines only.
TEST(Runner, EveryFailedWriteIsAnError) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    long long file_size_limit;
    const char* message;
  } cases[] = {
      {"trace on a full device", {"--trace", "/dev/full"}, 0, "cannot write /dev/full: No space left on device"},
      {"memory on a full device", {"--memory", "/dev/full"}, 0, "cannot write /dev/full: No space left on device"},
      {"shot on a full device", {"--shot", "5:/dev/full"}, 0, "cannot write /dev/full: No space left on device"},
      {"shot on a full disk", {"--shot", "5:x.png"}, 256, "cannot write x.png: File too large"},
      {"trace on a full disk", {"--trace", "t.jsonl"}, 300, "cannot write t.jsonl: File too large"},
      {"shot into a folder", {"--shot", "5:gazo"}, 0, "cannot write gazo: Is a directory"},
      {"shot into a missing folder", {"--shot", "5:none/x.png"}, 0, "cannot write none/x.png: No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder dir;
    std::vector<std::string> args = {"--frames", "30"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = replay(dir, args, {}, {.file_size = c.file_size_limit});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    const std::set<std::string> added = dir.added();
    if (c.args[0] == "--trace" && c.file_size_limit > 0) {
      EXPECT_EQ(added, std::set<std::string>{"t.jsonl"});
      expect_whole_lines(read_file(dir / "t.jsonl"));
    } else {
      EXPECT_TRUE(added.empty()) << *added.begin();
    }
  }
}

// Help written nowhere is no help.
TEST(Runner, HelpThatCannotBeWrittenFails) {
  RunFolder dir;
  const ChildResult ok = replay(dir, {"--help"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_NE(ok.stdout_text.find("usage: kazanami-replay"), std::string::npos);
  const ChildResult full = run_program({"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", replay_binary()}, dir.path());
  EXPECT_EQ(full.exit_code, 1);
}

// A requested screenshot whose frame never comes is a failure: past
// --frames it is refused before the run, and when the game ends sooner
// (Escape) the run says so and fails.
TEST(Runner, AShotThatWasNeverTakenIsAFailure) {
  RunFolder dir;
  const ChildResult past = replay(dir, {"--frames", "10", "--shot", "1000:x.png"});
  EXPECT_EQ(past.exit_code, 2);
  EXPECT_NE(past.stderr_text.find("--shot 1000:x.png: frame past --frames 10"), std::string::npos) << past.stderr_text;
  write_file(dir / "escape.txt", "5 Escape down\n");
  const ChildResult ended = replay(dir, {"--input", "escape.txt", "--shot", "8:x.png", "--shot", "3:y.png"});
  EXPECT_EQ(ended.exit_code, 1);
  EXPECT_NE(ended.stderr_text.find("frame 8 was never shown (the run ended in frame 5), no x.png"), std::string::npos)
      << ended.stderr_text;
  EXPECT_EQ(dir.added(), (std::set<std::string>{"escape.txt", "y.png"}));
}

// Input that cannot be read, or that has no end, is refused with code 2,
// and an endless input costs no more than the most a script may be. A named
// input must be a regular file: one that is not is refused at once, never
// waited for.
TEST(Runner, UnreadableOrEndlessInputIsRefused) {
  struct Case {
    const char* what;
    std::string input;
    Stdin in;
    const char* message;
  } cases[] = {
      {"a folder", "/", {}, "cannot read /: Is a directory"},
      {"a missing file", "none.txt", {}, "cannot read none.txt: No such file or directory"},
      {"a FIFO without a writer", "fifo", {}, "cannot read fifo: not a regular file"},
      {"a device without end", "/dev/zero", {}, "cannot read /dev/zero: not a regular file"},
      {"closed standard input", "-", {.kind = Stdin::Kind::kClosed}, "standard input is closed"},
      {"a folder as standard input", "-", {.path = "/"}, "cannot read standard input: Is a directory"},
      {"an endless pipe",
       "-",
       {.kind = Stdin::Kind::kEndless, .text = "1 Z tap\n"},
       "standard input is longer than 16777216 bytes"},
      {"a script without an end of line",
       "-",
       {.kind = Stdin::Kind::kEndless, .text = "x"},
       "standard input is longer than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder dir(false);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const ChildResult r =
        replay(dir, {"--frames", "10", "--trace", "t.jsonl", "--input", c.input}, c.in, {.seconds = 60});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    EXPECT_EQ(dir.added(), std::set<std::string>{"fifo"}) << "nothing runs, not even the trace is made";
    EXPECT_LT(r.peak_rss_kb, 128 * 1024);
  }
}

// Every value the runner cannot honour exactly is refused by name, never
// capped, wrapped, defaulted or skipped.
TEST(Runner, ValuesItCannotHonourExactlyAreRefusedByName) {
  std::string many_lines;
  for (int i = 0; i <= 1000000; ++i) many_lines += "+1 Z tap\n";
  struct Case {
    std::vector<std::string> args;
    std::string script;  // written to s.txt when not empty
    const char* message;
  } cases[] = {
      {{"--seed", "4294967296"}, "", "bad --seed '4294967296'"},
      {{"--seed", "-1"}, "", "bad --seed '-1'"},
      {{"--seed", " 7"}, "", "bad --seed ' 7'"},
      {{"--monkey", "4294967296"}, "", "bad --monkey '4294967296'"},
      {{"--frames", "99999999999999999999"}, "", "bad --frames '99999999999999999999'"},
      {{"--frames", "1e3"}, "", "bad --frames '1e3'"},
      {{"--random", "2147483648"}, "", "bad --random '2147483648'"},
      {{"--clock", "-5"}, "", "bad --clock '-5'"},
      {{"--frames", "10", "--frames", "20"}, "", "--frames given twice"},
      {{"--seed", "1", "--seed", "1"}, "", "--seed given twice"},
      {{"--trace", "a", "--trace", "b"}, "", "--trace given twice"},
      {{"--shot", "5:a.png", "--shot", "5:b.png"}, "", "--shot: frame 5 given twice"},
      {{"--shot", "5:a.png", "--shot", "6:a.png"}, "", "--shot: a.png given twice"},
      {{"--shot", "0:a.png"}, "", "bad --shot '0:a.png'"},
      {{"--shot", "5"}, "", "bad --shot '5'"},
      {{"--trace", "o.txt", "--memory", "o.txt"}, "", "--trace o.txt and --memory o.txt name the same file"},
      {{"--trace", "o.png", "--shot", "5:o.png"}, "", "--trace o.png and --shot o.png name the same file"},
      {{"--frames"}, "", "missing value after --frames"},
      {{"--speed", "2"}, "", "unknown option --speed"},
      {{"--frames", "10"}, "999999999999 Z tap\n", "line 1: frame 999999999999 or later is past --frames 10"},
      {{"--frames", "100"},
       "5 Z tap\n+90 Z tap\nscene:main+10 Z tap\n",
       "line 3: frame 105 or later is past --frames 100"},
      {{}, "5 Z tap\n3 Z tap\n", "line 2: frame 3 comes before the previous line's frame 5"},
      {{}, "1 Z tap\n+9999999999999 Z tap\n", "line 2: bad WHEN '+9999999999999'"},
      {{}, many_lines, "line 1000001: more than 1000000 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunFolder dir(false);
    std::vector<std::string> args = c.args;
    if (!c.script.empty()) {
      write_file(dir / "s.txt", c.script);
      args.push_back("--input");
      args.push_back("s.txt");
    }
    const ChildResult r = replay(dir, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    EXPECT_EQ(dir.added(), c.script.empty() ? std::set<std::string>{} : std::set<std::string>{"s.txt"});
  }
}

// An output that would overwrite another output, or a file the run reads,
// would lose it, and the run would not say so. Files are compared as the
// system finds them, whatever road their names take: ".." (also through a
// link to a file not made yet), a link, a second name of a file, a folder
// mounted a second time, standard output sent to it. The game's own log,
// made afresh in the working directory, is one of the outputs; the script,
// standard input's file, the button file and the game's data folders are
// what the run reads. An output that is no file (a FIFO, a socket) would
// hold the run waiting for a reader and is refused too. A refused run
// touches no file; standard output named twice is one stream, written in
// turn, and so is a device such as /dev/null.
struct OutputCase {
  const char* what;
  std::vector<std::string> args;
  const char* message;
  enum class Stdout { kTerminal, kToTrace } standard_output = Stdout::kTerminal;
  bool stdin_from_trace = false;
  // Run where b/ is a/ mounted a second time, and here/ the run folder.
  bool bound = false;
};

const OutputCase kOutputCases[] = {
    {"one name written two ways",
     {"--trace", "t.jsonl", "--memory", "./t.jsonl"},
     "--trace t.jsonl and --memory ./t.jsonl name the same file"},
    {"through a folder and back",
     {"--memory", "sub/../t.jsonl", "--shot", "9:t.jsonl"},
     "--memory sub/../t.jsonl and --shot t.jsonl name the same file"},
    {"a link to it",
     {"--trace", "t.jsonl", "--memory", "link.jsonl"},
     "--trace t.jsonl and --memory link.jsonl name the same file"},
    {"a link to a file not made yet",
     {"--trace", "new.jsonl", "--memory", "dangling.jsonl"},
     "--trace new.jsonl and --memory dangling.jsonl name the same file"},
    {"a second name of it",
     {"--trace", "t.jsonl", "--memory", "hard.jsonl"},
     "--trace t.jsonl and --memory hard.jsonl name the same file"},
    {"a link to its folder",
     {"--trace", "a/x", "--shot", "9:a-link/x"},
     "--trace a/x and --shot a-link/x name the same file"},
    {"standard output sent to it",
     {"--trace", "-", "--memory", "t.jsonl"},
     "--trace - and --memory t.jsonl name the same file",
     OutputCase::Stdout::kToTrace},
    {"the game's log", {"--trace", "./Log.txt"}, "the game's log Log.txt and --trace ./Log.txt name the same file"},
    {"a shot over the game's log",
     {"--shot", "3:Log.txt"},
     "the game's log Log.txt and --shot Log.txt name the same file"},
    {"the script", {"--input", "s.txt", "--trace", "s.txt"}, "--trace s.txt and --input s.txt name the same file"},
    {"a shot over the script through a link",
     {"--input", "s-link.txt", "--shot", "4:s.txt"},
     "--shot s.txt and --input s-link.txt name the same file"},
    {"standard input's file",
     {"--input", "-", "--memory", "hard.jsonl"},
     "--memory hard.jsonl and --input - name the same file",
     OutputCase::Stdout::kTerminal,
     true},
    {"the button file",
     {"--trace", "configsave.dat"},
     "--trace configsave.dat and the button file configsave.dat name the same file"},
    {"a stage file", {"--trace", "csv/title.csv"}, "--trace csv/title.csv would write into the game's data folder csv"},
    {"a new file among the pictures",
     {"--shot", "2:gazo/new.png"},
     "--shot gazo/new.png would write into the game's data folder gazo"},
    {"a stage file through a link to its folder",
     {"--memory", "stages/main.csv"},
     "--memory stages/main.csv would write into the game's data folder csv"},
    {"a second name of a stage file",
     {"--trace", "stage.csv"},
     "--trace stage.csv and the game's data csv/title.csv name the same file"},
    {"a FIFO", {"--trace", "fifo"}, "--trace fifo: not a regular file"},
    {"a FIFO for the memory figures", {"--memory", "fifo"}, "--memory fifo: not a regular file"},
    {"a FIFO for a shot", {"--shot", "5:fifo"}, "--shot fifo: not a regular file"},
    {"a link to a socket", {"--trace", "socket-link"}, "--trace socket-link: not a regular file"},
    {"a folder mounted twice",
     {"--trace", "a/t.jsonl", "--memory", "b/t.jsonl"},
     "--trace a/t.jsonl and --memory b/t.jsonl name the same file",
     OutputCase::Stdout::kTerminal,
     false,
     true},
    {"a shot into a folder mounted twice",
     {"--trace", "a/x", "--shot", "10:b/x"},
     "--trace a/x and --shot b/x name the same file",
     OutputCase::Stdout::kTerminal,
     false,
     true},
    {"the game's log in the run folder mounted again",
     {"--trace", "here/Log.txt"},
     "the game's log Log.txt and --trace here/Log.txt name the same file",
     OutputCase::Stdout::kTerminal,
     false,
     true},
    {"the script in a folder mounted twice",
     {"--input", "a/s.txt", "--trace", "b/s.txt"},
     "--trace b/s.txt and --input a/s.txt name the same file",
     OutputCase::Stdout::kTerminal,
     false,
     true},
};

// How the run folder's second mounts are made, in a mount namespace of the
// run's own (a user namespace too where the tests do not run as root), or
// empty, with the reason in *why, where this machine allows neither.
std::vector<std::string> mount_namespace(std::string* why) {
  const std::vector<std::vector<std::string>> ways = {
      {"/usr/bin/unshare", "--mount", "--propagation", "private"},
      {"/usr/bin/unshare", "--mount", "--map-root-user", "--propagation", "private"}};
  for (const std::vector<std::string>& way : ways) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::vector<std::string> argv = way;
    argv.insert(argv.end(), {"/bin/sh", "-c", "mount --bind a b && test -e b/seen", "probe"});
    write_file(dir / "a/seen", "");
    const ChildResult r = run_program(argv, dir.path(), {}, {.seconds = 30});
    if (r.exit_code == 0) return way;
    *why = r.stderr_text.empty() ? "exit code " + std::to_string(r.exit_code) : r.stderr_text;
  }
  *why = "no mount namespace can be made here: " + *why;
  return {};
}

void expect_refused(const OutputCase& c, const std::vector<std::string>& mount_ns) {
  SCOPED_TRACE(c.what);
  RunFolder dir(false);
  write_file(dir / "t.jsonl", "as it was\n");
  write_file(dir / "s.txt", "5 Z tap\n");
  write_file(dir / "configsave.dat", std::string(64, '\0'));
  write_file(dir / "csv/title.csv", "stage\n");
  write_file(dir / "csv/main.csv", "stage\n");
  fs::create_directories(dir / "gazo");
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "here");
  fs::create_symlink("t.jsonl", dir / "link.jsonl");
  fs::create_symlink("s.txt", dir / "s-link.txt");
  fs::create_symlink("new.jsonl", dir / "dangling.jsonl");
  fs::create_symlink("a", dir / "a-link");
  fs::create_symlink("csv", dir / "stages");
  fs::create_hard_link(dir / "t.jsonl", dir / "hard.jsonl");
  fs::create_hard_link(dir / "csv/title.csv", dir / "stage.csv");
  make_not_a_file(dir / "fifo", "FIFO");
  make_not_a_file(dir / "socket", "socket");
  fs::create_symlink("socket", dir / "socket-link");
  write_file(dir / "a/s.txt", "5 Z tap\n");
  std::string run = "exec \"$0\" \"$@\"";
  if (c.standard_output == OutputCase::Stdout::kToTrace) run += " >t.jsonl";
  if (c.bound) run = "mount --bind a b && mount --bind . here && " + run;
  std::vector<std::string> argv = c.bound ? mount_ns : std::vector<std::string>{};
  argv.insert(argv.end(), {"/bin/sh", "-c", run, replay_binary(), "--frames", "10"});
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Stdin in = c.stdin_from_trace ? Stdin{.path = dir / "t.jsonl"} : Stdin{};
  // A run that waited for a FIFO's reader would be ended here.
  const ChildResult r = run_program(argv, dir.path(), in, {.seconds = 60});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
  if (c.standard_output != OutputCase::Stdout::kToTrace) {
    EXPECT_EQ(read_file(dir / "t.jsonl"), "as it was\n");
  }
  EXPECT_EQ(read_file(dir / "s.txt"), "5 Z tap\n");
  EXPECT_EQ(read_file(dir / "a/s.txt"), "5 Z tap\n");
  EXPECT_EQ(read_file(dir / "csv/title.csv"), "stage\n");
  EXPECT_EQ(read_file(dir / "csv/main.csv"), "stage\n");
  EXPECT_EQ(read_file(dir / "configsave.dat"), std::string(64, '\0'));
  for (const char* made : {"new.jsonl", "Log.txt", "a/x", "a/t.jsonl", "gazo/new.png"}) {
    EXPECT_FALSE(fs::exists(dir / made)) << made;
  }
}

TEST(Runner, AnOutputThatWouldLoseAFileOrWaitIsRefusedWhateverItsName) {
  for (const OutputCase& c : kOutputCases) {
    if (!c.bound) expect_refused(c, {});
  }
  // Standard output twice: the trace, then the memory line after it.
  RunFolder dir;
  const ChildResult both = replay(dir, {"--frames", "10", "--trace", "-", "--memory", "-"});
  EXPECT_EQ(both.exit_code, 0) << both.stderr_text;
  std::istringstream lines(both.stdout_text);
  std::vector<std::string> events;
  for (std::string line; std::getline(lines, line);) events.push_back(parse_json(line)["event"].string);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "exit");
  EXPECT_EQ(events.back(), "memory");
  // A device takes both too, and the game's data is read alike.
  const ChildResult null = replay(dir, {"--frames", "10", "--trace", "/dev/null", "--memory", "/dev/null"});
  EXPECT_EQ(null.exit_code, 0) << null.stderr_text;
}

// A folder mounted a second time is one only the system can tell: the names
// lead there by no link.
TEST(Runner, AnOutputThroughASecondMountOfItsFolderIsRefused) {
  std::string why;
  const std::vector<std::string> mount_ns = mount_namespace(&why);
  if (mount_ns.empty()) GTEST_SKIP() << why;
  for (const OutputCase& c : kOutputCases) {
    if (c.bound) expect_refused(c, mount_ns);
  }
}

// A message that echoes what the user gave shows a short, printable excerpt
// of it, however long it was or whatever bytes it held.
TEST(Runner, MessagesShowAShortExcerptOfWhatTheyEcho) {
  const std::string long_field(16 * 1024 * 1024 - 100, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    std::string starts;  // the message, up to the excerpt
  } cases[] = {
      {"a 16 MB WHEN", {}, long_field + " Z tap\n", "line 1: bad WHEN 'xxxxxxxxxxxxxx...xxxxxxxxxxxxxxx': xxx"},
      {"a 16 MB key", {}, "1 " + long_field + " tap\n", "line 1: unknown key 'xxxxxxxxxxxxxx...xxxxxxxxxxxxxxx': 1 xx"},
      {"a terminal's escape in an action",
       {},
       "1 Z \x1b]0;owned\x07\n",
       "line 1: unknown action '\\x1B]0;owned\\x07': 1 Z"},
      {"a long option value",
       {"--seed", std::string(100000, '9')},
       "",
       "bad --seed '" + std::string(18, '9') + "..." + std::string(19, '9') + "'"},
      {"an unknown option of bytes",
       {std::string("--\xff\x01") + std::string(100000, 'o'), "1"},
       "",
       "unknown option --\\xFF\\x01" + std::string(14, 'o') + "..." + std::string(19, 'o')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder dir(false);
    std::vector<std::string> args = c.args;
    if (!c.script.empty()) {
      write_file(dir / "s.txt", c.script);
      args.insert(args.end(), {"--input", "s.txt"});
    }
    const ChildResult r = replay(dir, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.stderr_text.find(c.starts), std::string::npos) << r.stderr_text.substr(0, 300);
    EXPECT_LT(r.stderr_text.size(), 1000u);
    for (const char ch : r.stderr_text) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
  }
}

// Stopped by a signal, the runner ends as the signal says, and its trace
// ends on a whole line: every line goes out in one write.
TEST(Runner, ASignalLeavesTheTraceOnAWholeLine) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    RunFolder dir;
    const std::string trace = dir / "t.jsonl";
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0 || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
      execl(replay_binary().c_str(), replay_binary().c_str(), "--monkey", "3", "--trace", trace.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the game is well under way, then the signal.
    for (int i = 0; i < 200 && read_file(trace).size() < 4000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    expect_whole_lines(read_file(trace));
  }
  // A reader that goes away: the runner ends by SIGPIPE at its next line.
  RunFolder dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    if (dup2(fds[1], 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    execl(replay_binary().c_str(), replay_binary().c_str(), "--monkey", "3", "--trace", "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char some[100];
  ASSERT_GT(read(fds[0], some, sizeof some), 0);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

}  // namespace
}  // namespace kz::test
