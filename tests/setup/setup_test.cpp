// kazanami-setup: the button file it reads and writes, and the program itself
// driven by keys and pad buttons on the headless kit, as a player would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "kit/headless/headless.h"
#include "setup/button_file.h"
#include "setup/settei.h"
#include "support/replay_run.h"

namespace kz::setup {
namespace {

using kz::test::TempDir;

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string le32s(std::initializer_list<std::int32_t> values) {
  std::string out;
  for (const std::int32_t v : values) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  return out;
}

// The default file, byte for byte.
const std::string kDefaultBytes = le32s({1, 2, 3, 0, 7, 6, 4, 8, 203, 205, 200, 208, 44, 45, 46, 30});

TEST(ButtonFile, ReadsAsTheGameDoes) {
  TempDir dir;
  const std::string path = dir / "configsave.dat";
  EXPECT_FALSE(read_button_file(path).found) << "missing";
  EXPECT_EQ(read_button_file(path).buttons, default_buttons());
  std::string mine = le32s({0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8, 9});
  kz::test::write_file(path, mine.substr(0, 63));
  EXPECT_FALSE(read_button_file(path).found) << "short";
  EXPECT_EQ(read_button_file(path).buttons, default_buttons());
  kz::test::write_file(path, mine + "extra");
  const ButtonFile f = read_button_file(path);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.buttons.pad[7], 7);
  EXPECT_EQ(f.buttons.key[0], 2);
  EXPECT_EQ(f.tail, "extra");
}

TEST(ButtonFile, WritesSixtyFourBytesAndTheTailWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir / "new/folder/configsave.dat";
  std::string error;
  ASSERT_TRUE(write_button_file(path, default_buttons(), {}, &error)) << error;
  EXPECT_EQ(bytes_of(path), kDefaultBytes);
  Buttons b = default_buttons();
  b.key[4] = 28;
  ButtonFile with_tail;
  with_tail.tail = "tail";
  ASSERT_TRUE(write_button_file(path, b, with_tail, &error)) << error;
  EXPECT_EQ(bytes_of(path).size(), 68u);
  EXPECT_EQ(read_button_file(path).buttons, b);
  EXPECT_EQ(read_button_file(path).tail, "tail");

  // Values the game could not use are refused, naming the button, and the
  // file stays as it was.
  const struct {
    int button;
    bool pad;
    std::int32_t value;
    const char* says;
  } bad[] = {{4, true, 16, "Decide: pad bit 16 is outside 0 to 15"},
             {0, true, -1, "Left: pad bit -1 is outside 0 to 15"},
             {5, false, 256, "Cancel: key code 256 is outside 0 to 255"},
             {7, false, -3, "A: key code -3 is outside 0 to 255"}};
  for (const auto& c : bad) {
    Buttons wrong = default_buttons();
    (c.pad ? wrong.pad : wrong.key)[c.button] = c.value;
    EXPECT_FALSE(write_button_file(path, wrong, {}, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_EQ(read_button_file(path).buttons, b);

  // A folder that cannot be made: nothing written, the reason given.
  kz::test::write_file(dir / "plain", "x");
  EXPECT_FALSE(write_button_file(dir / "plain/configsave.dat", b, {}, &error));
  EXPECT_NE(error.find("plain"), std::string::npos) << error;
  // No temporary file is left behind by any of it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "new/folder")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Things that are not a button file, as kz::test::make_not_a_file makes them.
const char* const kNotFiles[] = {"folder", "FIFO", "socket", "/dev/zero", "configsave.dat.missing"};

// Whatever is where the button file should be, if it is not a regular file
// it is no button file: the defaults, as the game gives for a missing one,
// and at once (a FIFO without a writer is not waited for).
TEST(ButtonFile, WhatIsNotARegularFileIsNoButtonFile) {
  for (const char* kind : kNotFiles) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string path = dir / "configsave.dat";
    kz::test::make_not_a_file(path, kind);
    const kz::test::ChildResult r = kz::test::run_in_child(
        [&path] {
          const ButtonFile f = read_button_file(path);
          return !f.found && !f.too_long && f.tail.empty() && f.buttons == default_buttons() ? 0 : 1;
        },
        {.seconds = 20});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(r.peak_rss_kb, 256 * 1024);
  }
}

// kazanami-setup itself, in a folder of its own that holds the player's
// config folder. `shell` runs before the program (a umask, say).
kz::test::ChildResult setup_command(const TempDir& dir, const std::string& option, const std::string& shell = "") {
  return kz::test::run_program({"/bin/sh", "-c", shell + "exec \"$0\" " + option, KZ_SETUP_BINARY}, dir.path(), {},
                               {.seconds = 60}, {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir / "config"}});
}

// Names in a folder, to see that no temporary file stays behind.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The command with what is not a button file where the player's should be:
// --print gives the defaults at once and in little memory; --reset puts a
// button file in place of a FIFO, a socket or a link, and fails with a
// message, leaving it as it was, over a folder.
TEST(SetupCommand, WhatIsNotARegularFileIsNoButtonFileAndCanBeReplaced) {
  for (const char* kind : kNotFiles) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string folder = dir / "config/kazanami";
    const std::string path = folder + "/configsave.dat";
    kz::test::make_not_a_file(path, kind);
    const kz::test::ChildResult print = setup_command(dir, "--print");
    EXPECT_EQ(print.exit_code, 0) << print.stderr_text;
    EXPECT_NE(print.stdout_text.find("No button file"), std::string::npos) << print.stdout_text;
    EXPECT_NE(print.stdout_text.find("Decide  key Z"), std::string::npos) << print.stdout_text;
    EXPECT_LT(print.peak_rss_kb, 256 * 1024);

    const kz::test::ChildResult reset = setup_command(dir, "--reset");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (std::string(kind) == "folder") {
      EXPECT_EQ(reset.exit_code, 1);
      EXPECT_NE(reset.stderr_text.find("configsave.dat: Is a directory"), std::string::npos) << reset.stderr_text;
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else {
      EXPECT_EQ(reset.exit_code, 0) << reset.stderr_text;
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(bytes_of(path), kDefaultBytes);
    }
    EXPECT_EQ(names_in(folder), std::set<std::string>{"configsave.dat"});
  }
}

// A button file of a gigabyte: the game reads its first 64 bytes, and so
// does --print, in a moment and little memory. --reset cannot keep all of it
// and will not write a gigabyte back: it fails, saying so, and leaves it.
TEST(SetupCommand, AHugeButtonFileIsReadForItsButtonsAndNotRewritten) {
  TempDir dir;
  const std::string path = dir / "config/kazanami/configsave.dat";
  const std::string mine = le32s({1, 2, 3, 0, 7, 6, 4, 8, 203, 205, 200, 208, 28, 45, 46, 30});
  kz::test::write_file(path, mine);
  std::filesystem::resize_file(path, 1LL << 30);
  const kz::test::ChildResult print = setup_command(dir, "--print");
  EXPECT_EQ(print.exit_code, 0) << print.stderr_text;
  EXPECT_NE(print.stdout_text.find("Buttons from"), std::string::npos) << print.stdout_text;
  EXPECT_NE(print.stdout_text.find("Decide  key Return"), std::string::npos) << print.stdout_text;
  EXPECT_LT(print.peak_rss_kb, 256 * 1024);
  const kz::test::ChildResult reset = setup_command(dir, "--reset");
  EXPECT_EQ(reset.exit_code, 1);
  EXPECT_NE(reset.stderr_text.find("holds more than a button file"), std::string::npos) << reset.stderr_text;
  EXPECT_LT(reset.peak_rss_kb, 256 * 1024);
  EXPECT_EQ(std::filesystem::file_size(path), 1ULL << 30);
  std::ifstream in(path, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), 64);
  EXPECT_EQ(head, mine);
  EXPECT_EQ(names_in(dir / "config/kazanami"), std::set<std::string>{"configsave.dat"});
  // The longest tail that is kept is kept whole.
  const std::string tail(kMostTailBytes, 't');
  kz::test::write_file(path, mine + tail);
  EXPECT_EQ(setup_command(dir, "--reset").exit_code, 0);
  EXPECT_EQ(bytes_of(path), kDefaultBytes + tail);
}

// A rewritten file keeps the permissions of the file it replaces, or is
// private when there was none, whatever the umask: no byte of a private file
// (reached through a link in its place) goes into a file that others may
// read. The link is replaced; the file it led to is left as it was.
TEST(SetupCommand, ARewriteKeepsThePermissionsOfWhatItReplaces) {
  struct Case {
    const char* what;
    bool link;        // configsave.dat a link to the file elsewhere
    unsigned mode;    // of the file; 0 for none at all
    unsigned expect;  // of the rewritten file
  } cases[] = {
      {"no file yet", false, 0, 0600},
      {"a private file", false, 0600, 0600},
      {"a file all may read", false, 0644, 0644},
      {"a file the group may read", false, 0640, 0640},
      {"a link to a private file", true, 0600, 0600},
      {"a link to a file all may read", true, 0644, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "config/kazanami/configsave.dat";
    const std::string file = c.link ? dir / "private/buttons.dat" : path;
    const std::string before = le32s({1, 2, 3, 0, 7, 6, 4, 8, 203, 205, 200, 208, 28, 45, 46, 30}) + "SECRET";
    std::filesystem::create_directories(dir / "config/kazanami");
    if (c.mode != 0) {
      kz::test::write_file(file, before);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      if (c.link) std::filesystem::create_symlink(file, path);
    }
    const kz::test::ChildResult reset = setup_command(dir, "--reset", "umask 000; ");
    ASSERT_EQ(reset.exit_code, 0) << reset.stderr_text;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.expect);
    EXPECT_EQ(bytes_of(path), kDefaultBytes + (c.mode != 0 ? "SECRET" : ""));
    if (c.link) {
      EXPECT_EQ(bytes_of(file), before);
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
  }
}

// The program on the headless kit with a folder of its own for the user's
// config and the working directory. Input is a list of presses by frame:
// a key code or a pad mask, let go the frame after.
class SetupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string user_file() const { return dir_ / "config/kazanami/configsave.dat"; }

  struct Press {
    int key = -1;
    int pad = 0;
    int also_key = -1;  // held in the same frame (a pad's face button strikes as Z)
  };
  // Runs the window; presses are spaced 3 frames apart from frame 5.
  int run(const std::vector<Press>& presses) {
    // The headless kit counts frames over the whole process.
    const long long start = kit::scripted::frame();
    kit::headless::Config config;
    config.frame_limit = start + 5 + 3 * static_cast<long long>(presses.size()) + 60;
    kit::headless::configure(config);
    kit::scripted::on_frame([&presses, start](long long at) {
      const long long frame = at - start;
      std::fill_n(kit::scripted::keys(), 256, 0);
      kit::scripted::pad_mask() = 0;
      if (frame < 5 || (frame - 5) % 3 != 0) return;
      const size_t i = static_cast<size_t>((frame - 5) / 3);
      if (i >= presses.size()) return;
      if (presses[i].key >= 0) kit::scripted::keys()[presses[i].key] = 1;
      if (presses[i].also_key >= 0) kit::scripted::keys()[presses[i].also_key] = 1;
      kit::scripted::pad_mask() = presses[i].pad;
    });
    char name[] = "kazanami-setup";
    char* argv[] = {name, nullptr};
    const int code = setup_main(1, argv);
    kit::scripted::on_frame(nullptr);
    return code;
  }
  static std::vector<Press> keys(std::initializer_list<int> codes) {
    std::vector<Press> out;
    for (const int c : codes) out.push_back({c, 0, -1});
    return out;
  }

  TempDir dir_;
  std::filesystem::path old_;
};

constexpr int kEsc = 1, kReturn = 28, kDown = 208, kUp = 200, kLeft = 203, kRight = 205;

TEST_F(SetupProgram, RebindDecideToReturnWithKeysAndSave) {
  // Down four times to Decide, Return to change it, Return as the new key,
  // down four times to Save, Return, Escape.
  ASSERT_EQ(run(keys({kDown, kDown, kDown, kDown, kReturn, kReturn, kDown, kDown, kDown, kDown, kReturn, kEsc})), 0);
  const std::string bytes = bytes_of(user_file());
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(bytes, le32s({1, 2, 3, 0, 7, 6, 4, 8, 203, 205, 200, 208, 28, 45, 46, 30}));
}

TEST_F(SetupProgram, ControllerOnlyRebindsAPadButton) {
  // The d-pad down to Cancel, A to change it, Start as the new button, while
  // the keyboard state shows Z as a pad's face button makes it; then to
  // Save (down from Cancel: C, A, Save) and A.
  const std::vector<Press> presses = {{-1, 1 << 0}, {-1, 1 << 0},     {-1, 1 << 0},     {-1, 1 << 0},
                                      {-1, 1 << 0}, {-1, 1 << 7, 44}, {-1, 1 << 11},    {-1, 1 << 0},
                                      {-1, 1 << 0}, {-1, 1 << 0},     {-1, 1 << 7, 44}, {-1, 1 << 6, 44}};
  ASSERT_EQ(run(presses), 0);
  const ButtonFile saved = read_button_file(user_file());
  ASSERT_TRUE(saved.found);
  Buttons want = default_buttons();
  want.pad[5] = 11;
  EXPECT_EQ(saved.buttons, want);
}

TEST_F(SetupProgram, EscapeBacksOutAndLeavingWithoutSaveWritesNothing) {
  // Change Left (Return, then Escape backs out of the change), Defaults,
  // then leave with Escape: no file.
  ASSERT_EQ(run(keys({kReturn, kEsc, kUp, kRight, kReturn, kEsc})), 0);
  EXPECT_FALSE(std::filesystem::exists(user_file()));
}

TEST_F(SetupProgram, KeepsTheTailAndRefusesWhatTheGameCannotUse) {
  // The working directory's file has a pad bit the game cannot use and a
  // tail; Save is refused until Defaults replaces it.
  kz::test::write_file(dir_ / "configsave.dat",
                       le32s({1, 2, 3, 0, 99, 6, 4, 8, 203, 205, 200, 208, 44, 45, 46, 30}) + "TAIL");
  // Up from Left lands on Save: refused.
  ASSERT_EQ(run(keys({kUp, kReturn, kEsc})), 0);
  EXPECT_FALSE(std::filesystem::exists(user_file()));
  // Defaults, then Save (left of it).
  ASSERT_EQ(run(keys({kUp, kRight, kReturn, kLeft, kReturn, kEsc})), 0);
  EXPECT_EQ(bytes_of(user_file()), kDefaultBytes + "TAIL");
}

TEST_F(SetupProgram, PrintAndReset) {
  char name[] = "kazanami-setup";
  char print[] = "--print";
  char reset[] = "--reset";
  char* print_argv[] = {name, print, nullptr};
  char* reset_argv[] = {name, reset, nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(setup_main(2, print_argv), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("standard buttons"), std::string::npos) << out;
  EXPECT_NE(out.find("Decide  key Z"), std::string::npos) << out;
  EXPECT_NE(out.find("pad A        (bit  7)"), std::string::npos) << out;

  kz::test::write_file(user_file(), le32s({1, 2, 3, 0, 7, 6, 4, 8, 203, 205, 200, 208, 28, 45, 46, 300}) + "T");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(setup_main(2, print_argv), 1) << "a value the game cannot use";
  out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Decide  key Return"), std::string::npos) << out;
  EXPECT_NE(err.find("A: key code 300 is outside 0 to 255"), std::string::npos) << err;

  testing::internal::CaptureStdout();
  EXPECT_EQ(setup_main(2, reset_argv), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes_of(user_file()), kDefaultBytes + "T");
}

}  // namespace
}  // namespace kz::setup
