// Playing the frames from outside (kit/sim.h), and the kits' side of it: the
// input, sounds and drawing a program that plays the frames itself decides.
#include "kit/sim.h"

#include <cstring>

#include "kit/shared.h"

namespace kit::shared {

// On false `keys` is left untouched, so the caller must fill it from elsewhere.
bool input_override(std::uint8_t keys[256]) {
  const State& s = state();
  if (!s.input_set) return false;
  // Sized by the member array: `keys` is only a pointer here, so its own sizeof would be wrong.
  std::memcpy(keys, s.input_keys, sizeof s.input_keys);
  return true;
}

bool pad_override(int pad, int* mask) {
  const State& s = state();
  if (!s.input_set) return false;
  *mask = pad == 1 ? s.input_pad : 0;
  return true;
}

bool sound_allowed(bool stop, int sound, int type) {
  State& s = state();
  // A play made inside the gate re-enters here and returns at once, instead of recursing.
  if (!s.sound_gate || s.in_sound_gate) return true;
  // What the gate plays or stops itself goes through.
  s.in_sound_gate = true;
  const bool allowed = s.sound_gate(stop, sound, type);
  s.in_sound_gate = false;
  return allowed;
}

void remember_sound(int sound, const char* path) {
  State& s = state();
  const long long index = static_cast<long long>(sound) - kSoundBase;
  if (index < 0 || path == nullptr) return;
  // Handles skipped over get empty paths: index 3 in an empty list makes four entries.
  if (s.sound_paths.size() <= static_cast<size_t>(index)) s.sound_paths.resize(static_cast<size_t>(index) + 1);
  s.sound_paths[static_cast<size_t>(index)] = path;
}

}  // namespace kit::shared

namespace kit::sim {

using shared::state;

State save() {
  const shared::State& s = state();
  State out;
  out.random = s.random;
  out.random_fixed = s.random_fixed;
  out.random_value = s.random_value;
  out.log = s.log;
  out.blend_mode = s.frame.blend_mode();
  out.blend_param = s.frame.opacity();
  return out;
}

// Mirrors save() field by field: state added to one must go into the other and into digest().
void load(const State& saved) {
  shared::State& s = state();
  s.random = saved.random;
  s.random_fixed = saved.random_fixed;
  s.random_value = saved.random_value;
  s.log = saved.log;
  s.frame.set_blend(saved.blend_mode, saved.blend_param);
}

// FNV-1a, 64-bit, taking each value low byte first by shifts so the machine's byte order does not
// matter.
std::uint64_t digest(const State& st) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  mix(st.random.raw());
  mix(st.random_fixed ? 1 : 0);
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(st.random_value)));
  // Mode in the high half, parameter in the low: 1 and 255 give 0x1000000FF. The 32-bit cast keeps
  // a negative parameter from spilling into the mode.
  mix(static_cast<std::uint64_t>(st.blend_mode) << 32 | static_cast<std::uint32_t>(st.blend_param));
  mix(st.log.lines().size());
  for (const std::vector<char>& line : st.log.lines()) {
    // The length goes in first, so lines "ab", "c" and "a", "bc" differ.
    mix(line.size());
    for (char c : line) mix(static_cast<unsigned char>(c));
  }
  return h;
}

void set_input(const std::uint8_t keys[256], int pad1) {
  shared::State& s = state();
  std::memcpy(s.input_keys, keys, sizeof s.input_keys);
  s.input_pad = pad1;
  s.input_set = true;
}

void clear_input() { state().input_set = false; }

void set_drawing(bool on) { state().drawing = on; }

void set_sound_gate(SoundGate gate) {
  // A wrapped empty gate would count as set and throw when called, so it is cleared instead.
  if (!gate) {
    state().sound_gate = nullptr;
    return;
  }
  state().sound_gate = [gate = std::move(gate)](bool stop, int sound, int type) {
    return gate(SoundEvent{stop, sound, type});
  };
}

void set_pause_when_away(bool on) { state().pause_when_away = on; }

void set_notice(const std::string& text) { state().notice = text; }

void set_print_listener(std::function<void(const char*)> listener) { state().print_listener = std::move(listener); }

// The reference for a known handle points into sound_paths, which remember_sound() may reallocate.
const std::string& sound_path(int sound) {
  static const std::string kNone;
  const shared::State& s = state();
  const long long index = shared::sound_index(sound, s.sound_paths.size());
  return index >= 0 ? s.sound_paths[static_cast<size_t>(index)] : kNone;
}

}  // namespace kit::sim
