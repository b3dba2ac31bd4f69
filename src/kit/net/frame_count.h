// The frames of a WebSocket connection, counted as its bytes are read.
//
// Beast's WebSocket handles control frames (pings, pongs) and the fragments
// of a message inside one read, and tells of neither: a peer that sends them
// without end (empty continuation frames of a message that never ends, a
// flood of pings) costs the reader its time and never shows in a count of
// messages. FrameCountingStream sits under Beast's WebSocket, passes every
// byte on unchanged and counts the frame headers in what it reads, so that
// both ends, the native client and the relay, hold every frame to their
// limits, those that carry no message too. It lives in headers only, for
// the relay's own Beast code beside the kit's.
#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace kit::net {

// Counts the frames in the bytes of one direction of a WebSocket
// connection, fed in order however the reads cut them. What a client reads
// begins with the server's answer to its handshake, which holds no frame
// and ends at its first blank line (a 101 answer has no body); what a server
// reads after the handshake's request is frames from its first byte.
class FrameCounter {
 public:
  enum class Begins { kWithFrames, kWithHttpAnswer };

  explicit FrameCounter(Begins begins) : in_answer_(begins == Begins::kWithHttpAnswer) {}

  // The next `n` bytes read; how many frames began in them.
  std::size_t feed(const std::uint8_t* bytes, std::size_t n) {
    std::size_t frames = 0;
    while (n > 0) {
      if (in_answer_) {
        // "\r\n\r\n": a CR that breaks the match may begin the next one.
        const std::uint8_t c = *bytes++;
        --n;
        matched_ = c == static_cast<std::uint8_t>("\r\n\r\n"[matched_]) ? matched_ + 1 : c == '\r' ? 1 : 0;
        in_answer_ = matched_ < 4;
        continue;
      }
      if (payload_left_ > 0) {
        const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, n));
        bytes += skip;
        n -= skip;
        payload_left_ -= skip;
        continue;
      }
      header_[have_++] = *bytes++;
      --n;
      if (have_ < 2) continue;
      // Two bytes, then 2 or 8 of length for a length of 126 or 127, then a
      // mask of 4 when the mask bit is set.
      const unsigned short_length = header_[1] & 0x7Fu;
      const std::size_t length_bytes = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
      const std::size_t size = 2 + length_bytes + ((header_[1] & 0x80u) != 0 ? 4 : 0);
      if (have_ < size) continue;
      std::uint64_t length = short_length;
      if (length_bytes > 0) {
        length = 0;
        for (std::size_t i = 0; i < length_bytes; ++i) length = (length << 8) | header_[2 + i];
      }
      payload_left_ = length;
      have_ = 0;
      ++frames;
    }
    return frames;
  }

 private:
  bool in_answer_;
  int matched_ = 0;            // bytes of "\r\n\r\n" seen in a row
  std::uint8_t header_[14]{};  // the frame header being read
  std::size_t have_ = 0;
  std::uint64_t payload_left_ = 0;  // bytes of the current frame's payload still to come
};

// A stream under a Beast WebSocket that counts the frames it reads. Each
// read that brings frames calls on_frames (when one is set) with how many,
// before Beast sees them.
template <class NextLayer>
class FrameCountingStream {
 public:
  using executor_type = typename NextLayer::executor_type;
  using Begins = FrameCounter::Begins;

  template <class... Args>
  explicit FrameCountingStream(Begins begins, Args&&... args)
      : next_(std::forward<Args>(args)...), counted_(std::make_shared<Counted>(begins)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  NextLayer& next_layer() noexcept { return next_; }
  const NextLayer& next_layer() const noexcept { return next_; }

  // Every frame read so far.
  std::uint64_t frames() const { return counted_->total; }
  void on_frames(const std::function<void(std::size_t)>& callback) { counted_->callback = callback; }

  // Reads no more: a read asked for from now on waits, unanswered, until
  // release_held(). What the peer still sends stays with the system, whose
  // TCP then holds the peer back; it costs the reader nothing.
  void hold_reads() { counted_->holding = true; }
  // Ends the read held back, if any, as cancelled: once the connection is
  // closed, so that the operation and what it holds go.
  void release_held() {
    if (!counted_->held) return;
    boost::asio::post(next_.get_executor(),
                      [held = std::exchange(counted_->held, nullptr)] { held(boost::asio::error::operation_aborted); });
  }

  template <class MutableBuffers, class ReadHandler>
  void async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
    if (counted_->holding) {
      // Kept in a copyable holder for std::function; a read op moves only.
      auto kept = std::make_shared<std::decay_t<ReadHandler>>(std::forward<ReadHandler>(handler));
      counted_->held = [kept](const boost::system::error_code& ec) { std::move (*kept)(ec, std::size_t{0}); };
      return;
    }
    // The count is shared with the handler: it outlives the stream when
    // the stream goes with a read under way.
    next_.async_read_some(buffers, [counted = counted_, buffers, handler = std::forward<ReadHandler>(handler)](
                                       const boost::system::error_code& ec, std::size_t n) mutable {
      counted->count(buffers, n);
      std::move(handler)(ec, n);
    });
  }

  template <class ConstBuffers, class WriteHandler>
  void async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
    next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
  }

 private:
  struct Counted {
    explicit Counted(Begins begins) : counter(begins) {}
    template <class MutableBuffers>
    void count(const MutableBuffers& buffers, std::size_t n) {
      std::size_t frames = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           n > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
        const boost::asio::mutable_buffer b(*it);
        const std::size_t part = std::min(n, b.size());
        frames += counter.feed(static_cast<const std::uint8_t*>(b.data()), part);
        n -= part;
      }
      total += frames;
      if (frames > 0 && callback) callback(frames);
    }
    FrameCounter counter;
    std::uint64_t total = 0;
    std::function<void(std::size_t)> callback;
    bool holding = false;
    std::function<void(const boost::system::error_code&)> held;  // the read held back
  };

  NextLayer next_;
  std::shared_ptr<Counted> counted_;
};

// The closing handshake's end: the TCP connection is closed at once, after
// a FIN. Beast's own teardown would read whatever the peer still sends until
// it stops, which a peer that floods never does, uncounted and for as long
// as it likes; an honest peer has sent its close frame by then and sends
// nothing more.
template <class NextLayer>
void teardown(boost::beast::role_type, FrameCountingStream<NextLayer>& stream, boost::system::error_code& ec) {
  auto& socket = boost::beast::get_lowest_layer(stream).socket();
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

template <class NextLayer, class TeardownHandler>
void async_teardown(boost::beast::role_type role, FrameCountingStream<NextLayer>& stream, TeardownHandler&& handler) {
  boost::system::error_code ec;
  teardown(role, stream, ec);
  boost::asio::post(stream.get_executor(),
                    boost::beast::bind_front_handler(std::forward<TeardownHandler>(handler), ec));
}

}  // namespace kit::net
