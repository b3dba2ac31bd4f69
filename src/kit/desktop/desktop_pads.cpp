// Game controllers through SDL's game-controller layer, so that any common
// pad has a known layout; a device SDL cannot map still works as a raw
// joystick. The first pad plugged in is pad 1, the next pad 2. A pad keeps its
// number while it stays plugged in, so one unplugged mid-duel leaves the other
// side's pad as it was; a free number goes to the longest-waiting pad.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/desktop/desktop_parts.h"
#include "kit/files.h"
#include "kit/shared.h"
#include "kit/terminal.h"

namespace kit::desktop_pads {
namespace {

// The most a mapping file may hold. The community's database of every known
// pad is a few hundred kilobytes.
constexpr std::size_t kMostMappingBytes = 2 * 1024 * 1024;

// The most mappings SDL is given, from both files together. SDL walks every
// mapping it has for each one added, so their cost grows with the square of
// their count: 37,449 distinct ones, within the bytes above, once held the
// window back for 36 s. The community's database has a few hundred a
// platform; 1000 take SDL about 0.1 s.
constexpr int kMostMappings = 1000;

// How far a stick or trigger must move to count, half its travel.
constexpr Sint16 kDeadZone = 16384;

// The joypad mask of a mapped pad, by bit from 4 upward. With the default
// button file (Decide bit 7, Cancel bit 6) this makes A, the bottom face
// button, decide and B, the right one, cancel.
constexpr SDL_GameControllerButton kButtonBits[] = {
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

constexpr SDL_GameControllerButton kFaceButtons[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                                     SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y};

struct Device {
  SDL_JoystickID id = -1;
  SDL_GameController* controller = nullptr;  // null for a device SDL cannot map
  SDL_Joystick* joystick = nullptr;
  unsigned held_back = 0;  // face buttons (bit = index in kFaceButtons) not yet let go
};

struct Pads {
  std::vector<Device> devices;  // in the order they were plugged in
  SDL_JoystickID slot[2] = {-1, -1};
  bool started = false;
};

Pads& pads() {
  static Pads p;
  return p;
}

Device* device_of(SDL_JoystickID id) {
  for (Device& d : pads().devices) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

int slot_of(SDL_JoystickID id) {
  for (int s = 0; s < 2; ++s) {
    if (pads().slot[s] == id) return s;
  }
  return -1;
}

int face_index(Uint8 button) {
  for (int i = 0; i < 4; ++i) {
    if (kFaceButtons[i] == button) return i;
  }
  return -1;
}

unsigned face_held(const Device& d) {
  unsigned held = 0;
  if (d.controller == nullptr) return 0;
  for (int i = 0; i < 4; ++i) {
    if (SDL_GameControllerGetButton(d.controller, kFaceButtons[i])) held |= 1u << i;
  }
  return held;
}

void fill_slots() {
  Pads& p = pads();
  for (SDL_JoystickID& s : p.slot) {
    if (s != -1) continue;
    for (const Device& d : p.devices) {
      if (slot_of(d.id) < 0) {
        s = d.id;
        break;
      }
    }
  }
}

void open_device(int index) {
  Pads& p = pads();
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  if (id < 0 || device_of(id) != nullptr) return;
  Device d;
  if (SDL_IsGameController(index)) {
    d.controller = SDL_GameControllerOpen(index);
    if (d.controller != nullptr) d.joystick = SDL_GameControllerGetJoystick(d.controller);
  }
  if (d.joystick == nullptr) d.joystick = SDL_JoystickOpen(index);
  if (d.joystick == nullptr) return;
  d.id = SDL_JoystickInstanceID(d.joystick);
  d.held_back = face_held(d);
  const char* name = SDL_JoystickName(d.joystick);
  // A device names itself: its name is shown as text, briefly.
  shared::log_line("pad: " + terminal::excerpt(name != nullptr ? name : "?") +
                   (d.controller != nullptr ? " (mapped)" : " (raw joystick)"));
  p.devices.push_back(d);
  fill_slots();
}

void close_device(SDL_JoystickID id) {
  Pads& p = pads();
  for (auto it = p.devices.begin(); it != p.devices.end(); ++it) {
    if (it->id != id) continue;
    if (it->controller != nullptr) {
      SDL_GameControllerClose(it->controller);
    } else {
      SDL_JoystickClose(it->joystick);
    }
    p.devices.erase(it);
    break;
  }
  for (SDL_JoystickID& s : p.slot) {
    if (s == id) s = -1;
  }
  fill_slots();
}

int controller_mask(SDL_GameController* c) {
  int mask = 0;
  const Sint16 lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  const Sint16 ly = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || ly > kDeadZone) mask |= 1 << 0;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || lx < -kDeadZone) mask |= 1 << 1;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || lx > kDeadZone) mask |= 1 << 2;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP) || ly < -kDeadZone) mask |= 1 << 3;
  int bit = 4;
  for (const SDL_GameControllerButton b : kButtonBits) {
    if (SDL_GameControllerGetButton(c, b)) mask |= 1 << bit;
    ++bit;
  }
  if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kDeadZone) mask |= 1 << 14;
  if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kDeadZone) mask |= 1 << 15;
  return mask;
}

