// Rollback: one side of an online match plays every frame at once with its
// own input and a prediction of the other side's, and when the other side's
// real input for a past frame turns out different from the prediction, it
// goes back to that frame and plays the frames since again. No screen waits
// for the network while the other side keeps within the window.
//
// The session knows nothing of the game but what Game lets it do, and does
// no I/O: the program feeds it the clock, this side's input and the other
// side's messages, and sends what it queues.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "online/protocol.h"

namespace online {

using Frame = std::int64_t;

// What the session asks of the game. Frames count from 1; the state "after
// frame 0" is the game before its first frame.
class Game {
 public:
  virtual ~Game() = default;
  // Keeps the state after `frame`, and brings it back.
  virtual void save(Frame frame) = 0;
  virtual void load(Frame frame) = 0;
  // Plays `frame` with both sides' input. `again` when the frame was played
  // before with other input (its sounds were heard then); `shown` for the
  // one frame a tick leaves on the screen, the only one to draw.
  virtual void advance(Frame frame, std::uint16_t left, std::uint16_t right, bool again, bool shown) = 0;
  // Frames first..last were played again; what they did before and no
  // longer do (a sound) can be undone now.
  virtual void corrected(Frame first, Frame last) = 0;
  // `frame` is final: both sides' input is known and it was played with it.
  virtual void confirmed(Frame frame, std::uint16_t left, std::uint16_t right) = 0;
  // The digest of the state kept after `frame`.
  virtual std::uint64_t digest(Frame frame) = 0;
  // Whether the game may run a frame slow or fast now: not while the
  // duellists wait for the signal or a round is being decided.
  virtual bool may_slow() = 0;
};

// What the client of a match asks of the game beyond a session's needs:
// to be set as start-up left it, with the match's seed, when the match
// starts.
class MatchGame : public Game {
 public:
  virtual void begin(std::uint32_t seed) = 0;
};

struct SessionConfig {
  int side = 0;           // 0 the left duellist, 1 the right
  int window = 30;        // frames the game may run past the other side's last known input
  int slow_window = 20;   // past this many, and past the expected lag, it slows where it may
  int digest_every = 30;  // a digest of every such confirmed frame goes to the relay
  int most_per_tick = 4;  // frames one tick may play to keep up with the clock
};

// What one tick did.
struct Tick {
  int played = 0;       // new frames
  int replayed = 0;     // frames played again after a correction
  bool froze = false;   // the clock wanted a frame the window did not allow
  bool slowed = false;  // a frame held back to let the other side catch up
};

class Session {
 public:
  // Keeps the state before the first frame.
  Session(const SessionConfig& config, Game& game);

  // This side's input for a frame it is about to play.
  using LocalInput = std::function<std::uint16_t(Frame frame)>;

  // One display frame. `due` is the frame the match's clock says should
  // have been played by now; `local` gives this side's input for each new
  // frame, in order.
  Tick tick(Frame due, const LocalInput& local);

  // The match ends after `frame`: no frame past it is played.
  void end_at(Frame frame);

  // How many frames late the other side's input comes when both sides keep
  // the match's clock: the round trips make it, the client measures them.
  // A side slows only when the other's input comes later than that.
  void set_expected_lag(int frames) { expected_lag_ = frames; }

  // The other side's input for `count` frames from `first`, which must be
  // the frame after the last one known. False otherwise (nothing is taken).
  bool add_remote(Frame first, const std::uint16_t* bits, int count);

  // The messages for the relay that the last ticks made: this side's input
  // and the digests of confirmed frames, in order.
  std::vector<proto::ClientMessage> take_outgoing();

  Frame frame() const { return frame_; }          // the last frame played
  Frame confirmed() const { return confirmed_; }  // the last final frame
  Frame remote_known() const { return remote_known_; }
  int behind() const { return behind_; }
  const SessionConfig& config() const { return config_; }

 private:
  struct Entry {
    std::uint16_t local = 0;
    std::uint16_t remote = 0;  // known, or what was predicted when played
    bool remote_known = false;
  };
  Entry& at(Frame f);
  std::uint16_t predicted_remote() const;
  std::uint16_t left_of(const Entry& e) const { return config_.side == 0 ? e.local : e.remote; }
  std::uint16_t right_of(const Entry& e) const { return config_.side == 0 ? e.remote : e.local; }
  void confirm();

  SessionConfig config_;
  Game& game_;
  std::deque<Entry> entries_;  // frames base_ + 1 onwards
  Frame base_ = 0;
  Frame frame_ = 0;
  Frame confirmed_ = 0;
  Frame remote_known_ = 0;
  std::uint16_t last_remote_ = 0;
  Frame first_wrong_ = 0;  // the first frame played with a wrong prediction, 0 for none
  Frame last_ = -1;        // the match's last frame, -1 while unknown
  int behind_ = 0;         // frames held back and not yet made up
  int expected_lag_ = 0;
  int slowed_in_row_ = 0;
  std::vector<proto::ClientMessage> outgoing_;
};

}  // namespace online
