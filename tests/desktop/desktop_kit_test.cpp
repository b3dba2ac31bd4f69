// The desktop kit against SDL's dummy video and audio drivers: the window's
// events, the keyboard latch, the joystick mask, sound buffers and volume,
// and the clock. No display or sound card is needed.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_fixture.h"
#include "kit/kit.h"
#include "support/replay_run.h"
// Last: the display's own headers name things as macros (None, Bool).
#include <SDL_syswm.h>

namespace kit {
namespace {

using DesktopKit = test::DesktopFixture;

TEST_F(DesktopKit, QuickTapBetweenTwoSamplesReadsDownOnce) {
  std::uint8_t keys[256];
  push_key(SDL_SCANCODE_Z, true);
  push_key(SDL_SCANCODE_Z, false);
  EXPECT_EQ(process_messages(), 0);
  read_keyboard(keys);
  EXPECT_NE(keys[44], 0) << "the tap is not lost";
  EXPECT_EQ(process_messages(), 0);
  read_keyboard(keys);
  EXPECT_EQ(keys[44], 0) << "and reads up in the sample after";
}

TEST_F(DesktopKit, RepeatsDoNotLatchAndKeysMapByPosition) {
  std::uint8_t keys[256];
  push_key(SDL_SCANCODE_M, true, true);  // a key repeat alone is no press
  process_messages();
  read_keyboard(keys);
  EXPECT_EQ(keys[50], 0);
  const std::pair<SDL_Scancode, int> pairs[] = {{SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_V, 47},
                                                {SDL_SCANCODE_LEFT, 203},  {SDL_SCANCODE_KP_ENTER, 156},
                                                {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_F12, 88}};
  for (const auto& [sc, dik] : pairs) {
    push_key(sc, true);
    push_key(sc, false);
    process_messages();
    read_keyboard(keys);
    EXPECT_NE(keys[dik], 0) << dik;
    int down = 0;
    for (int i = 0; i < 256; ++i) down += keys[i] != 0;
    EXPECT_EQ(down, 1) << dik;
  }
}

// The window's focus goes and comes back, as SDL tells it on X11: a release
// of every held key, the focus lost; then the display's focus and its report
// of the keys down, the focus gained, and a key down then reaching the
// window by its auto-repeat, which SDL reports as a fresh press and then as
// repeats. (A modifier key SDL itself finds down, and reports as going down,
// as it brings its own state up to date.) A key is pressed only when the
// window sees it go down while it has the focus: one down when the focus
// returns is held, whatever happened while away, and counts once let go and
// pressed again; one up then and pressed after is a press at once.
TEST_F(DesktopKit, OnlyAKeyGoingDownWhileTheWindowHasTheFocusIsAPress) {
  enum class Down { kNo, kByTheDisplay, kBySdl };
  struct Case {
    const char* what;
    bool pressed_before;  // Z pressed (and read) before the focus went
    Down at_return;       // Z down as the focus comes back, and who says so
    const char* reads;    // Z in four reads after the return (a press after the first when it was up)
  };
  const Case cases[] = {
      {"held through the change", true, Down::kByTheDisplay, "0000"},
      {"pressed in another window, held as the focus returns", false, Down::kByTheDisplay, "0000"},
      {"a modifier SDL finds down as the focus returns", false, Down::kBySdl, "0000"},
      {"let go while away, pressed after the return", true, Down::kNo, "0111"},
      {"pressed after the return, none before", false, Down::kNo, "0111"},
  };
  constexpr unsigned kZKeycode = 52;  // the display's number for Z (evdev's 44, and 8)
  // The display's events as SDL hands them on; each message lives until the
  // case is over.
  std::vector<std::unique_ptr<SDL_SysWMmsg>> messages;
  // The display's clock: a release and a press at one moment are its
  // auto-repeat, so each key event comes later than the one before.
  unsigned long display_time = 0;
  const auto display_event = [&messages, &display_time](int type, unsigned keycode) {
    auto m = std::make_unique<SDL_SysWMmsg>();
    SDL_VERSION(&m->version);
    m->subsystem = SDL_SYSWM_X11;
    m->msg.x11.event.type = type;
    if (type == KeymapNotify) {
      m->msg.x11.event.xkeymap.key_vector[keycode / 8] = static_cast<char>(1 << (keycode % 8));
    } else if (type == KeyPress || type == KeyRelease) {
      m->msg.x11.event.xkey.keycode = keycode;
      m->msg.x11.event.xkey.time = display_time += 10;
    }
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = m.get();
    messages.push_back(std::move(m));
    return e;
  };
  const auto key = [](bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = SDL_SCANCODE_Z;
    e.key.repeat = repeat ? 1 : 0;
    return e;
  };
  // The dummy video driver has no keyboard of its own: the test sets SDL's
  // key state as SDL does for a modifier key when the focus comes in.
  auto* sdl_state = const_cast<Uint8*>(SDL_GetKeyboardState(nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t keys[256];
    if (c.pressed_before) {
      SDL_Event pressed = display_event(KeyPress, kZKeycode);
      SDL_PushEvent(&pressed);
      push_key(SDL_SCANCODE_Z, true);
      process_messages();
      read_keyboard(keys);
      ASSERT_EQ(keys[44], 1);
      push_key(SDL_SCANCODE_Z, false);  // SDL's release of every held key
    }
    std::vector<SDL_Event> returning = {display_event(FocusOut, 0)};
    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_Event out = returning[0];
    SDL_PushEvent(&out);
    returning = {display_event(FocusIn, 0)};
    SDL_Event gained{};
    gained.type = SDL_WINDOWEVENT;
    gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    returning.push_back(gained);
    if (c.at_return == Down::kByTheDisplay) {
      returning.push_back(display_event(KeymapNotify, kZKeycode));
      returning.push_back(display_event(KeyPress, kZKeycode));
      returning.push_back(key(true));
      returning.push_back(display_event(KeyPress, kZKeycode));
      returning.push_back(key(true, true));
    } else {
      returning.push_back(display_event(KeymapNotify, 0));
      if (c.at_return == Down::kBySdl) returning.push_back(key(true));
    }
    std::thread returner([&c, &returning, sdl_state] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sdl_state[SDL_SCANCODE_Z] = c.at_return == Down::kBySdl ? 1 : 0;
      for (SDL_Event e : returning) SDL_PushEvent(&e);
    });
    EXPECT_EQ(process_messages(), 0);
    returner.join();
    // A frame after the return, then Z pressed when it was up.
    std::string reads;
    for (int i = 0; i < 4; ++i) {
      if (i == 1 && c.at_return == Down::kNo) {
        SDL_Event press[] = {display_event(KeyPress, kZKeycode), key(true)};
        for (SDL_Event& e : press) SDL_PushEvent(&e);
      }
      process_messages();
      read_keyboard(keys);
      reads += keys[44] ? '1' : '0';
    }
    EXPECT_EQ(reads, c.reads);
    // Let go and pressed again: a press, whatever came before.
    sdl_state[SDL_SCANCODE_Z] = 0;
    SDL_Event again[] = {display_event(KeyRelease, kZKeycode), key(false),
                         display_event(KeyPress, kZKeycode),   key(true),
                         display_event(KeyRelease, kZKeycode), key(false)};
    SDL_PushEvent(&again[0]);
    SDL_PushEvent(&again[1]);
    process_messages();
    read_keyboard(keys);
    EXPECT_EQ(keys[44], 0);
    for (int i = 2; i < 6; ++i) SDL_PushEvent(&again[i]);
    process_messages();
    read_keyboard(keys);
    EXPECT_EQ(keys[44], 1);
    process_messages();
    read_keyboard(keys);
    messages.clear();
  }
}

TEST_F(DesktopKit, ClosingTheWindowEndsAlsoWhilePaused) {
  push_window(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  });
  EXPECT_NE(process_messages(), 0);
  closer.join();
}

// While a sheet loads the window still answers: a close, or Escape, that
// comes meanwhile ends the game as soon as that sheet is done. The sheets
// and sounds still to load are not loaded (and no failure is logged for
// them), and the next look at the window ends the game as usual. The sheet
// here, 1024 x 1024 pixels, takes a moment to decode; what comes before
// it ends is answered either way.
TEST_F(DesktopKit, ACloseOrEscapeWhileASheetLoadsEndsTheGameAfterIt) {
  kz::test::write_file("big.png", kz::test::zero_rows_png(1024, 1024));
  kz::test::write_file("small.png", kz::test::zero_rows_png(4, 2));
  kz::test::write_wav("oto.wav", 44100, 1, 4410);
  for (const char* what : {"close", "Escape"}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(process_messages(), 0);  // the window is open, nothing pending
    if (std::string(what) == "close") {
      SDL_Event e{};
      e.type = SDL_QUIT;
      SDL_PushEvent(&e);
    } else {
      push_key(SDL_SCANCODE_ESCAPE, true);
    }
    int big = 0;
    EXPECT_EQ(load_sheet("big.png", 1, 1, 1, 1024, 1024, &big), 0);
    EXPECT_NE(big, 0);
    int small[2] = {0, 0};
    EXPECT_EQ(load_sheet("small.png", 2, 2, 1, 2, 2, small), -1);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(load_sound("oto.wav", 1, 0), -1);
    EXPECT_NE(process_messages(), 0);
    EXPECT_EQ(kz::test::read_file("Log.txt").find("small.png"), std::string::npos);
    // Opened again for the next case.
    end();
    ASSERT_EQ(init(), 0);
  }
}

TEST_F(DesktopKit, LostFocusPausesUntilTheWindowIsActiveAgain) {
  push_window(SDL_WINDOWEVENT_MINIMIZED);
  const auto start = std::chrono::steady_clock::now();
  std::thread restorer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    push_window(SDL_WINDOWEVENT_RESTORED);
  });
  EXPECT_EQ(process_messages(), 0);
  restorer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

