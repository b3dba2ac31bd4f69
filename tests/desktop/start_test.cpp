// What the desktop kit does at start-up about the files around the game: it
// finds the data folder, keeps its log where it may write, reads the
// player's own button file first, and says in one line each when there is
// no data or no sound. On SDL's dummy video driver; no display is needed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/paths.h"
#include "support/env_var.h"
#include "support/replay_run.h"

namespace kit {
namespace {

namespace fs = std::filesystem;
using kz::test::EnvVar;
using kz::test::read_file;
using kz::test::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Everything file_open gives for `path`, or "(none)".
std::string kit_file(const char* path) {
  const int f = file_open(path);
  if (f == 0) return "(none)";
  std::string out;
  for (int c; (c = file_getc(f)) >= 0;) out += static_cast<char>(c);
  file_close(f);
  return out;
}

// Starts the kit in a folder of its own (`work_`, with the game's folders
// when `with_data`), with the player's folders under `home_`; stderr of the
// start is kept in `err_`.
class DesktopStart : public ::testing::Test {
 protected:
  void start(bool with_data) {
    fs::create_directories(work_);
    if (with_data) {
      for (const char* data : {"gazo", "oto", "csv"}) fs::create_directories(work_ + "/" + data);
    }
    old_ = fs::current_path();
    fs::current_path(work_);
    testing::internal::CaptureStderr();
    started_ = init() == 0;
    // The first frame finishes what init() left to run beside the first
    // loads, the sound device among it.
    if (started_) process_messages();
    err_ = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started_) << err_;
  }
  void TearDown() override {
    if (started_) end();
    if (!old_.empty()) fs::current_path(old_);
  }

  kz::test::TempDir dir_;
  const std::string work_ = dir_ / "work";
  const std::string config_ = dir_ / "config";
  const std::string state_ = dir_ / "state";
  EnvVar video_{"SDL_VIDEODRIVER", "dummy"};
  EnvVar audio_{"SDL_AUDIODRIVER", "dummy"};
  EnvVar config_home_{"XDG_CONFIG_HOME", config_.c_str()};
  EnvVar state_home_{"XDG_STATE_HOME", state_.c_str()};
  fs::path old_;
  bool started_ = false;
  std::string err_;
};

TEST_F(DesktopStart, ThePlayersButtonFileComesBeforeTheDataFolders) {
  write_file(work_ + "/configsave.dat", "the data folder's");
  write_file(work_ + "/csv/title.csv", "stage");
  write_file(config_ + "/kazanami/configsave.dat", "the player's own");
  write_file(work_ + "/kazanami/configsave.dat", "not a place the kit looks");
  start(true);
  EXPECT_EQ(kit_file("configsave.dat"), "the player's own");
  EXPECT_EQ(kit_file("./csv/title.csv"), "stage") << "every other file as named";
  fs::remove(config_ + "/kazanami/configsave.dat");
  EXPECT_EQ(kit_file("configsave.dat"), "the data folder's");
  fs::remove(work_ + "/configsave.dat");
  EXPECT_EQ(kit_file("configsave.dat"), "(none)");
}

// Whatever is at a file's place, if it is not a regular file it is no file:
// a missing player's button file gives the data folder's, a missing stage
// file none, and nothing waits for a FIFO's writer.
TEST_F(DesktopStart, WhatIsNotARegularFileIsAMissingFile) {
  write_file(work_ + "/configsave.dat", "the data folder's");
  start(true);
  const std::string own = config_ + "/kazanami/configsave.dat";
  const std::string stage = work_ + "/csv/title.csv";
  for (const char* kind : {"folder", "FIFO", "socket", "/dev/zero"}) {
    SCOPED_TRACE(kind);
    kz::test::make_not_a_file(own, kind);
    kz::test::make_not_a_file(stage, kind);
    EXPECT_EQ(kit_file("configsave.dat"), "the data folder's");
    EXPECT_EQ(kit_file("./csv/title.csv"), "(none)");
  }
}

// The player's controller mappings, and the file SDL_GAMECONTROLLERCONFIG_FILE
// names, are read when each is a regular file of at most 2 MB (the
// community's database of every known pad is a few hundred kilobytes);
// anything else there is no mapping file, with a line in the log, and costs
// the start-up nothing. The count the log gives is of the mappings SDL
// took: a file of none says 0 (once -1, SDL's error taken for a count), and
// lines SDL would never take (a NUL in them, which once ended its reading
// of the whole file, or no platform) are neither given to it nor said to be
// ignored. Each start runs in a child that the test ends if it waits.
TEST(DesktopMappings, OnlyARegularFileOfAtMostTwoMegabytesIsRead) {
  const std::string good = "03000000de2800001234000001000000,Test Pad,a:b0,b:b1,platform:Linux,\n";
  std::string with_nuls;
  std::string no_platform;
  for (int n = 0; n < 1500; ++n) {
    char guid[40];
    std::snprintf(guid, sizeof guid, "03000000de280000%016x", n + 1);
    with_nuls += std::string(guid) + ",P" + '\0' + "ad,a:b0,b:b1,platform:Linux,\n";
    no_platform += std::string(guid) + ",Pad,a:b0,b:b1,\n";
  }
  std::string one_line = "03000000de2800001234000001000000,Pad";
  while (one_line.size() < 2'000'000) one_line += ",a:b0";
  one_line += ",platform:Linux";
  struct Case {
    const char* what;
    const char* variable;  // where the file is named: SDL's variable, or the player's folder
    const char* logged;
    std::string text;  // the mappings' text
  } cases[] = {
      {"mappings", nullptr, "pad: 1 mappings from ", good},
      {"FIFO", nullptr, "(not a regular file)", ""},
      {"folder", nullptr, "(Is a directory)", ""},
      {"a gigabyte", nullptr, "(larger than 2097152 bytes)", ""},
      {"FIFO", "SDL_GAMECONTROLLERCONFIG_FILE", "(not a regular file)", ""},
      {"mappings", "SDL_GAMECONTROLLERCONFIG_FILE", "pad: 1 mappings from ", good},
      {"mappings", nullptr, "pad: 1 mappings from ", with_nuls + good},
      {"mappings", nullptr, "pad: 1 mappings from ", no_platform + good},
      {"mappings", nullptr, "pad: 0 mappings from ", one_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(c.text.size()) + " bytes" +
                 (c.variable ? " named by the variable" : " in the player's folder"));
    kz::test::TempDir dir;
    for (const char* data : {"gazo", "oto", "csv"}) fs::create_directories(dir / data);
    const std::string file = c.variable ? dir / "mine.txt" : dir / "config/kazanami/gamecontrollerdb.txt";
    fs::create_directories(fs::path(file).parent_path());
    const std::string what = c.what;
    if (what == "mappings") {
      write_file(file, c.text);
    } else if (what == "a gigabyte") {
      write_file(file, "");
      fs::resize_file(file, 1LL << 30);
    } else {
      kz::test::make_not_a_file(file, what);
    }
    const kz::test::ChildResult r = kz::test::run_in_child(
        [&] {
          setenv("SDL_VIDEODRIVER", "dummy", 1);
          setenv("SDL_AUDIODRIVER", "dummy", 1);
          setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
          if (c.variable != nullptr) setenv(c.variable, file.c_str(), 1);
          if (chdir(dir.path().c_str()) != 0 || init() != 0) return 2;
          process_messages();  // the pads start
          end();
          return 0;
        },
        {.seconds = 30});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(r.peak_rss_kb, 256 * 1024);
    const std::string log = read_file(dir / "Log.txt");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("more mappings"), std::string::npos) << log;
  }
}

