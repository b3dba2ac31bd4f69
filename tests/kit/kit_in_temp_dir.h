// A fixture for tests of the kit's shared code: each test runs in a fresh
// temporary folder (the kit reads and writes relative paths, "Log.txt" among
// them) with the kit's images, files and log started anew.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/shared.h"
#include "support/replay_run.h"

namespace kit {

class KitInTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    shared::reset();
    shared::open_log_file();
  }
  void TearDown() override {
    shared::close_log_file();
    shared::reset();
    std::filesystem::current_path(old_);
  }
  // What the kit has written to its log file so far.
  static std::string log_text() {
    std::ifstream in("Log.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  kz::test::TempDir dir_;
  std::filesystem::path old_;
};

}  // namespace kit