// SDL maps its virtual game controller as a:b0 b:b1 x:b2 y:b3 back:b4
// guide:b5 start:b6 leftstick:b7 rightstick:b8 leftshoulder:b9
// rightshoulder:b10 dpup:b11 dpdown:b12 dpleft:b13 dpright:b14, sticks a0 to
// a3 and the triggers a4, a5.
enum VirtualButton { kA = 0, kB, kX, kY, kBack, kGuide, kStart, kLStick, kRStick, kLB, kRB, kUp, kDown, kLeft, kRight };

SDL_Joystick* plug_controller(int* index) {
  *index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  if (*index < 0) return nullptr;
  process_messages();  // the plug-in event opens it
  return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(*index));
}

TEST_F(DesktopKit, ControllerButtonsMakeTheMaskInTheFixedOrder) {
  EXPECT_EQ(read_joypad(1), 0) << "no pad, no bits";
  int index = -1;
  SDL_Joystick* j = plug_controller(&index);
  ASSERT_NE(j, nullptr) << SDL_GetError();
  const struct {
    int button;
    int bit;
  } order[] = {{kDown, 0}, {kLeft, 1}, {kRight, 2}, {kUp, 3},    {kX, 4},      {kY, 5},       {kB, 6},
               {kA, 7},    {kLB, 8},   {kRB, 9},    {kBack, 10}, {kStart, 11}, {kLStick, 12}, {kRStick, 13}};
  for (const auto& [button, bit] : order) {
    SDL_JoystickSetVirtualButton(j, button, 1);
    process_messages();
    EXPECT_EQ(read_joypad(1), 1 << bit) << "button " << button;
    SDL_JoystickSetVirtualButton(j, button, 0);
    process_messages();
  }
  EXPECT_EQ(read_joypad(1), 0);
  EXPECT_EQ(read_joypad(2), 0) << "one pad only";
  // The left stick beyond half its travel, and the triggers past half (SDL
  // reads a trigger axis from -32768 to 32767 as 0 to 32767).
  const struct {
    int axis;
    Sint16 value;
    int mask;
  } axes[] = {{0, 32767, 1 << 2}, {0, -32768, 1 << 1}, {1, 32767, 1 << 0},  {1, -32768, 1 << 3},
              {0, 12000, 0},      {4, 32767, 1 << 14}, {5, 32767, 1 << 15}, {5, -10000, 0}};
  for (const auto& [axis, value, mask] : axes) {
    SDL_JoystickSetVirtualAxis(j, axis, value);
    process_messages();
    EXPECT_EQ(read_joypad(1), mask) << "axis " << axis << " at " << value;
    SDL_JoystickSetVirtualAxis(j, axis, 0);
  }
  SDL_JoystickDetachVirtual(index);
  process_messages();
  EXPECT_EQ(read_joypad(1), 0) << "unplugged";
}

