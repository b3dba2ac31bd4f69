// The game under a rollback session: it keeps the game's saved states, feeds
// the game both sides' merged input, draws only the frame that is shown, and
// keeps what each frame did (scene starts, sounds, on-screen prints, as
// trace lines) until the frame is final, so that what a corrected past no
// longer holds can be taken back and what it still holds is heard once.
//
// The game itself is the unchanged game library on whatever kit the program
// links: this plays its frames from outside through kit/sim.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/world.h"
#include "kit/sim.h"
#include "online/input.h"
#include "online/session.h"

namespace online {

class GameSim : public MatchGame {
 public:
  // What happened in a frame that a program may want to know.
  struct Event {
    enum Kind { kScene, kSound, kStop, kPrint } kind = kScene;
    std::string name;  // the scene's name, the sound's path or the printed text
    std::string line;  // the trace line
    int sound = 0;
    int type = 0;
    bool played = false;   // the kit was let play it
    bool matched = false;  // found again when the frame was played again
  };
  struct Listener {
    virtual ~Listener() = default;
    // An event the player sees for the first time: in a new frame, or one
    // that a correction brought into a past frame.
    virtual void happened(Frame frame, const Event& event) { (void)frame, (void)event; }
    // A frame became final: its input, its trace lines in order, and how
    // many objects the list held when it began.
    virtual void final_frame(Frame frame, const RawInput& input, const std::vector<std::string>& lines,
                             std::size_t objects) {
      (void)frame, (void)input, (void)lines, (void)objects;
    }
  };

  // The game as start-up left it, before its first frame: a match starts
  // from it, with the match's seed in the random source. A program that
  // plays several matches (the relay) keeps it and starts each from it.
  struct Start {
    kz::World world;
    kit::sim::State kit;
  };
  static Start capture_start();
  static void begin_match(const Start& start, std::uint32_t seed);

  // `buttons`: the button map the game was started with. `window`: the
  // most frames a correction goes back. The game must be started.
  GameSim(const ButtonMap& buttons, int window, Listener& listener);
  // The same for a client's match, which begin() starts from `start`.
  GameSim(const ButtonMap& buttons, int window, Listener& listener, Start start);
  ~GameSim() override;
  GameSim(const GameSim&) = delete;
  GameSim& operator=(const GameSim&) = delete;

  // Game, for a session of two sides.
  void save(Frame frame) override;
  void load(Frame frame) override;
  void advance(Frame frame, std::uint16_t left, std::uint16_t right, bool again, bool shown) override;
  void corrected(Frame first, Frame last) override;
  void confirmed(Frame frame, std::uint16_t left, std::uint16_t right) override;
  std::uint64_t digest(Frame frame) override;
  bool may_slow() override;
  // MatchGame: begin_match from the start given at construction.
  void begin(std::uint32_t seed) override;

  // The same with the input as the game reads it, for a program that plays
  // its own input (the sync check of the replay runner).
  void advance_raw(Frame frame, const RawInput& input, bool again, bool shown);
  void confirmed_raw(Frame frame);

  // The button map the game plays with now (its button file's).
  static ButtonMap game_buttons();
  // Online both games must read the merged input alike: the player's own
  // map, from their button file, reads their presses, and the game itself
  // plays with the default map on both machines. Returns the player's map
  // and gives the game the defaults; before the start is captured.
  static ButtonMap own_buttons_then_defaults();

  // False once the game asked to end (its run state left the known ones).
  bool running() const { return running_; }
  // The digest of the game as it is now.
  static std::uint64_t digest_now();

 private:
  struct Record {
    Frame frame = 0;
    RawInput input;
    std::size_t objects = 0;
    std::vector<Event> events;
    std::vector<Event> before;  // what the frame did when it was last played
  };
  struct Saved {
    Frame frame = -1;
    kz::World world;
    kit::sim::State kit;
  };
  Record& record(Frame frame);
  // Keeps the event for the frame being played; true when the frame did
  // the same when it was played before.
  bool add_event(Event event);
  bool on_sound(const kit::sim::SoundEvent& event);
  static void on_scene_start();

  ButtonMap buttons_;
  Listener& listener_;
  std::optional<Start> start_;
  std::vector<Saved> saved_;
  std::deque<Record> records_;  // frames not yet final
  Frame current_ = 0;           // the frame being played, 0 between frames
  bool again_ = false;
  bool running_ = true;
};

}  // namespace online
