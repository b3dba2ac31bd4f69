#include "online/client.h"

#include <algorithm>
#include <chrono>

#include "kit/terminal.h"

namespace online {
namespace {

// Messages read in one tick: a flood waits its turn in the connection
// rather than holding the frame (and the player's Escape) back.
constexpr int kMostPerTick = 256;
// Messages a second that no relay comes near: its input, its status and
// its pings make a few dozen, a few hundred after a stalled frame. The
// WebSocket frames that carry no message (control frames, fragments) count
// with them: they cost as much to read, and a relay that sent nothing else,
// without end, would otherwise never be stopped.
constexpr std::uint64_t kMostPerSecond = 1000;
// The pace of frames this side can keep: it draws one a display frame and
// plays at most a few to catch up.
constexpr int kLeastFrameMs = proto::kFrameMs / 2;
constexpr int kMostFrameMs = proto::kFrameMs * 4;

// The relay's words go to terminals, logs, the window and the page: they
// are shown as text, whatever bytes came.
std::string reason_text(proto::Reason reason, const std::string& text) {
  std::string line = proto::describe(reason);
  if (!text.empty()) line += " (" + kit::terminal::excerpt(text, proto::kMaxText) + ")";
  return line;
}

}  // namespace

Client::Client(Transport& transport, MatchGame& game, const ClientConfig& config)
    : transport_(transport), game_(game), config_(config), room_(config.room) {}

void Client::send(const proto::ClientMessage& message) { transport_.send(proto::encode(message)); }

void Client::finish(Ending ending) {
  if (phase_ == Phase::kOver) return;
  if (ending.frame == 0 && session_) ending.frame = session_->confirmed();
  ending_ = std::move(ending);
  phase_ = Phase::kOver;
  transport_.close();
}

void Client::leave() {
  if (phase_ == Phase::kOver) return;
  if (session_) {
    const Frame last = session_->confirmed();
    send(proto::Leave{static_cast<std::uint32_t>(last)});
    transport_.poll();
    finish(Ending{Ending::Kind::kLeft, proto::Reason::kOpponentLeft, last, "you left the match"});
  } else {
    finish(Ending{Ending::Kind::kLeft, proto::Reason::kOpponentLeft, 0, "you left before the match began"});
  }
}

void Client::fail(const std::string& why) {
  finish(Ending{Ending::Kind::kFailed, {}, 0, "the online match stopped: " + kit::terminal::excerpt(why)});
}

void Client::struck(Frame frame) { pending_strikes_.push_back(frame); }

const char* Client::refusal(const proto::RelayMessage& message) const {
  if (std::holds_alternative<proto::Room>(message)) {
    // A room is the answer to Create, once.
    if (config_.room || phase_ != Phase::kConnecting) return "the relay sent a room this side did not ask for";
  } else if (const auto* start = std::get_if<proto::Start>(&message)) {
    if (session_) return "the relay started the match twice";
    // A side that created the room starts once it has been given it; a
    // side that joined, once it asked.
    if (phase_ != Phase::kWaiting && phase_ != Phase::kJoining) return "the relay started the match before its room";
    if (start->window > config_.most_window) return "the relay sent a window wider than this game keeps";
    if (start->frame_ms < kLeastFrameMs || start->frame_ms > kMostFrameMs) {
      return "the relay sent a frame length this game cannot keep";
    }
    if (start->one_way_ms > proto::kSilenceMs) return "the relay sent a delay longer than it waits for anyone";
  } else if (const auto* peer = std::get_if<proto::Peer>(&message)) {
    if (!session_ || peer->first != session_->remote_known() + 1) {
      return "the relay sent the other side's input out of order";
    }
    // The other side cannot run further past this side's last frame than
    // the window lets it.
    const Frame last = static_cast<Frame>(peer->first) + peer->count - 1;
    if (last > session_->frame() + session_->config().window) {
      return "the relay sent the other side's input for frames this side has not reached";
    }
  } else if (const auto* end = std::get_if<proto::End>(&message)) {
    if (session_ && end->reason == proto::Reason::kOpponentLeft &&
        static_cast<Frame>(end->frame) > session_->frame() + session_->config().window) {
      return "the relay ended the match after a frame this side has not reached";
    }
  }
  return nullptr;
}

void Client::handle(const proto::RelayMessage& message, std::int64_t now_ms) {
  if (const char* wrong = refusal(message)) return finish(Ending{Ending::Kind::kBadMessage, {}, 0, wrong});
  if (const auto* room = std::get_if<proto::Room>(&message)) {
    room_ = room->code;
    phase_ = Phase::kWaiting;
  } else if (const auto* start = std::get_if<proto::Start>(&message)) {
    side_ = start->side;
    seed_ = start->seed;
    frame_ms_ = start->frame_ms;
    // Frame 1 was due one-way delay ago: both sides keep the relay's clock.
    frame_one_ms_ = now_ms - start->one_way_ms;
    one_way_ms_ = start->one_way_ms;
    game_.begin(seed_);
    SessionConfig sc;
    sc.side = side_;
    sc.window = start->window;
    sc.slow_window = start->slow_window;
    sc.digest_every = start->digest_every;
    session_ = std::make_unique<Session>(sc, game_);
    remote_since_ms_ = now_ms;
    if (config_.last_frame >= 0) session_->end_at(config_.last_frame);
    phase_ = Phase::kPlaying;
  } else if (const auto* ping = std::get_if<proto::Ping>(&message)) {
    // Answered once the tick has read its messages, the latest only: a
    // flood of pings makes one answer a tick, never a queue of them.
    pong_ = ping->nonce;
  } else if (const auto* peer = std::get_if<proto::Peer>(&message)) {
    if (!session_->add_remote(peer->first, peer->bits.data(), peer->count)) {
      return finish(Ending{Ending::Kind::kBadMessage, {}, 0, "the relay sent the other side's input out of order"});
    }
    other_.insert(other_.end(), peer->bits.begin(), peer->bits.begin() + peer->count);
    remote_since_ms_ = now_ms;
  } else if (const auto* status = std::get_if<proto::Status>(&message)) {
    status_ = *status;
  } else if (const auto* end = std::get_if<proto::End>(&message)) {
    Ending e{Ending::Kind::kRelay, end->reason, end->frame, reason_text(end->reason, end->text)};
    // After the other side left, the frames up to its last one are still
    // played to their end; every other ending is at once.
    if (end->reason == proto::Reason::kOpponentLeft && session_ && session_->confirmed() < end->frame) {
      end_frame_ = end->frame;
      session_->end_at(end->frame);
      pending_end_ = e;
      phase_ = Phase::kFinishing;
      return;
    }
    finish(e);
  }
}

void Client::play(std::int64_t now_ms, const Session::LocalInput& local, bool* drawn) {
  const Frame due = now_ms < frame_one_ms_ ? 0 : (now_ms - frame_one_ms_) / frame_ms_ + 1;
  // The other side's input for frame f leaves the relay when both sides'
  // frame f have reached it, and reaches this side a one-way trip later;
  // this side played frame f a one-way trip before the relay's clock said
  // so. A tick on each side, and the frame being played, come on top.
  const int own_way = status_.rtt_ms > 0 ? status_.rtt_ms / 2 : one_way_ms_;
  const int other_way = status_.opponent_rtt_ms > 0 ? status_.opponent_rtt_ms / 2 : own_way;
  session_->set_expected_lag((std::max(own_way, other_way) + own_way + frame_ms_ - 1) / frame_ms_ + 2);
  pending_strikes_.clear();
  const auto t0 = std::chrono::steady_clock::now();
  const Tick t = session_->tick(due, local);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  *drawn = t.played > 0 || t.replayed > 0;
  figures_.played = session_->frame();
  if (t.replayed > 0) {
    ++figures_.rollbacks;
    figures_.replayed += t.replayed;
    figures_.most_replayed = std::max(figures_.most_replayed, t.replayed);
    figures_.correction_us.push_back(static_cast<int>(us.count()));
  }
  if (t.slowed) ++figures_.slowed;
  if (t.froze) ++figures_.froze;
  // A strike that this side's own press decided shows at once; one the
  // other side's press decided shows when its input arrives.
  for (Frame f : pending_strikes_) {
    if (session_->frame() > f) figures_.strike_delays.push_back(static_cast<int>(session_->frame() - f));
  }
  for (const proto::ClientMessage& m : session_->take_outgoing()) {
    if (const auto* in = std::get_if<proto::Input>(&m))
      own_.insert(own_.end(), in->bits.begin(), in->bits.begin() + in->count);
    send(m);
  }
}

bool Client::tick(std::int64_t now_ms, const Session::LocalInput& local) {
  if (phase_ == Phase::kOver) return false;
  transport_.poll();
  if (!hello_sent_ && transport_.open()) {
    hello_sent_ = true;
    last_heard_ms_ = now_ms;
    if (config_.room) {
      send(proto::Join{proto::kVersion, config_.game, *config_.room});
      phase_ = Phase::kJoining;
    } else {
      send(proto::Create{proto::kVersion, config_.game});
    }
  }
  if (now_ms - count_from_ms_ >= 1000) {
    count_from_ms_ = now_ms;
    counted_ = 0;
  }
  const auto too_many = [this] {
    finish(Ending{Ending::Kind::kBadMessage, {}, 0, "the relay sent more messages than any match needs"});
  };
  counted_ += transport_.take_bare_frames();
  if (counted_ > kMostPerSecond) too_many();
  for (int read = 0; phase_ != Phase::kOver && read < kMostPerTick; ++read) {
    std::optional<std::string> bytes = transport_.receive();
    if (!bytes) break;
    last_heard_ms_ = now_ms;
    if (++counted_ > kMostPerSecond) {
      too_many();
      break;
    }
    const std::optional<proto::RelayMessage> message = proto::decode_relay(*bytes);
    if (!message) {
      finish(Ending{Ending::Kind::kBadMessage, {}, 0, "the relay sent a message no relay sends"});
      break;
    }
    handle(*message, now_ms);
  }
  if (phase_ == Phase::kOver) return false;
  if (pong_) {
    send(proto::Pong{*pong_});
    pong_.reset();
  }
  // Once the other side has left and every frame of its input is here, the
  // rest of the match needs no connection.
  const bool all_known = phase_ == Phase::kFinishing && session_ && session_->remote_known() >= end_frame_;
  if (transport_.closed() && !all_known) {
    if (!hello_sent_) {
      finish(Ending{Ending::Kind::kCannotConnect,
                    {},
                    0,
                    "cannot reach the relay: " + kit::terminal::excerpt(transport_.error(), 160)});
    } else {
      // Why, when the connection knows: a relay that broke its bounds says
      // more than a cable pulled out.
      const std::string why = transport_.error();
      finish(Ending{Ending::Kind::kConnectionLost,
                    {},
                    0,
                    "the connection to the relay was lost" +
                        (why.empty() ? "" : " (" + kit::terminal::excerpt(why, proto::kMaxText) + ")")});
    }
    return false;
  }
  if (hello_sent_ && !all_known && now_ms - last_heard_ms_ > proto::kSilenceMs) {
    finish(Ending{Ending::Kind::kSilent, {}, 0, "the relay fell silent"});
    return false;
  }
  // The relay ends a match whose other side has sent nothing for five
  // seconds; one that keeps talking but never passes the other side's input
  // on would keep this side waiting at the window's end for ever.
  if (session_ && !all_known && now_ms - remote_since_ms_ > 2 * proto::kSilenceMs) {
    finish(Ending{Ending::Kind::kBadMessage, {}, 0, "the relay sent none of the other side's input for 10 seconds"});
    return false;
  }
  bool drawn = false;
  if (session_ && (phase_ == Phase::kPlaying || phase_ == Phase::kFinishing)) {
    play(now_ms, local, &drawn);
    // The last frame is final: this side's part of the match is done.
    if (config_.last_frame >= 0 && session_->confirmed() >= config_.last_frame && phase_ == Phase::kPlaying) {
      send(proto::Leave{static_cast<std::uint32_t>(config_.last_frame)});
      transport_.poll();
      finish(Ending{Ending::Kind::kLeft, proto::Reason::kOpponentLeft, config_.last_frame, "the match's last frame"});
    } else if (phase_ == Phase::kFinishing && session_->confirmed() >= end_frame_) {
      finish(*pending_end_);
    }
  }
  return drawn;
}

}  // namespace online