// A mapping line of this machine's platform (or `platform`) for a pad whose
// GUID ends in `n`.
std::string mapping(int n, const char* platform = nullptr) {
  char guid[40];
  std::snprintf(guid, sizeof guid, "03000000de280000%016x", n);
  return std::string(guid) + ",Pad " + std::to_string(n) +
         ",a:b0,b:b1,platform:" + (platform != nullptr ? platform : SDL_GetPlatform()) + ",\n";
}

// SDL walks all the mappings it has for each one added, so a database of
// tens of thousands held the window back for half a minute. At most 1000
// are read, from both files together, the variable's first; the rest are
// ignored with a line in the log, and the lines of other platforms (which
// SDL skips) do not count. The paths are shown in the log as text, briefly:
// a newline in a folder's name forges no line, a long path makes no long one.
TEST(DesktopMappings, AtMostAThousandAreReadAndEveryPathIsShownAsText) {
  kz::test::TempDir dir;
  for (const char* data : {"gazo", "oto", "csv"}) fs::create_directories(dir / data);
  const fs::path folder = dir / "pads\nkazanami: forged line";
  fs::create_directories(folder);
  fs::create_directories(dir / "config/kazanami");
  std::string named;
  for (int n = 0; n < 10; ++n) named += mapping(n);
  std::string player = "# a comment\n\n";
  for (int n = 10; n < 1600; ++n) player += mapping(n) + mapping(n, "Windows");
  write_file(folder / "mine.txt", named);
  write_file(dir / "config/kazanami/gamecontrollerdb.txt", player);
  const auto guid_of = [](int n) {
    const std::string line = mapping(n);
    return SDL_JoystickGetGUIDFromString(line.substr(0, 32).c_str());
  };
  const auto mapped = [](SDL_JoystickGUID guid) {
    char* m = SDL_GameControllerMappingForGUID(guid);
    SDL_free(m);
    return m != nullptr;
  };
  const kz::test::ChildResult r = kz::test::run_in_child(
      [&] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("SDL_GAMECONTROLLERCONFIG_FILE", (folder / "mine.txt").c_str(), 1);
        if (chdir(dir.path().c_str()) != 0 || init() != 0) return 2;
        process_messages();  // the pads start
        // The variable's ten, then the player's first 990; the rest not.
        const bool kept = mapped(guid_of(0)) && mapped(guid_of(9)) && mapped(guid_of(10)) && mapped(guid_of(999));
        const bool ignored = !mapped(guid_of(1000)) && !mapped(guid_of(1599));
        end();
        return kept ? (ignored ? 0 : 4) : 3;
      },
      {.seconds = 60});
  EXPECT_EQ(r.exit_code, 0);
  const std::string log = read_file(dir / "Log.txt");
  EXPECT_NE(log.find("pad: 10 mappings from "), std::string::npos) << log;
  EXPECT_NE(log.find("pad: 990 mappings from "), std::string::npos) << log;
  EXPECT_NE(log.find("pad: 600 more mappings in "), std::string::npos) << log;
  EXPECT_NE(log.find("pads\\x0Akazanami: forged line/mine.txt"), std::string::npos) << log;
  for (const std::string& line : lines_of(log)) EXPECT_NE(line.rfind("kazanami: forged", 0), 0u) << line;

  // A path of 100 KB: the file cannot be opened, and its line says so briefly.
  const std::string long_path = dir / (std::string(100 * 1024, 'p') + ".txt");
  const kz::test::ChildResult long_run = kz::test::run_in_child(
      [&] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("SDL_GAMECONTROLLERCONFIG_FILE", long_path.c_str(), 1);
        if (chdir(dir.path().c_str()) != 0 || init() != 0) return 2;
        process_messages();
        end();
        return 0;
      },
      {.seconds = 60});
  EXPECT_EQ(long_run.exit_code, 0);
  const std::vector<std::string> lines = lines_of(read_file(dir / "Log.txt"));
  bool said = false;
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), 400u) << line.substr(0, 400);
    said = said || line.find("pad: no mappings from ") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

