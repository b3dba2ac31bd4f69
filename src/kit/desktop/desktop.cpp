// The desktop kit: an SDL2 window that shows the frame (desktop_window.cpp),
// SDL2_mixer for sound (desktop_sound.cpp), the keyboard and two game
// controllers (desktop_pads.cpp) for input, and a precise frame wait.
//
// Drawing happens in the shared rasteriser; the window only presents the
// finished frame. Opening the window, the sound device and the pads is
// started in init() and finished while the first sheets load on another
// thread, since SDL's video calls belong to the main thread.
//
// A game on the desktop is started from anywhere (a menu, a terminal in any
// folder) and may be installed read-only, so this kit finds the data folder
// and makes it the working directory, reads the player's own button file
// first and keeps its log where it can write.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/desktop/desktop_parts.h"
#include "kit/desktop/keymap.h"
#include "kit/key_latch.h"
#include "kit/kit.h"
#include "kit/pacing.h"
#include "kit/paths.h"
#include "kit/shared.h"
#include "kit/terminal.h"
#include "kit/window_settings.h"

namespace kit {
namespace {

struct Desktop {
  // Start-up work still to do on this thread, in order (see init()).
  std::deque<std::function<bool()>> opening;

  bool closed = false;
  bool focused = true;
  bool minimised = false;

  KeyLatch keys;  // what each read of the keyboard says
  // The game's code of each key position while it is down, as the layout
  // gave it when it went down, so a layout change cannot strand a key.
  std::array<int, SDL_NUM_SCANCODES> down_code{};
  keymap::Layout layout;
  // A key that went down as part of a window command (Alt+Return): the game
  // does not see it until it is let go.
  SDL_Scancode swallowed = SDL_SCANCODE_UNKNOWN;
  // Duel keys struck by a pad's face button since the last read.
  std::array<bool, 256> pad_latched{};

