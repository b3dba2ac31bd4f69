#include "online/session.h"

#include <algorithm>

namespace online {
namespace {
// How far past the expected lag the other side's input may come before
// this side slows, and how close it must be again before it makes up.
constexpr Frame kSlowMargin = 6;
constexpr Frame kMakeUpMargin = 3;
}  // namespace

Session::Session(const SessionConfig& config, Game& game) : config_(config), game_(game) { game_.save(0); }

Session::Entry& Session::at(Frame f) {
  while (base_ + static_cast<Frame>(entries_.size()) < f) entries_.emplace_back();
  return entries_[static_cast<std::size_t>(f - base_ - 1)];
}

std::uint16_t Session::predicted_remote() const { return last_remote_; }

void Session::end_at(Frame frame) { last_ = frame; }

bool Session::add_remote(Frame first, const std::uint16_t* bits, int count) {
  if (first != remote_known_ + 1 || count < 1) return false;
  for (int i = 0; i < count; ++i) {
    const Frame f = first + i;
    Entry& e = at(f);
    // A frame already played with another prediction must be played again.
    if (f <= frame_ && e.remote != bits[i] && (first_wrong_ == 0 || f < first_wrong_)) first_wrong_ = f;
    e.remote = bits[i];
    e.remote_known = true;
  }
  remote_known_ = first + count - 1;
  last_remote_ = bits[count - 1];
  return true;
}

Tick Session::tick(Frame due, const LocalInput& local) {
  Tick t;
  Frame wanted = due - behind_ - frame_;
  if (last_ >= 0) wanted = std::min<Frame>(wanted, last_ - frame_);
  const Frame span = frame_ - remote_known_;
  if (wanted > 0) {
    const bool may_slow = game_.may_slow();
    // Frames past what the network explains: the other side has fallen
    // behind the match's clock.
    const Frame slow_from = std::max<Frame>(config_.slow_window, expected_lag_ + kSlowMargin);
    if (span >= slow_from && may_slow && slowed_in_row_ < 2) {
      // Hold this side back a frame or two at a time, so that the other can
      // catch up before the window closes.
      ++behind_;
      --wanted;
      ++slowed_in_row_;
      t.slowed = true;
    } else {
      slowed_in_row_ = 0;
      // The other side is back: make up a frame held back before, so that
      // this side keeps the match's clock too.
      if (behind_ > 0 && span <= expected_lag_ + kMakeUpMargin && may_slow) {
        --behind_;
        ++wanted;
      }
    }
  }
  Frame n = std::max<Frame>(0, std::min<Frame>(wanted, config_.most_per_tick));
  // Past the window a prediction could no longer be taken back: wait.
  const Frame room = config_.window - span;
  if (n > room) {
    n = std::max<Frame>(room, 0);
    t.froze = true;
  }

  // The corrections first: the frames since the first wrong prediction are
  // played again with what is now known.
  if (first_wrong_ != 0 && first_wrong_ <= frame_) {
    game_.load(first_wrong_ - 1);
    for (Frame f = first_wrong_; f <= frame_; ++f) {
      Entry& e = at(f);
      if (!e.remote_known) e.remote = predicted_remote();
      game_.advance(f, left_of(e), right_of(e), true, n == 0 && f == frame_);
      game_.save(f);
      ++t.replayed;
    }
    game_.corrected(first_wrong_, frame_);
  }
  first_wrong_ = 0;
  // What is now known is final, before new frames push the oldest saved
  // states out of the window.
  confirm();

  if (n > 0) {
    proto::Input sent;
    sent.first = static_cast<std::uint32_t>(frame_ + 1);
    for (Frame i = 1; i <= n; ++i) {
      const Frame f = frame_ + 1;
      Entry& e = at(f);
      e.local = local(f);
      if (!e.remote_known) e.remote = predicted_remote();
      game_.advance(f, left_of(e), right_of(e), false, i == n);
      game_.save(f);
      frame_ = f;
      sent.bits[static_cast<std::size_t>(sent.count++)] = e.local;
      ++t.played;
    }
    outgoing_.emplace_back(sent);
  }
  confirm();
  return t;
}

void Session::confirm() {
  const Frame upto = std::min(frame_, remote_known_);
  for (Frame f = confirmed_ + 1; f <= upto; ++f) {
    const Entry& e = at(f);
    game_.confirmed(f, left_of(e), right_of(e));
    if (config_.digest_every > 0 && f % config_.digest_every == 0) {
      outgoing_.emplace_back(proto::Digest{static_cast<std::uint32_t>(f), game_.digest(f)});
    }
    confirmed_ = f;
  }
  // What lies before the confirmed frame is never played again.
  while (base_ < confirmed_ && !entries_.empty()) {
    entries_.pop_front();
    ++base_;
  }
}

std::vector<proto::ClientMessage> Session::take_outgoing() {
  std::vector<proto::ClientMessage> out;
  out.swap(outgoing_);
  return out;
}

}  // namespace online
