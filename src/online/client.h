// One side of an online match, as every front end plays it: the headless
// runner, the desktop game and the page. It speaks the protocol with the
// relay through a Transport, keeps the match's clock and runs the rollback
// session over the game; the program around it reads its player's input,
// shows the frame and says what the client says. It knows the game only as
// a MatchGame and the time only as the milliseconds it is given, so that it
// is tested with a stub game, a scripted relay and a clock of the test's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/protocol.h"
#include "online/session.h"

namespace online {

// The connection to the relay: whatever carries whole binary messages,
// never waiting (a kit's business: a socket, the browser's WebSocket).
class Transport {
 public:
  virtual ~Transport() = default;
  // Does what can be done now without waiting.
  virtual void poll() = 0;
  virtual void send(std::string message) = 0;
  virtual std::optional<std::string> receive() = 0;
  // The frames received since the last call that carried no message of
  // their own (control frames, fragments), where the transport sees them.
  virtual std::uint64_t take_bare_frames() = 0;
  virtual bool open() const = 0;    // connected and usable
  virtual bool closed() const = 0;  // for good
  virtual std::string error() const = 0;
  virtual void close() = 0;
};

struct ClientConfig {
  std::uint32_t game = 0;           // the game's identity (proto::game_identity)
  std::optional<proto::Code> room;  // the room to join; without, one is created
  Frame last_frame = -1;            // end the match after this frame; -1 never
  // The most frames the game keeps to go back to: a Start whose window is
  // wider asks for what this side cannot do, and is refused.
  int most_window = proto::kWindow;
};

// Why the match is over, for this side.
struct Ending {
  enum class Kind {
    kLeft,            // this side left (its player, or its last frame)
    kRelay,           // the relay ended it, for `reason`
    kCannotConnect,   // the relay was never reached
    kConnectionLost,  // the connection to the relay broke
    kSilent,          // the relay said nothing for 5 seconds
    kBadMessage,      // the relay sent what no relay sends
    kFailed,          // something went wrong inside this program during the match
  };
  Kind kind = Kind::kLeft;
  proto::Reason reason = proto::Reason::kOpponentLeft;
  Frame frame = 0;   // the last frame of the match
  std::string text;  // one line for the player

  // The match ran to an end that both sides chose.
  bool normal() const {
    return kind == Kind::kLeft || (kind == Kind::kRelay && reason == proto::Reason::kOpponentLeft);
  }
};

// How the match went, for the figures.
struct Figures {
  Frame played = 0;
  long long rollbacks = 0;         // ticks that played frames again
  long long replayed = 0;          // frames played again, in all
  int most_replayed = 0;           // in one tick
  long long slowed = 0;            // frames held back
  long long froze = 0;             // ticks the screen waited on the window
  std::vector<int> correction_us;  // each tick with a correction: its time
  std::vector<int> strike_delays;  // frames from the other side's strike to its sound on this screen
};

class Client {
 public:
  enum class Phase {
    kConnecting,  // to the relay
    kWaiting,     // the room is open; waiting for the other side
    kJoining,     // asked to join a room
    kPlaying,
    kFinishing,  // past the last frame, waiting for it to be final
    kOver,
  };

  Client(Transport& transport, MatchGame& game, const ClientConfig& config);

  // One display frame at `now_ms` on a steady clock; `local` gives this
  // side's input for each new frame. True when a frame was drawn.
  bool tick(std::int64_t now_ms, const Session::LocalInput& local);

  // The player leaves: the match ends after the last final frame.
  void leave();

  // The match cannot go on here (`why`, the error that stopped it): it ends
  // at once with a line that says so, and the relay hears nothing more.
  void fail(const std::string& why);

  // A strike decided the round in `frame`, and the game has just shown it
  // on this screen: the figures count how late that was.
  void struck(Frame frame);

  Phase phase() const { return phase_; }
  const std::optional<proto::Code>& room() const { return room_; }
  int side() const { return side_; }
  std::uint32_t seed() const { return seed_; }
  const std::optional<Ending>& ending() const { return ending_; }
  const Session* session() const { return session_.get(); }
  const proto::Status& status() const { return status_; }
  const Figures& figures() const { return figures_; }
  // Both sides' input as sent and received, for a report of a desync.
  const std::vector<std::uint16_t>& own_inputs() const { return own_; }
  const std::vector<std::uint16_t>& other_inputs() const { return other_; }

 private:
  // What is wrong with `message` from the relay at this point of the match
  // (a sentence that begins "the relay sent"), or nullptr when it may be
  // taken as it is.
  const char* refusal(const proto::RelayMessage& message) const;
  void handle(const proto::RelayMessage& message, std::int64_t now_ms);
  void send(const proto::ClientMessage& message);
  void finish(Ending ending);
  void play(std::int64_t now_ms, const Session::LocalInput& local, bool* drawn);

  Transport& transport_;
  MatchGame& game_;
  ClientConfig config_;
  Phase phase_ = Phase::kConnecting;
  bool hello_sent_ = false;
  std::optional<proto::Code> room_;
  int side_ = 0;
  std::uint32_t seed_ = 0;
  std::unique_ptr<Session> session_;
  std::int64_t frame_one_ms_ = 0;  // when frame 1 was due, on the steady clock
  int frame_ms_ = proto::kFrameMs;
  int one_way_ms_ = 0;  // the relay's estimate at the start
  std::int64_t last_heard_ms_ = -1;
  std::int64_t remote_since_ms_ = 0;   // when the other side's input last came
  std::int64_t count_from_ms_ = 0;     // the second in which messages are being counted
  std::uint64_t counted_ = 0;          // messages and bare frames received since then
  std::optional<std::uint32_t> pong_;  // the nonce of the latest Ping not yet answered
  Frame end_frame_ = -1;               // the match's last frame, once known
  proto::Status status_;
  std::optional<Ending> ending_;
  std::optional<Ending> pending_end_;  // the relay's, once the last frame is final
  Figures figures_;
  std::vector<Frame> pending_strikes_;
  std::vector<std::uint16_t> own_;
  std::vector<std::uint16_t> other_;
};

}  // namespace online