  FrameClock clock;  // what clock_ms() read
};

Desktop& desk() {
  static Desktop d;
  return d;
}

// ---- Data folder, log and button file --------------------------------------

// Where the game found its data.
enum class DataDir { kMissing, kInstalled, kOther };

// Makes the data folder the working directory, so every relative path the
// game names works unchanged. When none holds the data, says so in one line
// on stderr naming the folders looked in; the game then runs where it was
// started, with its files missing.
DataDir enter_data_dir() {
  const std::string here = paths::working_dir();
  const std::string program = paths::program_dir();
  const std::vector<std::string> candidates = paths::data_dir_candidates(here, program);
  const std::string found = paths::find_data_dir(candidates);
  if (!found.empty() && (found == here || chdir(found.c_str()) == 0)) {
    return !program.empty() && found == paths::installed_data_dir(program) ? DataDir::kInstalled : DataDir::kOther;
  }
  std::string looked;
  for (const std::string& dir : candidates) looked += (looked.empty() ? "" : ", ") + terminal::excerpt(dir, 160);
  std::fprintf(stderr, "kazanami: the game's data (gazo/, oto/, csv/) is not in %s\n", looked.c_str());
  return DataDir::kMissing;
}

// The log goes into the data folder when it is writable, as it always has,
// else into the player's state folder. An installed data folder belongs to
// the package manager: even root, who could write there, must leave nothing
// in it that removing the package would leave behind. Started where no data
// is, the working directory is nobody's folder for the log.
void open_log(DataDir data) {
  if (data == DataDir::kOther && shared::open_log_file()) return;
  const std::string state = paths::user_state_dir();
  if (!state.empty() && paths::make_dirs(state)) shared::open_log_file(state);
}

// The button file belongs to the player: their own comes first, then the one
// in the data folder. Every other file is the game's own.
std::string locate_for_reading(const char* path) {
  if (std::strcmp(path, "configsave.dat") == 0) return paths::button_file_to_read();
  return path;
}

bool shows_nothing(const char* video_driver) {
  const std::string name = video_driver != nullptr ? video_driver : "";
  return name == "offscreen" || name == "dummy";
}

bool window_command(const SDL_KeyboardEvent& key) {
  const SDL_Scancode sc = key.keysym.scancode;
  const bool alt_return = sc == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0;
  if (sc != SDL_SCANCODE_F11 && !alt_return) return false;
  desktop_window::toggle_fullscreen();
  if (alt_return) desk().swallowed = sc;
  return alt_return;
}

// The focus is back: every key down now is held, not pressed. SDL brings
// the modifier keys of its keyboard state up to date as the focus comes in,
// before it hands out the focus event, and reports each one down as going
// down; those reports are the held keys'. The other keys down then show
// themselves by their auto-repeat, which x11_keys tells from a new press.
void hold_keys_down_now() {
  Desktop& d = desk();
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int sc = SDL_SCANCODE_UNKNOWN + 1; sc < std::min(count, static_cast<int>(SDL_NUM_SCANCODES)); ++sc) {
    if (state[sc] == 0) continue;
    int& code = d.down_code[static_cast<size_t>(sc)];
    if (code <= 0) code = d.layout.dik_of(static_cast<SDL_Scancode>(sc));
    if (code > 0) d.keys.held_at_focus(code);
  }
}

// A key is up: its release came, or the server's report of the keyboard
// finds it up (a window command's key too, whose release is swallowed).
void let_go(SDL_Scancode sc) {
  Desktop& d = desk();
  if (sc == d.swallowed) d.swallowed = SDL_SCANCODE_UNKNOWN;
  int& code = d.down_code[static_cast<size_t>(sc)];
  if (code <= 0) code = d.layout.dik_of(sc);
  if (code > 0) d.keys.key_up(code);
  code = 0;
}

void handle_event(const SDL_Event& e) {
  Desktop& d = desk();
  switch (e.type) {
    case SDL_QUIT:
      d.closed = true;
      break;
    case SDL_WINDOWEVENT:
      desktop_window::keep_on_screen();
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          d.closed = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          d.focused = false;
          d.keys.focus_lost();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          d.focused = true;
          hold_keys_down_now();
          desktop_pads::hold_back_held();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          d.minimised = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          d.minimised = false;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Scancode sc = e.key.keysym.scancode;
      if (sc <= SDL_SCANCODE_UNKNOWN || sc >= SDL_NUM_SCANCODES) break;
      if (sc == d.swallowed) {
        if (e.type == SDL_KEYUP) d.swallowed = SDL_SCANCODE_UNKNOWN;
        break;
      }
      if (e.type == SDL_KEYDOWN) {
        // SDL takes a press of a key it wrongly believes down (its release
        // went elsewhere) for a repeat, and a held key's repeat for a press
        // where it missed the key going down: the server's word comes first.
        const x11_keys::Press press = x11_keys::press(sc);
        const bool repeat = press == x11_keys::Press::kUnknown ? e.key.repeat != 0 : press == x11_keys::Press::kRepeat;
        if (!repeat && window_command(e.key)) break;
        int& code = d.down_code[static_cast<size_t>(sc)];
        if (code <= 0) code = d.layout.dik_of(sc);
        if (code > 0) d.keys.key_down(code, repeat);
      } else {
        let_go(sc);
      }
      break;
    }
    case SDL_SYSWMEVENT:
      x11_keys::handle(e.syswm.msg, let_go);
      break;
    case SDL_KEYMAPCHANGED:
      d.layout.rebuild(SDL_GetKeyFromScancode);
      break;
    case SDL_MOUSEMOTION:
      desktop_window::mouse_moved();
      break;
    default:
      desktop_pads::handle_event(e, d.focused && !d.minimised, d.pad_latched);
      break;
  }
}

// Runs the start-up work still pending, all of it or, while a sheet loads
// beside it, until the sheet is done.
void continue_opening(const std::function<bool()>& stop_early) {
  Desktop& d = desk();
  while (!d.opening.empty() && !(stop_early && stop_early())) {
    const std::function<bool()> step = std::move(d.opening.front());
    d.opening.pop_front();
    if (!step()) {
      std::fprintf(stderr, "kazanami: cannot draw into the window: %s\n", SDL_GetError());
      d.opening.clear();
      d.closed = true;  // the game ends at its next look at the window
    }
  }
}

// The game's code of the Escape key, which ends the game.
constexpr int kEscapeCode = 0x01;

