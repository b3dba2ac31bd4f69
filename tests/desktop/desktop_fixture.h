// A desktop kit opened on SDL's dummy video and audio drivers, in a fresh
// working directory that looks like a data folder (so the kit stays there
// and writes its Log.txt there), for each test.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/kit.h"
#include "support/replay_run.h"

namespace kit::test {

class DesktopFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    for (const char* data : {"gazo", "oto", "csv"}) std::filesystem::create_directory(data);
    set_window_mode(1);
    set_window_title("Kazanami");
    set_window_icon(101);
    ASSERT_EQ(init(), 0);
  }
  void TearDown() override {
    end();
    std::filesystem::current_path(old_);
  }
  static void push_key(SDL_Scancode sc, bool down, bool repeat = false, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&e);
  }
  static void push_window(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    SDL_PushEvent(&e);
  }

  kz::test::TempDir dir_;
  std::filesystem::path old_;
};

}  // namespace kit::test