// A device SDL has no mapping for: the hat and the first two axes give the
// directions, its buttons in their own order bits 4 upward.
int joystick_mask(SDL_Joystick* j) {
  int mask = 0;
  if (SDL_JoystickNumHats(j) > 0) {
    const Uint8 hat = SDL_JoystickGetHat(j, 0);
    if (hat & SDL_HAT_DOWN) mask |= 1 << 0;
    if (hat & SDL_HAT_LEFT) mask |= 1 << 1;
    if (hat & SDL_HAT_RIGHT) mask |= 1 << 2;
    if (hat & SDL_HAT_UP) mask |= 1 << 3;
  }
  if (SDL_JoystickNumAxes(j) >= 2) {
    const Sint16 ax = SDL_JoystickGetAxis(j, 0);
    const Sint16 ay = SDL_JoystickGetAxis(j, 1);
    if (ay > kDeadZone) mask |= 1 << 0;
    if (ax < -kDeadZone) mask |= 1 << 1;
    if (ax > kDeadZone) mask |= 1 << 2;
    if (ay < -kDeadZone) mask |= 1 << 3;
  }
  const int buttons = std::min(SDL_JoystickNumButtons(j), 27);
  for (int b = 0; b < buttons; ++b) {
    if (SDL_JoystickGetButton(j, b)) mask |= 1 << (4 + b);
  }
  return mask;
}

// Whether SDL would add the mapping `line` from a file on this machine: one
// that names this platform. The lines of other platforms, and those that
// name none, SDL skips unread, as a comment; a NUL would end its reading of
// the whole file, so a line with one is no mapping either.
bool mapping_for_here(std::string_view line) {
  if (line.empty() || line.front() == '#' || line.find('\0') != std::string_view::npos) return false;
  constexpr std::string_view kField = "platform:";
  const std::size_t at = line.find(kField);
  if (at == std::string_view::npos) return false;
  const std::string_view rest = line.substr(at + kField.size());
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view platform = rest.substr(0, comma);
  const std::string_view here = SDL_GetPlatform();
  return platform.size() == here.size() &&
         std::equal(platform.begin(), platform.end(), here.begin(), [](char a, char b) {
           return SDL_tolower(static_cast<unsigned char>(a)) == SDL_tolower(static_cast<unsigned char>(b));
         });
}