// Loads a sheet on a thread of SDL's (which frees what SDL keeps per thread
// when it ends) while this thread opens the window and then answers it: a
// sheet may take a while to decode, and meanwhile a close or Escape must
// still end the game. Either one ends it at the next look at the window, as
// at any other time; the sheets and sounds still to load are then not
// loaded, so the game ends as soon as this sheet is done.
int load_answering(const std::function<int()>& load) {
  Desktop& d = desk();
  // The loader is taken for each load; the next one comes here too.
  struct Rearm {
    ~Rearm() { shared::set_sheet_loader(load_answering); }
  } rearm;
  if (d.closed) return -1;
  struct Job {
    const std::function<int()>* load;
    int result;
    SDL_atomic_t done;
  } job{&load, -1, {0}};
  SDL_Thread* loader = SDL_CreateThread(
      [](void* data) {
        auto* j = static_cast<Job*>(data);
        j->result = (*j->load)();
        SDL_AtomicSet(&j->done, 1);
        return 0;
      },
      "kazanami-sheet", &job);
  if (loader == nullptr) {
    job.result = load();
    continue_opening(nullptr);
    return job.result;
  }
  const auto done = [&job] { return SDL_AtomicGet(&job.done) != 0; };
  continue_opening(done);
  const auto answer = [&d](const SDL_Event& e) {
    const bool pressed = e.type == SDL_KEYDOWN && e.key.repeat == 0;
    const SDL_Scancode sc = pressed ? e.key.keysym.scancode : SDL_SCANCODE_UNKNOWN;
    const bool escape = sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES && d.layout.dik_of(sc) == kEscapeCode;
    handle_event(e);
    if (escape) d.closed = true;
  };
  SDL_Event e;
  for (;;) {
    // What has come is answered, also when the sheet is done already.
    while (!d.closed && SDL_PollEvent(&e)) answer(e);
    if (done()) break;
    if (d.closed) {
      SDL_Delay(5);
    } else if (SDL_WaitEventTimeout(&e, 5) != 0) {
      answer(e);
    }
  }
  SDL_WaitThread(loader, nullptr);
  return job.result;
}

void finish_opening() { continue_opening(nullptr); }

}  // namespace

// ---- Window and frame -------------------------------------------------------

int init() {
  Desktop& d = desk();
  d.closed = false;
  d.focused = true;
  d.minimised = false;
  d.keys.reset();
  d.down_code.fill(0);
  d.pad_latched.fill(false);
  d.swallowed = SDL_SCANCODE_UNKNOWN;
  d.opening.clear();
  shared::tune_allocator();
  open_log(enter_data_dir());
  shared::set_file_locator(&locate_for_reading);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A 512 x 384 frame needs no graphics card. SDL's own software renderer
  // starts in a fraction of the time and memory of an OpenGL stack (which
  // alone would triple the game's memory), never waits for the vertical
  // blank, and cannot fail on a broken driver. SDL's environment variables
  // still choose another renderer where someone wants one.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The window pauses the game itself when it loses the focus; a pad must
  // not be ignored because a desktop without a window manager never gives
  // the focus at all.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "kazanami: cannot start the video system: %s\n", SDL_GetError());
    return -1;
  }
  // Without a display SDL falls back on a driver that shows nothing, and the
  // game would run unseen, beyond the reach of Escape or a close. Such a
  // driver only when someone names one (the kit's own tests do).
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((asked == nullptr || *asked == '\0') && shows_nothing(SDL_GetCurrentVideoDriver())) {
    std::fprintf(stderr,
                 "kazanami: cannot open the window: no display reachable (DISPLAY, "
                 "WAYLAND_DISPLAY)\n");
    SDL_Quit();
    return -1;
  }
  if (!desktop_window::create(shared::window_settings())) {
    std::fprintf(stderr, "kazanami: cannot open the window: %s\n", SDL_GetError());
    SDL_Quit();
    return -1;
  }
  // The game reads keys, never text: with text input on (SDL's default) an
  // input method may sit between a key and the game.
  SDL_StopTextInput();
  x11_keys::start();
  d.layout.rebuild(SDL_GetKeyFromScancode);
  // The rest runs while the first sheets load on another thread, or at the
  // first call that needs it.
  d.opening = {
      [] { return desktop_window::start_drawing(); },
      [] {
        // Showing black at once maps the window and sets up its drawing
        // surfaces, which the first frame would otherwise wait for.
        SDL_SetRenderDrawColor(desktop_window::renderer(), 0, 0, 0, 255);
        SDL_RenderClear(desktop_window::renderer());
        SDL_RenderPresent(desktop_window::renderer());
        return true;
      },
      [] {
        const std::string dir = paths::user_config_dir();
        desktop_pads::start(dir.empty() ? "" : dir + "/gamecontrollerdb.txt");
        return true;
      },
      [] {
        desktop_sound::open();
        return true;
      },
  };
  shared::set_sheet_loader(load_answering);
  shared::state().random.seed(static_cast<std::uint32_t>(monotonic_ns() / 1000000));
  return 0;
}

