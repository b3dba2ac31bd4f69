// What carries a match's messages between its WebSocket and the relay's
// rules, both ways. The connection talks only to its conduit: what it reads
// goes up, what the rules send it goes down, and the conduit hands each on
// to the connection's Ends. In production the conduit is Straight; under
// --impair it is an ImpairedConduit (impaired_conduit.h), which holds
// messages back as a bad network would. Which one is chosen once, at
// start-up.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "relay/relay.h"

namespace relay {

class Conduit {
 public:
  // The connection's side: where messages come out, and the one budget of
  // bytes (kMostQueued) that what a conduit holds counts against along with
  // what waits to be written.
  class Ends {
   public:
    // A message on to the rules; nothing once the rules closed the connection.
    virtual void to_rules(const std::string& bytes) = 0;
    // A message on to the socket.
    virtual void to_socket(std::string bytes) = 0;
    // Counts `bytes` more held; past the budget the connection is cut (which
    // cuts the conduit too) and this is false.
    virtual bool hold(std::size_t bytes) = 0;
    virtual void release(std::size_t bytes) = 0;
    // Messages held on their way down went on; a closing connection may
    // have nothing left to send.
    virtual void moved_down() = 0;
    // Which side of a match the connection plays, -1 while it plays none.
    virtual int side() const = 0;

   protected:
    virtual ~Ends() = default;
  };

  // Makes the conduit of a connection that has just opened.
  using Maker = std::function<std::unique_ptr<Conduit>(const std::shared_ptr<Ends>& ends)>;

  virtual ~Conduit() = default;
  // A message the side sent.
  virtual void up(std::string bytes) = 0;
  // A message for the side.
  virtual void down(std::string bytes) = 0;
  // Messages are still held on their way down.
  virtual bool holding_down() const = 0;
  // The longest a message may be held: a closing connection waits that much
  // longer for what it still has to send.
  virtual Millis most_delay() const = 0;
  // The connection is cut: nothing more goes down, and what the side sent
  // that is still held reaches the rules now, as it would have over a real
  // network before the connection's end.
  virtual void cut() = 0;
};

// Production: every message on at once.
class Straight : public Conduit {
 public:
  explicit Straight(Ends& ends) : ends_(ends) {}
  static Maker maker() {
    return [](const std::shared_ptr<Ends>& ends) { return std::make_unique<Straight>(*ends); };
  }
  void up(std::string bytes) override { ends_.to_rules(bytes); }
  void down(std::string bytes) override { ends_.to_socket(std::move(bytes)); }
  bool holding_down() const override { return false; }
  Millis most_delay() const override { return Millis(0); }
  void cut() override {}

 private:
  Ends& ends_;
};

}  // namespace relay
