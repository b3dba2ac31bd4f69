/*
 * Passes messages straight on until the connection plays a side, then queues each with the time
 * its direction's delay line gives it. One timer for each direction waits for the head of its
 * queue; when it fires, what is due goes on and the timer is armed again. Cutting stops both
 * timers and hands on only what was going up.
 */
#include "relay/impaired_conduit.h"

#include <algorithm>

namespace relay {

ImpairedConduit::ImpairedConduit(boost::asio::io_context& io, const Impairment& impairment,
                                 const std::shared_ptr<Ends>& ends)
    : impairment_(impairment), ends_(*ends), owner_(ends), up_(io), down_(io) {}

Conduit::Maker ImpairedConduit::maker(boost::asio::io_context& io, const Impairment& impairment) {
  return [&io, impairment](const std::shared_ptr<Ends>& ends) {
    return std::make_unique<ImpairedConduit>(io, impairment, ends);
  };
}

void ImpairedConduit::up(std::string bytes) {
  if (up_.line) {
    hold(up_, std::move(bytes));
    arm(up_, &ImpairedConduit::release_up);
    return;
  }
  ends_.to_rules(bytes);
  // Asked after to_rules(), since that call may be what gives the connection a side. Anything sent
  // down during it still goes straight on, as there are no lines yet.
  start_if_a_side();
}

void ImpairedConduit::down(std::string bytes) {
  if (down_.line) {
    hold(down_, std::move(bytes));
    arm(down_, &ImpairedConduit::release_down);
    return;
  }
  ends_.to_socket(std::move(bytes));
}

// Each side's two lines have seeds of their own, so that the same --impair
// gives each direction the same delays in every run.
void ImpairedConduit::start_if_a_side() {
  const int side = ends_.side();
  if (side < 0) return;
  const Link& up = impairment_.links[side][Impairment::kUp];
  const Link& down = impairment_.links[side][Impairment::kDown];
  // Seed 7 gives side 1 the seeds 30 (up) and 31 (down), and seed 8 starts at 32, so no two lines
  // share one. Widening first keeps a large seed from wrapping.
  const std::uint64_t seed = static_cast<std::uint64_t>(impairment_.seed) * 4 + static_cast<std::uint64_t>(side) * 2;
  up_.line.emplace(up, seed);
  down_.line.emplace(down, seed + 1);
  most_delay_ =
      Millis(std::max(up.delay_ms + up.jitter_ms + up.stall_ms, down.delay_ms + down.jitter_ms + down.stall_ms));
}

void ImpairedConduit::hold(Direction& direction, std::string bytes) {
  if (!ends_.hold(bytes.size())) return;
  const Time due = direction.line->due(Clock::now());
  direction.held.emplace_back(due, std::move(bytes));
}

void ImpairedConduit::arm(Direction& direction, void (ImpairedConduit::*release)()) {
  // One wait at a time is enough: due times never go backwards, so a message added later cannot be
  // due before the head.
  if (direction.armed || direction.held.empty() || cut_) return;
  direction.armed = true;
  direction.timer.expires_at(direction.held.front().first);
  direction.timer.async_wait([owner = owner_.lock(), this, &direction, release](const boost::system::error_code& ec) {
    direction.armed = false;
    // A wait that had already run out when cut() cancelled it still comes without an error, so
    // `cut_` is checked as well.
    if (!ec && !cut_) (this->*release)();
  });
}

void ImpairedConduit::release_up() {
  const Time now = Clock::now();
  while (!up_.held.empty() && up_.held.front().first <= now && !cut_) {
    std::string bytes = std::move(up_.held.front().second);
    // Removed before it is handed on: to_rules() may lead to cut(), which empties this same queue
    // and would send the message twice.
    up_.held.pop_front();
    ends_.release(bytes.size());
    ends_.to_rules(bytes);
  }
  arm(up_, &ImpairedConduit::release_up);
}

void ImpairedConduit::release_down() {
  const Time now = Clock::now();
  while (!down_.held.empty() && down_.held.front().first <= now) {
    std::string bytes = std::move(down_.held.front().second);
    down_.held.pop_front();
    ends_.release(bytes.size());
    ends_.to_socket(std::move(bytes));
    if (cut_) return;
  }
  arm(down_, &ImpairedConduit::release_down);
  // Told only after the queue has shrunk, so that holding_down() answers for what is left.
  ends_.moved_down();
}

// What the side sent before it went reaches the rules before its going, as
// it would over a real network: its last messages (a Leave, say) go now
// rather than never.
void ImpairedConduit::cut() {
  cut_ = true;
  up_.timer.cancel();
  down_.timer.cancel();
  while (!up_.held.empty()) {
    std::string bytes = std::move(up_.held.front().second);
    up_.held.pop_front();
    ends_.release(bytes.size());
    ends_.to_rules(bytes);
  }
}

}  // namespace relay