int process_messages() {
  Desktop& d = desk();
  finish_opening();
  SDL_Event e;
  while (!d.closed && SDL_PollEvent(&e)) handle_event(e);
  if (d.closed || (d.focused && !d.minimised)) return d.closed ? 1 : 0;
  // An online match's clock runs on: the game cannot wait for the window.
  if (!shared::state().pause_when_away) return 0;
  // An inactive window pauses the game here, sleeping in the event wait. It
  // shows the last frame, still untouched in the frame buffer, dimmed.
  const Frame last = shared::state().frame;
  desktop_window::present_paused(last);
  while (!d.closed && (!d.focused || d.minimised)) {
    if (!SDL_WaitEvent(&e)) continue;
    handle_event(e);
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      desktop_window::present_paused(last);
    }
  }
  return d.closed ? 1 : 0;
}

int flip_screen() {
  finish_opening();
  const Frame& frame = shared::frame_to_show();
  desktop_window::tick();
  // A notice goes over a copy: the game's frame stays the game's.
  const std::string& notice = shared::state().notice;
  if (!notice.empty()) return desktop_window::present_notice(frame, notice);
  return desktop_window::present(frame);
}

void end() {
  Desktop& d = desk();
  // Whatever start-up work is still pending is not worth doing now.
  d.opening.clear();
  shared::set_sheet_loader(nullptr);
  desktop_sound::close();
  desktop_pads::stop();
  desktop_window::destroy();
  SDL_Quit();
  desktop_sound::restore_alsa();
  shared::reset();
  shared::close_log_file();
}

// ---- Sound --------------------------------------------------------------------

int load_sound(const char* path, int buffers, int) {
  finish_opening();  // the sound is converted for the device
  // Closed while the game loads: the game ends before it could play it.
  if (desk().closed) return -1;
  return desktop_sound::load(path, buffers);
}

int set_sound_volume(int volume, int sound) { return desktop_sound::set_volume(volume, sound); }

int play_sound(int sound, int type, int) { return desktop_sound::play(sound, type); }

int stop_sound(int sound) { return desktop_sound::stop(sound); }

// ---- Input --------------------------------------------------------------------

int read_keyboard(std::uint8_t keys[256]) {
  Desktop& d = desk();
  finish_opening();
  // The devices are left unread while a program feeds the game its input.
  if (shared::input_override(keys)) return 0;
  d.keys.read(keys);
  for (int i = 0; i < 256; ++i) {
    if (d.pad_latched[static_cast<size_t>(i)]) keys[i] = 1;
  }
  desktop_pads::add_held_keys(keys);
  d.pad_latched.fill(false);
  return 0;
}

int read_joypad(int pad) {
  finish_opening();
  if (int mask = 0; shared::pad_override(pad, &mask)) return mask;
  return desktop_pads::mask(pad);
}

// ---- Clock ----------------------------------------------------------------------

int clock_ms() { return desk().clock.read(monotonic_ns()); }

void sleep_ms(int ms) {
  if (ms < 0) return;
  const long long deadline = desk().clock.wake_deadline(ms);
  // The frames not drawn yet are cut in the time the frames leave, so that
  // none is cut in the middle of a busy frame later.
  shared::cut_while_waiting(deadline, monotonic_ns);
  // The last 2 ms are waited out awake: a frame ends on time, not when the
  // scheduler gets round to it.
  wait_until_ns(deadline, 2000000);
}

}  // namespace kit
