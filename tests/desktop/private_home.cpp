// Every desktop-kit test runs with a home of its own: the kit reads the
// player's button file and may write its log under the XDG folders, and a
// test must neither see the developer's own files nor leave any there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/replay_run.h"

namespace {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<kz::test::TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<kz::test::TempDir> home_;
};

const auto* const g_private_home = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