TEST_F(DesktopStart, InTheDataFolderTheLogStaysThere) {
  start(true);
  EXPECT_EQ(fs::current_path(), fs::path(work_));
  EXPECT_EQ(err_, "");
  EXPECT_NE(read_file(work_ + "/Log.txt").find("log started"), std::string::npos);
  EXPECT_FALSE(fs::exists(state_ + "/kazanami/Log.txt"));
}

TEST_F(DesktopStart, ADataFolderThatCannotTakeTheLogSendsItToTheStateFolder) {
  // A folder named Log.txt stands in for a read-only data folder: root may
  // write anywhere, but not a file over a folder.
  fs::create_directories(work_ + "/Log.txt");
  start(true);
  EXPECT_EQ(fs::current_path(), fs::path(work_));
  EXPECT_TRUE(fs::is_directory(work_ + "/Log.txt"));
  EXPECT_NE(read_file(state_ + "/kazanami/Log.txt").find("log started"), std::string::npos);
  EXPECT_EQ(fs::status(state_ + "/kazanami").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(DesktopStart, WhereNoDataIsItSaysWhereItLookedInOneLineAndLeavesTheFolderAlone) {
  start(false);
  const std::vector<std::string> lines = lines_of(err_);
  ASSERT_EQ(lines.size(), 1u) << err_;
  EXPECT_EQ(lines[0].rfind("kazanami: the game's data (gazo/, oto/, csv/) is not in " + work_ + ", ", 0), 0u)
      << lines[0];
  const std::vector<std::string> looked = paths::data_dir_candidates(work_, paths::program_dir());
  for (const std::string& dir : looked) EXPECT_NE(lines[0].find(dir), std::string::npos) << dir;
  EXPECT_EQ(fs::current_path(), fs::path(work_)) << "the game goes on where it was started";
  EXPECT_TRUE(fs::is_empty(work_)) << "no log in a folder that is not the game's";
  EXPECT_NE(read_file(state_ + "/kazanami/Log.txt").find("log started"), std::string::npos);
  EXPECT_EQ(kit_file("./csv/title.csv"), "(none)");
}

TEST_F(DesktopStart, NoSoundCardIsOneLineOnTheTerminal) {
  // ALSA on a card no machine has: the library's own error reports would
  // fill the terminal.
  EnvVar alsa("SDL_AUDIODRIVER", "alsa");
  EnvVar device("AUDIODEV", "hw:99,0");
  start(true);
  const std::vector<std::string> lines = lines_of(err_);
  ASSERT_EQ(lines.size(), 1u) << err_;
  EXPECT_EQ(lines[0].rfind("kazanami: no sound", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("runs silent"), std::string::npos) << lines[0];
  EXPECT_NE(read_file(work_ + "/Log.txt").find("running silent"), std::string::npos);
  // Silent, but the game plays on.
  kz::test::write_wav("s.wav", 44100, 1, 4410);
  const int sound = load_sound("s.wav", 3, -1);
  EXPECT_GT(sound, 0);
  EXPECT_EQ(play_sound(sound, kPlayBack, 1), 0);
}

}  // namespace
}  // namespace kit
