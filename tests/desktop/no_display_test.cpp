// The desktop kit started where there is no display to show the window on:
// it must refuse to run (SDL would otherwise carry on with a driver that
// shows nothing, leaving a game nobody can see or close), unless such a
// driver was asked for by name.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "support/env_var.h"
#include "support/replay_run.h"

namespace kit {
namespace {

using kz::test::EnvVar;

TEST(DesktopWithoutDisplay, RunsOnlyWhereItCanBeSeenOrWhereAskedNotTo) {
  struct Case {
    const char* video_driver;  // SDL_VIDEODRIVER, or null for SDL's own choice
    bool may_start_unseen;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"offscreen", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video_driver ? c.video_driver : "(unset)");
    kz::test::TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("runtime");
    for (const char* data : {"gazo", "oto", "csv"}) std::filesystem::create_directory(data);
    const std::string runtime = dir.path() + "/runtime";
    EnvVar display("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    EnvVar xdg("XDG_RUNTIME_DIR", runtime.c_str());  // as in any login session
    EnvVar driver("SDL_VIDEODRIVER", c.video_driver);
    EnvVar audio("SDL_AUDIODRIVER", "dummy");

    testing::internal::CaptureStderr();
    const int result = init();
    std::string chosen;
    if (result == 0) {
      chosen = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
      end();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(old);

    if (c.may_start_unseen) {
      EXPECT_EQ(result, 0) << err;
      EXPECT_EQ(chosen, c.video_driver);
    } else if (result == 0) {
      // A machine with a console that SDL can draw on directly may start.
      EXPECT_NE(chosen, "offscreen");
      EXPECT_NE(chosen, "dummy");
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(err.rfind("kazanami: ", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
  }
}

}  // namespace
}  // namespace kit