TEST_F(DesktopKit, ADeviceWithoutAMappingKeepsItsRawButtons) {
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 14, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  process_messages();
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFTUP);
  SDL_JoystickSetVirtualButton(j, 0, 1);
  SDL_JoystickSetVirtualButton(j, 3, 1);
  process_messages();
  EXPECT_EQ(read_joypad(1), (1 << 1) | (1 << 3) | (1 << 4) | (1 << 7));
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
  SDL_JoystickSetVirtualButton(j, 0, 0);
  SDL_JoystickSetVirtualButton(j, 3, 0);
  SDL_JoystickSetVirtualAxis(j, 0, 32767);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  process_messages();
  EXPECT_EQ(read_joypad(1), (1 << 0) | (1 << 2)) << "stick right and down";
  std::uint8_t keys[256];
  SDL_JoystickSetVirtualButton(j, 0, 1);
  process_messages();
  read_keyboard(keys);
  EXPECT_EQ(keys[44], 0) << "an unmapped device has no face buttons to strike with";
  SDL_JoystickDetachVirtual(index);
}

// Any face button of pad 1 strikes as Z, of pad 2 as M; a quick tap between
// two samples is not lost, and a button held through a plug-in or a return
// of the focus is no new press until it is let go.
TEST_F(DesktopKit, FaceButtonsStrikeAsTheDuelKeysOfTheirPad) {
  int first = -1;
  int second = -1;
  SDL_Joystick* pad1 = plug_controller(&first);
  SDL_Joystick* pad2 = plug_controller(&second);
  ASSERT_NE(pad1, nullptr);
  ASSERT_NE(pad2, nullptr);
  std::uint8_t keys[256];
  const auto down_keys = [&] {
    std::vector<int> down;
    for (int i = 0; i < 256; ++i) {
      if (keys[i] != 0) down.push_back(i);
    }
    return down;
  };
  for (const int b : {kA, kB, kX, kY}) {
    SDL_JoystickSetVirtualButton(pad1, b, 1);
    process_messages();
    SDL_JoystickSetVirtualButton(pad1, b, 0);
    process_messages();  // let go before the sample: the latch keeps it
    read_keyboard(keys);
    EXPECT_EQ(down_keys(), std::vector<int>{44}) << "pad 1 button " << b;
    SDL_JoystickSetVirtualButton(pad2, b, 1);
    process_messages();
    read_keyboard(keys);
    EXPECT_EQ(down_keys(), std::vector<int>{50}) << "pad 2 button " << b;
    SDL_JoystickSetVirtualButton(pad2, b, 0);
    process_messages();
    read_keyboard(keys);
    EXPECT_EQ(down_keys(), std::vector<int>{});
  }
  SDL_JoystickSetVirtualButton(pad1, kStart, 1);
  process_messages();
  read_keyboard(keys);
  EXPECT_EQ(down_keys(), std::vector<int>{}) << "only face buttons strike";
  SDL_JoystickSetVirtualButton(pad1, kStart, 0);

  // Held while the window was away: not a press when it comes back.
  push_window(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread back([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_JoystickSetVirtualButton(pad1, kA, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  EXPECT_EQ(process_messages(), 0);
  back.join();
  process_messages();
  read_keyboard(keys);
  EXPECT_EQ(keys[44], 0) << "held across the pause";
  SDL_JoystickSetVirtualButton(pad1, kA, 0);
  process_messages();
  SDL_JoystickSetVirtualButton(pad1, kA, 1);
  process_messages();
  read_keyboard(keys);
  EXPECT_NE(keys[44], 0) << "a fresh press after letting go";
  SDL_JoystickSetVirtualButton(pad1, kA, 0);
  process_messages();

  // Pad 1 unplugged: pad 2 stays pad 2, and a new pad takes the free place.
  SDL_JoystickDetachVirtual(first);
  process_messages();
  SDL_JoystickSetVirtualButton(pad2, kX, 1);
  process_messages();
  read_keyboard(keys);
  EXPECT_EQ(down_keys(), std::vector<int>{50});
  EXPECT_EQ(read_joypad(1), 0);
  EXPECT_EQ(read_joypad(2), 1 << 4);
  SDL_JoystickSetVirtualButton(pad2, kX, 0);
  int third = -1;
  SDL_Joystick* pad3 = plug_controller(&third);
  ASSERT_NE(pad3, nullptr);
  SDL_JoystickSetVirtualButton(pad3, kB, 1);
  process_messages();
  read_keyboard(keys);
  EXPECT_EQ(down_keys(), std::vector<int>{44}) << "the new pad is pad 1";
  EXPECT_EQ(read_joypad(1), 1 << 6);
  SDL_JoystickDetachVirtual(third);
  SDL_JoystickDetachVirtual(second);
}

TEST_F(DesktopKit, FourthPlayingRestartsTheOldestAndStopStopsAll) {
  kz::test::write_wav("s.wav", 22050, 2, 22050);  // one second, any layout
  const int sound = load_sound("s.wav", 3, -1);
  ASSERT_GT(sound, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(play_sound(sound, kPlayBack, 1), 0);
  EXPECT_EQ(Mix_Playing(-1), 3);
  EXPECT_EQ(stop_sound(sound), 0);
  EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(DesktopKit, VolumeScalesAmplitudeBySquareRoot) {
  kz::test::write_wav("s.wav", 44100, 1, 44100);
  const int sound = load_sound("s.wav", 3, -1);
  set_sound_volume(200, sound);
  play_sound(sound, kPlayLoop, 1);
  int channel = -1;
  for (int c = 0; c < Mix_AllocateChannels(-1); ++c) {
    if (Mix_Playing(c)) channel = c;
  }
  ASSERT_GE(channel, 0);
  EXPECT_EQ(Mix_Volume(channel, -1), 113);  // 128 * sqrt(200 / 255) = 113.4
  set_sound_volume(100, sound);             // also for what is playing
  EXPECT_EQ(Mix_Volume(channel, -1), 80);
  set_sound_volume(0, sound);
  EXPECT_EQ(Mix_Volume(channel, -1), 0);
}

TEST_F(DesktopKit, BadSoundsAndHandlesArePlayedAsNothing) {
  std::ofstream("bad.wav") << "RIFF....WAVEjunk";
  EXPECT_EQ(load_sound("bad.wav", 3, -1), -1);
  EXPECT_EQ(load_sound("absent.wav", 3, -1), -1);
  for (const int bad : {0, -1, 12345}) {
    EXPECT_EQ(play_sound(bad, kPlayBack, 1), -1);
    EXPECT_EQ(stop_sound(bad), -1);
    EXPECT_EQ(set_sound_volume(100, bad), -1);
  }
  EXPECT_EQ(Mix_Playing(-1), 0);
}

// Only the desktop kit converts sounds, to the device's rate: a sound that
// declares a rate far below it would grow by the ratio. Such sounds are
// refused, with a line in the log, in the memory the real music takes. Each
// load runs in a child process that starts the kit on the dummy drivers, so
// that the kernel's figure for its peak is the load's, within 2 GB of address
// space: the 68 Hz sound once took 14 GB.
TEST(DesktopKitSounds, SoundsThatWouldGrowPastTheBoundAreRefusedBeforeConverting) {
  kz::test::TempDir dir;
  // A data folder, so the kit stays there and keeps its log there.
  for (const char* data : {"gazo", "oto", "csv"}) std::filesystem::create_directory(dir / data);
  // As long as the title music: 32 seconds at 44.1 kHz.
  kz::test::write_wav(dir / "music.wav", 44100, 1, 44100 * 32);
  std::ifstream in(dir / "music.wav", std::ios::binary);
  const std::string music((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string at_68_hz = music;
  at_68_hz[25] = 0;  // 44100 read as 68
  std::string at_4_khz = music;
  at_4_khz.replace(24, 8, std::string("\xa0\x0f\x00\x00\x40\x1f\x00\x00", 8));  // 4000 Hz, 8000 B/s
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
    const char* logged;  // the line the kit's log gets
  } cases[] = {
      {"intact", music, true, ""},
      {"68 Hz", at_68_hz, false, "sound file case.wav could not be loaded: a sample rate of 68 Hz\n"},
      // Six minutes at 4 kHz: 64 MB at a 44.1 kHz stereo device.
      {"4 kHz", at_4_khz, false, "sound: cannot convert case.wav\n"},
  };
  long intact_peak_kb = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kz::test::write_file(dir / "case.wav", c.bytes);
    const kz::test::ChildResult r = kz::test::run_in_child(
        [&dir] {
          setenv("SDL_VIDEODRIVER", "dummy", 1);
          setenv("SDL_AUDIODRIVER", "dummy", 1);
          if (chdir(dir.path().c_str()) != 0 || init() != 0) return 2;
          const int sound = load_sound("case.wav", 3, -1);
          end();
          return sound == -1 ? 1 : 0;
        },
        {.address_space = 2LL << 30});
    EXPECT_EQ(r.exit_code, c.loads ? 0 : 1);
    if (c.loads) {
      intact_peak_kb = r.peak_rss_kb;
    } else {
      EXPECT_LT(r.peak_rss_kb, intact_peak_kb + 8 * 1024) << "intact: " << intact_peak_kb << " KB";
    }
    std::ifstream log(dir / "Log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
  }
}

// A sound holds what it plays and nothing more: the conversion's working
// buffer (128 MB for the sound below, which is within every bound of one
// sound) is gone once the sound is loaded. And the sounds together hold at
// most 64 MB: eight such sounds, each 29 MB at a 44.1 kHz stereo device,
// would otherwise hold 235 MB. Each past the bound is refused with a line in
// the log and plays as silence. While one loads, the process may take up to
// 192 MB more for a moment (the decoded sound, SDL's working buffer and the
// result) on top of what the sounds hold.
TEST(DesktopKitSounds, EachSoundHoldsWhatItPlaysAndAllTogetherAtMost64MB) {
  kz::test::TempDir dir;
  for (const char* data : {"gazo", "oto", "csv"}) std::filesystem::create_directory(dir / data);
  // Mono, 8-bit, 4000 Hz, 699,000 samples.
  const auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    return out;
  };
  std::string samples(699000, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(128 + 60 * std::sin(i * 0.3));
  const std::string wav = "RIFF" + le(36 + 699000, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(4000, 4) +
                          le(4000, 4) + le(1, 2) + le(8, 2) + "data" + le(699000, 4) + samples;
  for (int n = 0; n < 8; ++n) kz::test::write_file(dir / ("s" + std::to_string(n) + ".wav"), wav);
  // Figures out of the child, in MB: the held memory after the first sound
  // and after all eight, and how many loaded.
  const std::string figures = dir / "figures";
  const kz::test::ChildResult r = kz::test::run_in_child([&dir, &figures] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (chdir(dir.path().c_str()) != 0 || init() != 0) return 2;
    process_messages();  // the sound device opens
    const std::size_t before = kz::test::heap_in_use();
    std::size_t after_one = 0;
    int loaded = 0;
    for (int n = 0; n < 8; ++n) {
      loaded += load_sound(("s" + std::to_string(n) + ".wav").c_str(), 3, -1) != -1;
      if (n == 0) after_one = kz::test::heap_in_use();
    }
    const std::size_t after_all = kz::test::heap_in_use();
    std::FILE* out = std::fopen(figures.c_str(), "w");
    std::fprintf(out, "%.1f %.1f %d\n", (after_one - before) / 1048576.0, (after_all - before) / 1048576.0, loaded);
    std::fclose(out);
    end();
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0);
  double one = 0;
  double all = 0;
  int loaded = 0;
  std::istringstream(kz::test::read_file(figures)) >> one >> all >> loaded;
  // 699,000 samples at 44.1 kHz, stereo, 16-bit: 29.4 MB.
  EXPECT_GT(one, 29.0);
  EXPECT_LT(one, 30.0) << "the sound holds its samples, not its conversion's buffer";
  EXPECT_EQ(loaded, 2);
  EXPECT_LT(all, 64.0);
  if (!kz::test::sanitizer_build()) {
    EXPECT_LT(r.peak_rss_kb, (64 + 192 + 64) * 1024L) << "the program, the sounds and one sound's loading";
  }
  const std::string log = kz::test::read_file(dir / "Log.txt");
  EXPECT_NE(log.find("sound: s2.wav would pass the 64 MB all sounds may take"), std::string::npos) << log;
  EXPECT_NE(log.find("sound: s7.wav would pass the 64 MB all sounds may take"), std::string::npos) << log;
}

TEST_F(DesktopKit, FlipPresentsAndClearsReportSuccess) {
  EXPECT_EQ(clear_screen(), 0);
  screen_print("read errer\n");
  EXPECT_EQ(flip_screen(), 0);
}

}  // namespace
}  // namespace kit
