/*
 * Runs the game frame by frame for a rollback session, with saved states to go back to and a
 * record of what each frame did. While advance_raw() steps the game, the hooks set by the
 * constructor turn sounds, prints and scene starts into events of the current frame's record. A
 * frame played again has its new events matched against its old ones, so the listener is told only
 * of new ones. Then corrected() stops sounds that vanished, and confirmed_raw() reports a final
 * frame and drops its record. World and hooks are global, so a second instance would take them
 * over.
 */
#include "online/game_sim.h"

#include <algorithm>
#include <stdexcept>

#include "duel/sinpan.h"
#include "engine/loop.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "input/buttons.h"
#include "kit/kit.h"
#include "script/events.h"
#include "script/trace.h"

namespace online {
namespace {

// The scene hook is a plain function with no object, so it finds the instance here.
GameSim* g_sim = nullptr;

// The referee's phases in which a frame must come when it is due: the last
// half second before the signal, and from the signal until the round is
// decided.
constexpr std::int32_t kPhaseWaiting = 1;
constexpr std::int32_t kPhaseSignalled = 2;
constexpr std::int32_t kCloseToSignal = 30;

// One trace line made with the runner's own formatting.
std::string trace_line(const std::function<void(script::Trace&)>& write) {
  // Each traced line replaces the one before, so `write` should produce a single line.
  std::string line;
  script::Trace trace;
  trace.open([&line](const std::string& l) { line = l; });
  write(trace);
  return line;
}

}  // namespace

GameSim::GameSim(const ButtonMap& buttons, int window, Listener& listener)
    : buttons_(buttons), listener_(listener), saved_(static_cast<std::size_t>(window) + 2) {
  g_sim = this;
  kz::g_on_scene_start = on_scene_start;
  kit::sim::set_sound_gate([this](const kit::sim::SoundEvent& e) { return on_sound(e); });
  kit::sim::set_print_listener([this](const char* text) {
    if (current_ == 0 || text == nullptr) return;
    Event e;
    e.kind = Event::kPrint;
    e.name = text;
    e.line = trace_line([&](script::Trace& t) { script::trace_print(t, current_, text); });
    add_event(std::move(e));
  });
}

GameSim::GameSim(const ButtonMap& buttons, int window, Listener& listener, Start start)
    : GameSim(buttons, window, listener) {
  start_ = std::move(start);
}

void GameSim::begin(std::uint32_t seed) {
  if (!start_) throw std::logic_error("a match begins only from a start kept at construction");
  begin_match(*start_, seed);
}

GameSim::~GameSim() {
  // The sound and print hooks capture `this`, so they must be gone before the object is.
  kit::sim::set_sound_gate(nullptr);
  kit::sim::set_print_listener(nullptr);
  kit::sim::clear_input();
  kit::sim::set_drawing(true);
  kz::g_on_scene_start = nullptr;
  g_sim = nullptr;
}

GameSim::Record& GameSim::record(Frame frame) {
  if (records_.empty()) {
    records_.emplace_back();
    records_.back().frame = frame;
  }
  // Final frames are never played again.
  if (frame < records_.front().frame) throw std::logic_error("frame " + std::to_string(frame) + " is final");
  // Gaps are filled so that frame numbers stay consecutive, which the index below relies on: with
  // 5 at the front, frame 8 is at index 3.
  while (records_.back().frame < frame) {
    const Frame next = records_.back().frame + 1;
    records_.emplace_back();
    records_.back().frame = next;
  }
  return records_[static_cast<std::size_t>(frame - records_.front().frame)];
}

void GameSim::save(Frame frame) {
  // The states form a ring of window + 2 slots: with a window of 8, frame 13 goes to slot 3 and
  // replaces frame 3.
  Saved& s = saved_[static_cast<std::size_t>(frame) % saved_.size()];
  s.frame = frame;
  s.world = kz::g_world;
  s.kit = kit::sim::save();
}

void GameSim::load(Frame frame) {
  const Saved& s = saved_[static_cast<std::size_t>(frame) % saved_.size()];
  // The session never goes back further than the window it was given.
  if (s.frame != frame) throw std::logic_error("no saved state for frame " + std::to_string(frame));
  // The records stay as they are, so that frames played again can be compared with what they did
  // before.
  kz::g_world = s.world;
  kit::sim::load(s.kit);
}

ButtonMap GameSim::game_buttons() {
  ButtonMap map{};
  std::copy(kz::g_pad_slot, kz::g_pad_slot + kz::kButtons, map.pad_slot);
  std::copy(kz::g_key_slot, kz::g_key_slot + kz::kButtons, map.key_slot);
  return map;
}

ButtonMap GameSim::own_buttons_then_defaults() {
  const ButtonMap own = game_buttons();
  kz::default_config();
  return own;
}

GameSim::Start GameSim::capture_start() {
  Start s;
  s.world = kz::g_world;
  s.kit = kit::sim::save();
  return s;
}

void GameSim::begin_match(const Start& start, std::uint32_t seed) {
  kz::g_world = start.world;
  // A copy is seeded, so the same start can begin further matches; equal seeds give both sides the
  // same random sequence.
  kit::sim::State k = start.kit;
  k.random.seed(seed);
  k.random_fixed = false;
  kit::sim::load(k);
}

std::uint64_t GameSim::digest_now() {
  // Without the multiplication, world and kit digests that happened to be equal would cancel to
  // zero in the XOR.
  return kz::world_digest(kz::g_world) ^ (kit::sim::digest(kit::sim::save()) * 0x9E3779B97F4A7C15ULL);
}

std::uint64_t GameSim::digest(Frame frame) {
  const Saved& s = saved_[static_cast<std::size_t>(frame) % saved_.size()];
  if (s.frame != frame) throw std::logic_error("no saved state for frame " + std::to_string(frame));
  return kz::world_digest(s.world) ^ (kit::sim::digest(s.kit) * 0x9E3779B97F4A7C15ULL);
}

void GameSim::advance(Frame frame, std::uint16_t left, std::uint16_t right, bool again, bool shown) {
  const Merged m = merge(left, right, buttons_);
  RawInput input;
  input.keys = m.keys;
  input.pad1 = m.pad1;
  advance_raw(frame, input, again, shown);
}

void GameSim::advance_raw(Frame frame, const RawInput& input, bool again, bool shown) {
  Record& r = record(frame);
  r.input = input;
  if (again) {
    // The earlier run's events move aside, all unmatched, for add_event() to pair with the new
    // ones and corrected() to clear.
    r.before = std::move(r.events);
    for (Event& e : r.before) e.matched = false;
  }
  r.events.clear();
  // Counted before the step, so this is the number of objects the frame began with.
  r.objects = kz::g_objects.size();
  current_ = frame;
  again_ = again;
  kit::sim::set_input(input.keys.data(), input.pad1);
  kit::sim::set_drawing(shown);
  if (shown) kit::clear_screen();
  if (!kz::step_game()) running_ = false;
  kit::sim::set_drawing(true);
  kit::sim::clear_input();
  // Zero means no frame is being played, and the hooks then record nothing; real frames must
  // therefore be numbered from 1.
  current_ = 0;
  again_ = false;
}

void GameSim::corrected(Frame first, Frame last) {
  for (Frame f = first; f <= last; ++f) {
    Record& r = record(f);
    // A sound the corrected past no longer plays is stopped: it was heard
    // for a moment, but it does not go on.
    for (const Event& e : r.before) {
      // This runs outside a frame, so the sound gate lets the stop through without recording it.
      if (e.kind == Event::kSound && e.played && !e.matched) kit::stop_sound(e.sound);
    }
    r.before.clear();
  }
}

void GameSim::confirmed(Frame frame, std::uint16_t, std::uint16_t) { confirmed_raw(frame); }

// Frames are to be confirmed in order, since the front record is the one reported and removed;
// with no records, an empty one is made first.
void GameSim::confirmed_raw(Frame frame) {
  if (records_.empty() || records_.front().frame != frame) record(frame);
  Record& r = records_.front();
  std::vector<std::string> lines;
  lines.reserve(r.events.size());
  for (const Event& e : r.events) lines.push_back(e.line);
  listener_.final_frame(frame, r.input, lines, r.objects);
  records_.pop_front();
}

bool GameSim::may_slow() {
  for (const kz::C_obj* obj : kz::g_objects) {
    const auto* referee = dynamic_cast<const kz::C_sinpan*>(obj);
    if (referee == nullptr || !referee->active()) continue;
    if (referee->phase == kPhaseSignalled) return false;
    // With wait_frames at 100, a frame_count of 69 leaves 31 and may still slow; 70 leaves 30 and
    // may not.
    if (referee->phase == kPhaseWaiting && referee->wait_frames - referee->frame_count <= kCloseToSignal) {
      return false;
    }
  }
  return true;
}

bool GameSim::add_event(Event event) {
  Record& r = record(current_);
  bool seen = false;
  if (again_) {
    // The same thing in the same frame as before: the player saw or heard
    // it already.
    for (Event& b : r.before) {
      // Each old event pairs once: if the frame made a sound once before and now makes it twice,
      // the second counts as new.
      if (!b.matched && b.kind == event.kind && b.line == event.line) {
        b.matched = true;
        seen = true;
        event.played = b.played;
        break;
      }
    }
  }
  if (!seen) {
    event.played = true;
    listener_.happened(current_, event);
  }
  // Kept even when seen before, so that the confirmed lines are complete and a further replay has
  // them to compare.
  r.events.push_back(std::move(event));
  return seen;
}

bool GameSim::on_sound(const kit::sim::SoundEvent& s) {
  // Sounds outside a frame (the stops of a correction) pass.
  if (current_ == 0) return true;
  Event e;
  e.kind = s.stop ? Event::kStop : Event::kSound;
  e.sound = s.sound;
  e.type = s.type;
  e.name = kit::sim::sound_path(s.sound);
  const Frame f = current_;
  e.line = trace_line([&](script::Trace& t) {
    script::trace_sound(t, nullptr, f, s.stop ? "stop" : "sound", e.name, s.type == kit::kPlayLoop);
  });
  const bool seen = add_event(std::move(e));
  // A sound heard before is not started again; a stop always goes through,
  // so that nothing keeps playing that the game stopped.
  return s.stop || !seen;
}

void GameSim::on_scene_start() {
  GameSim* sim = g_sim;
  if (sim == nullptr || sim->current_ == 0) return;
  Event e;
  e.kind = Event::kScene;
  e.name = kz::current_scene().name;
  const Frame f = sim->current_;
  e.line = trace_line([&](script::Trace& t) { script::trace_scene(t, nullptr, f); });
  sim->add_event(std::move(e));
}

}  // namespace online
