// The per-user folders follow the XDG rules: the variable when it holds an
// absolute path, otherwise the folder under $HOME, otherwise nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/paths.h"
#include "support/env_var.h"
#include "support/replay_run.h"

namespace kit {
namespace {

using kz::test::EnvVar;

TEST(UserDirs, FollowTheXdgRules) {
  struct Case {
    const char* home;
    const char* xdg;
    std::string config;
    std::string state;
  };
  const Case cases[] = {
      {"/home/p", nullptr, "/home/p/.config/kazanami", "/home/p/.local/state/kazanami"},
      {"/home/p", "", "/home/p/.config/kazanami", "/home/p/.local/state/kazanami"},
      {"/home/p", "relative/dir", "/home/p/.config/kazanami", "/home/p/.local/state/kazanami"},
      {"/home/p", "/x", "/x/kazanami", "/x/kazanami"},
      {nullptr, "/x", "/x/kazanami", "/x/kazanami"},
      {nullptr, nullptr, "", ""},
      {"not/absolute", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    const EnvVar home("HOME", c.home);
    const EnvVar config("XDG_CONFIG_HOME", c.xdg);
    const EnvVar state("XDG_STATE_HOME", c.xdg);
    const std::string label =
        std::string("HOME=") + (c.home ? c.home : "(unset)") + " XDG=" + (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(paths::user_config_dir(), c.config) << label;
    EXPECT_EQ(paths::user_state_dir(), c.state) << label;
  }
}

TEST(UserDirs, MakeDirsCreatesParentsPrivatelyAndRefusesAFile) {
  kz::test::TempDir dir;
  const std::filesystem::path deep = std::filesystem::path(dir.path()) / "a" / "b" / "kazanami";
  ASSERT_TRUE(paths::make_dirs(deep.string()));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_EQ(std::filesystem::status(deep).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(paths::make_dirs(deep.string())) << "an existing folder is fine";
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "file";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(paths::make_dirs((file / "kazanami").string()));
  EXPECT_FALSE(paths::make_dirs(file.string()));
  EXPECT_FALSE(paths::make_dirs(""));
}

TEST(UserDirs, TheUsersButtonFileComesFirstWhenItCanBeRead) {
  kz::test::TempDir dir;
  const EnvVar config("XDG_CONFIG_HOME", dir.path().c_str());
  const std::string own = dir.path() + "/kazanami/configsave.dat";
  EXPECT_EQ(paths::user_button_file(), own);
  EXPECT_EQ(paths::button_file_to_read(), "configsave.dat") << "no file of the user's yet";
  ASSERT_TRUE(paths::make_dirs(dir.path() + "/kazanami"));
  std::FILE* f = std::fopen(own.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(paths::button_file_to_read(), own);
  {
    // Without a file of the user's, the one in the game's data folder, also
    // for a program started elsewhere.
    const EnvVar none("XDG_CONFIG_HOME", (dir.path() + "/empty").c_str());
    const std::filesystem::path old = std::filesystem::current_path();
    for (const char* data : {"gazo", "oto", "csv"}) std::filesystem::create_directories(dir.path() + "/" + data);
    std::filesystem::current_path(dir.path());
    const std::string in_data = paths::button_file_to_read();
    std::filesystem::current_path(old);
    EXPECT_EQ(in_data, dir.path() + "/configsave.dat");
  }
  const EnvVar home("HOME", nullptr);
  const EnvVar no_config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(paths::user_button_file(), "");
  EXPECT_EQ(paths::button_file_to_read(), "configsave.dat");
}

TEST(DataDir, LooksInTheWorkingDirectoryThenBesideThePrograms) {
  EXPECT_EQ(paths::data_dir_candidates("/home/p", "/opt/kz/games"),
            (std::vector<std::string>{"/home/p", "/opt/kz/share/games/kazanami", "/opt/kz/games/data"}));
  EXPECT_EQ(paths::data_dir_candidates("/tmp", "/usr/games"),
            (std::vector<std::string>{"/tmp", "/usr/share/games/kazanami", "/usr/games/data"}));
  EXPECT_EQ(paths::data_dir_candidates(".", ""), (std::vector<std::string>{"."}))
      << "without the program's folder, only the working directory";
  EXPECT_EQ(paths::program_dir(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(DataDir, TheFirstFolderWithAllThreeOfTheGamesFoldersWins) {
  kz::test::TempDir dir;
  const auto make = [&](const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / rel);
    return dir.path() + "/" + rel.substr(0, rel.find('/'));
  };
  const std::string partial = make("partial/gazo");
  make("partial/csv");  // no oto/: not the game's data
  const std::string file_not_folder = dir.path() + "/file";
  kz::test::write_file(file_not_folder + "/gazo", "");
  kz::test::write_file(file_not_folder + "/oto", "");
  kz::test::write_file(file_not_folder + "/csv", "");
  const std::string full = make("full/gazo");
  make("full/oto");
  make("full/csv");
  const std::string second = make("second/gazo");
  make("second/oto");
  make("second/csv");

  EXPECT_FALSE(paths::holds_game_data(partial));
  EXPECT_FALSE(paths::holds_game_data(file_not_folder)) << "files named like the folders";
  EXPECT_TRUE(paths::holds_game_data(full));
  EXPECT_EQ(paths::find_data_dir({dir.path() + "/absent", partial, file_not_folder, full, second}), full);
  EXPECT_EQ(paths::find_data_dir({partial, dir.path() + "/absent"}), "");
}

}  // namespace
}  // namespace kit
