// The conduit of --impair: each direction of a side's connection holds its
// messages back by that direction's delay line (impair.h), in order, as a
// bad network would. Until the connection is a side of a match its messages
// go straight on; the impairment of a side starts with the message that
// made it one.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "relay/conduit.h"
#include "relay/impair.h"

namespace relay {

class ImpairedConduit : public Conduit {
 public:
  ImpairedConduit(boost::asio::io_context& io, const Impairment& impairment, const std::shared_ptr<Ends>& ends);
  // Conduits under `impairment` for the connections of `io`.
  static Maker maker(boost::asio::io_context& io, const Impairment& impairment);

  void up(std::string bytes) override;
  void down(std::string bytes) override;
  bool holding_down() const override { return !down_.held.empty(); }
  Millis most_delay() const override { return most_delay_; }
  void cut() override;

 private:
  // One direction: its delay line once the connection is a side, the
  // messages it holds with the moment each comes out, and the timer that
  // waits for the first of them.
  struct Direction {
    explicit Direction(boost::asio::io_context& io) : timer(io) {}
    std::optional<DelayLine> line;
    std::deque<std::pair<Time, std::string>> held;
    boost::asio::steady_timer timer;
    bool armed = false;
  };

  void start_if_a_side();
  void hold(Direction& direction, std::string bytes);
  void arm(Direction& direction, void (ImpairedConduit::*release)());
  void release_up();
  void release_down();

  Impairment impairment_;
  Ends& ends_;
  // The connection, kept alive by a timer that waits for it, as by any of
  // its own handlers.
  std::weak_ptr<Ends> owner_;
  Direction up_;
  Direction down_;
  Millis most_delay_{0};
  bool cut_ = false;
};

}  // namespace relay