// Adds the mapping lines of a file like the community's
// gamecontrollerdb.txt, no more than `*left` of them (what is added is taken
// from it); the rest are ignored, with a line in the log. Only a regular
// file is read, and only when it is no larger than kMostMappingBytes:
// anything else is no mapping file, as a missing one is, with a line in the
// log.
void add_mappings(const std::string& file, int* left) {
  std::string text;
  std::string why;
  const files::Read read = files::read_regular(file, kMostMappingBytes, &text, &why);
  if (read == files::Read::kUnreadable && why == std::strerror(ENOENT)) return;
  const std::string shown = terminal::excerpt(file, 160);
  if (read != files::Read::kOk) {
    shared::log_line("pad: no mappings from " + shown + " (" + why + ")");
    return;
  }
  // The lines SDL would add, up to the bound; the others stay out of its reach.
  std::string kept;
  int ignored = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (mapping_for_here(line)) {
      if (*left > 0) {
        kept.append(line).push_back('\n');
        --*left;
      } else {
        ++ignored;
      }
    }
    at = end + 1;
  }
  std::string().swap(text);
  // The count is SDL's own, of the mappings it took; a file that holds none
  // for this machine is not given to it (SDL refuses a buffer of no bytes).
  int added = 0;
  if (!kept.empty()) {
    SDL_RWops* rw = SDL_RWFromConstMem(kept.data(), static_cast<int>(kept.size()));
    added = rw != nullptr ? SDL_GameControllerAddMappingsFromRW(rw, 1) : -1;
  }
  if (added < 0) {
    shared::log_line("pad: no mappings from " + shown + " (" + terminal::excerpt(SDL_GetError()) + ")");
  } else {
    shared::log_line("pad: " + std::to_string(added) + " mappings from " + shown);
  }
  if (ignored > 0) {
    shared::log_line("pad: " + std::to_string(ignored) + " more mappings in " + shown + " ignored (at most " +
                     std::to_string(kMostMappings) + " are read)");
  }
}

}  // namespace

void start(const std::string& mapping_file) {
  Pads& p = pads();
  // SDL would read the file this variable names itself, whole, whatever it
  // is; it is read here instead, as the player's own file is.
  const char* named = SDL_getenv("SDL_GAMECONTROLLERCONFIG_FILE");
  const std::string named_file = named != nullptr ? named : "";
  SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG_FILE, "", SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    shared::log_line("pad: no controller support (" + terminal::excerpt(SDL_GetError()) + ")");
    return;
  }
  p.started = true;
  int left = kMostMappings;
  for (const std::string& file : {named_file, mapping_file}) {
    if (!file.empty()) add_mappings(file, &left);
  }
  for (int i = 0; i < SDL_NumJoysticks(); ++i) open_device(i);
}

void handle_event(const SDL_Event& e, bool live, std::array<bool, 256>& latch) {
  if (!pads().started) return;
  switch (e.type) {
    case SDL_JOYDEVICEADDED:
      open_device(e.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      close_device(e.jdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN: {
      Device* d = device_of(e.cbutton.which);
      const int face = face_index(e.cbutton.button);
      const int s = slot_of(e.cbutton.which);
      if (d == nullptr || face < 0 || s < 0) break;
      if (!live) {
        d->held_back |= 1u << face;  // pressed while paused: no press when it resumes
      } else if (!(d->held_back & (1u << face))) {
        latch[static_cast<size_t>(kDuelKey[s])] = true;
      }
      break;
    }
    case SDL_CONTROLLERBUTTONUP: {
      Device* d = device_of(e.cbutton.which);
      const int face = face_index(e.cbutton.button);
      if (d != nullptr && face >= 0) d->held_back &= ~(1u << face);
      break;
    }
    default:
      break;
  }
}

void hold_back_held() {
  for (Device& d : pads().devices) d.held_back |= face_held(d);
}

void add_held_keys(std::uint8_t keys[256]) {
  for (int s = 0; s < 2; ++s) {
    Device* d = device_of(pads().slot[s]);
    if (d == nullptr) continue;
    // A button let go without its event reaching us is free again.
    const unsigned held = face_held(*d);
    d->held_back &= held;
    if (held & ~d->held_back) keys[kDuelKey[s]] = 1;
  }
}

int mask(int pad) {
  if (pad < 1 || pad > 2) return 0;
  const Device* d = device_of(pads().slot[pad - 1]);
  if (d == nullptr) return 0;
  return d->controller != nullptr ? controller_mask(d->controller) : joystick_mask(d->joystick);
}

void stop() {
  Pads& p = pads();
  while (!p.devices.empty()) close_device(p.devices.front().id);
  p = Pads();
}

}  // namespace kit::desktop_pads
