/*
 * Spawns the relay binary, gathers its output, and talks to it through an asynchronous WebSocket
 * client or plain blocking sockets. A process and a client each own one background thread that
 * fills an Impl; callers read the results under that Impl's mutex and sleep on its condition
 * variable until a predicate holds. Calls into a connected client are posted to its io_context, so
 * its stream and write queue are touched on one thread. The raw helpers start no thread: a
 * handshake yields a descriptor, which hand-built frames are written to and replies are parsed
 * from.
 */
#include "tests/relay/net_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern char** environ;

namespace relay::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// ---- The relay's process -----------------------------------------------------------

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Both pipes are close-on-exec, so the child keeps just the copies that dup2 places on descriptors
// 1 and 2. The caller receives the read ends along with the pid, and a pid of -1 means that
// nothing was started.
Child spawn_relay(const std::vector<std::string>& args) {
  Child c;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return c;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return c;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> all{KZ_RELAY_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  // These pointers refer into the strings of `all`, which must stay unchanged until posix_spawn
  // returns. The list has to end in a null pointer.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends: while it held them, the reader would never see end of
  // file after the child exits.
  close(out[1]);
  close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Waits for the child's exit code until the deadline, then kills it.
int reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // A normal exit with code 3 returns 3; death by a signal has no exit code and returns -1.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // SIGKILL can't be caught, so this blocking wait ends soon, and it collects the child so
      // that no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(Millis(5));
  }
}

}  // namespace

// The reader thread writes `lines`, `partial`, `err` and `ended` under `mutex`. `child` is set
// before that thread starts, and `reaped` is used by the owner's calls alone, without the lock.
struct RelayProcess::Impl {
  Child child;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::string partial;
  std::string err;
  bool ended = false;
  bool reaped = false;

  // Reads both pipes until the child closes them.
  void read_all() {
    // Polling both pipes together keeps the child from blocking on a full stderr pipe while this
    // thread waits on stdout.
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n <= 0) {
          close(p.fd);
          // poll skips negative descriptors, so the finished pipe drops out while the other one is
          // still read.
          p.fd = -1;
          --open;
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (&p == &fds[1]) {
          err.append(buffer, static_cast<std::size_t>(n));
        } else {
          partial.append(buffer, static_cast<std::size_t>(n));
          // A read can end in the middle of a line. With "ab\ncd" in `partial`, "ab" goes to
          // `lines` and "cd" waits for its newline; text that never gets a newline is never
          // listed.
          for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
          }
        }
        changed.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }
};

// Port 0 lets the system pick a free port, which is then learned from the relay's own output. If
// the spawn fails, or the line doesn't come within 30 seconds or before the output ends, `port_`
// stays -1 and started() is false.
RelayProcess::RelayProcess(const std::vector<std::string>& args) : impl_(std::make_unique<Impl>()) {
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--port", "0"});
  impl_->child = spawn_relay(all);
  if (impl_->child.pid < 0) return;
  impl_->reader = std::thread([this] { impl_->read_all(); });
  const std::optional<std::string> line = await_line("listening on ", Millis(30'000));
  if (!line) return;
  // The port is what follows the last space: "listening on 40123" gives 40123. The searched text
  // itself ends in a space, so rfind finds one.
  port_ = std::atoi(line->c_str() + line->rfind(' ') + 1);
}

// Stopping comes before joining because the reader ends when the child's pipes close; joining
// first would wait on a relay that is still running. The join must also precede the release of
// `impl_`, which the reader uses.
RelayProcess::~RelayProcess() {
  if (impl_->child.pid > 0 && !impl_->reaped) stop(SIGTERM, Millis(5'000));
  if (impl_->reader.joinable()) impl_->reader.join();
}

std::optional<std::string> RelayProcess::await_line(const std::string& text, Millis timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  std::optional<std::string> found;
  // Each wake-up scans from the first line, so a line printed before the call matches at once. The
  // end of output also ends the wait, leaving `found` empty, instead of using up the timeout.
  impl_->changed.wait_for(lock, timeout, [&] {
    for (const std::string& l : impl_->lines) {
      if (l.find(text) != std::string::npos) {
        found = l;
        return true;
      }
    }
    return impl_->ended;
  });
  return found;
}

std::string RelayProcess::stderr_text() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->err;
}

int RelayProcess::stop(int signal, Millis timeout) {
  if (impl_->child.pid <= 0 || impl_->reaped) return -1;
  kill(impl_->child.pid, signal);
  // Once the child is collected its pid may be given to another process, so this flag keeps later
  // calls and the destructor from signalling it again. Such calls return -1.
  impl_->reaped = true;
  return reap(impl_->child.pid, Clock::now() + timeout);
}

// ---- The WebSocket client -------------------------------------------------------------

struct TestClient::Impl : std::enable_shared_from_this<TestClient::Impl> {
  asio::io_context io;
  // Keeps run() going when no operation is pending, as can happen after reading stops at Start, so
  // that posted sends still execute.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  // Messages waiting to go out, each with its binary flag. The front one is being written while
  // `writing` is true, and appending to a deque leaves references to it valid.
  std::deque<std::pair<std::string, bool>> out;
  bool writing = false;
  Options options;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<proto::RelayMessage> got;
  bool closed = false;
  int bad = 0;
  std::size_t peer_known = 0;

  // One read is outstanding at a time: on_read starts the next. The handler holds a shared
  // pointer, so the Impl outlives the pending operation.
  void read() {
    ws.async_read(buffer, [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_read(ec); });
  }
  void on_read(const error_code& ec) {
    if (ec) {
      mark_closed();
      return;
    }
    const std::string bytes = beast::buffers_to_string(buffer.data());
    // async_read appends to the buffer, so without this the next message would arrive with the old
    // bytes in front of it.
    buffer.consume(buffer.size());
    const std::optional<proto::RelayMessage> m = proto::decode_relay(bytes);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (m) {
        got.push_back(*m);
        if (const auto* peer = std::get_if<proto::Peer>(&*m)) peer_known += peer->count;
      } else {
        ++bad;
      }
    }
    changed.notify_all();
    // Returning without another read() lets unread data pile up in the socket buffers. From then
    // on no Ping is answered, and a close by the relay is no longer noticed through reading.
    if (m && std::holds_alternative<proto::Start>(*m) && !options.reads_after_start) return;
    if (m && options.answer_pings) {
      if (const auto* ping = std::get_if<proto::Ping>(&*m)) {
        enqueue(proto::encode(proto::ClientMessage(proto::Pong{ping->nonce})), true);
      }
    }
    read();
  }
  // Runs on the io thread. Beast allows just one async_write at a time, so a message that arrives
  // during a write waits in the queue for the completion handler to reach it.
  void enqueue(std::string bytes, bool binary) {
    out.emplace_back(std::move(bytes), binary);
    if (!writing) write_next();
  }
  void write_next() {
    writing = true;
    ws.binary(out.front().second);
    ws.async_write(asio::buffer(out.front().first), [self = shared_from_this()](const error_code& ec, std::size_t) {
      self->writing = false;
      if (ec) {
        self->mark_closed();
        return;
      }
      // The write uses the front string's own memory, so it may be removed only after the write
      // has completed.
      self->out.pop_front();
      if (!self->out.empty()) self->write_next();
    });
  }
  // Each ping starts when the one before has been sent: a count of 3 runs with `left` at 3, 2 and
  // 1, then stops. An error ends the chain early.
  void ping_on(int left) {
    ws.async_ping({}, [self = shared_from_this(), left](const error_code& ec) {
      if (!ec && left > 1) self->ping_on(left - 1);
    });
  }
  void mark_closed() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    changed.notify_all();
  }
};

TestClient::TestClient() : impl_(std::make_shared<Impl>()) {}

// The close is posted because the io thread owns the socket. It makes pending operations finish
// with an error, and releasing the work guard then lets run() return, so the join can complete.
TestClient::~TestClient() {
  asio::post(impl_->io, [impl = impl_] {
    error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
    impl->work.reset();
  });
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
}

// Everything up to the thread's start is synchronous on the caller's thread, and the first read is
// queued before run() begins. Call it once per client, before relying on anything that is sent or
// received.
bool TestClient::connect(int port, const Options& options) {
  Impl& c = *impl_;
  c.options = options;
  error_code ec;
  tcp::socket& socket = beast::get_lowest_layer(c.ws).socket();
  socket.open(tcp::v4(), ec);
  // Set before connecting, since TCP settles its window scaling during the connection handshake.
  if (options.receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer), ec);
  // Port 0 leaves the local port to the system, so that only the source address is fixed.
  socket.bind(tcp::endpoint(asio::ip::make_address(options.source), 0), ec);
  if (ec) return false;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return false;
  socket.set_option(tcp::no_delay(true), ec);
  c.ws.handshake("127.0.0.1", "/", ec);
  if (ec) return false;
  c.ws.binary(true);
  c.read();
  c.thread = std::thread([impl = impl_] { impl->io.run(); });
  return true;
}

void TestClient::send(const proto::ClientMessage& message) { send_bytes(proto::encode(message)); }

void TestClient::send_bytes(const std::string& bytes, bool binary) {
  // The bytes are copied into the handler, so the caller's string may go away at once. A failed
  // write isn't reported here but shows up through closed().
  asio::post(impl_->io, [impl = impl_, bytes, binary] { impl->enqueue(bytes, binary); });
}

void TestClient::send_pings(int count) {
  asio::post(impl_->io, [impl = impl_, count] { impl->ping_on(count); });
}

std::vector<proto::RelayMessage> TestClient::messages() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->got;
}

// `done` runs with the mutex held, so it must not call messages() or other locking methods of this
// client. A closed connection doesn't end the wait early.
bool TestClient::wait(const std::function<bool(const std::vector<proto::RelayMessage>&)>& done, Millis timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->got); });
}

std::vector<std::uint16_t> TestClient::peer_frames() {
  std::vector<std::uint16_t> frames;
  for (const proto::RelayMessage& m : messages()) {
    const auto* peer = std::get_if<proto::Peer>(&m);
    if (peer == nullptr) continue;
    // Frames count from 1, so after 2 entries the next message should start at 3. If it starts at
    // 4, one marker fills the third place and its inputs follow from the fourth. A wider gap still
    // gets a single marker, so later messages are marked too.
    if (peer->first != frames.size() + 1) frames.push_back(0xFFFF);  // a gap, which no input is
    frames.insert(frames.end(), peer->bits.begin(), peer->bits.begin() + peer->count);
  }
  return frames;
}

std::size_t TestClient::peer_known() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->peer_known;
}

bool TestClient::await_peer_known(std::size_t frames, Millis timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The second test tells the two ways of waking apart: waiting for 10 frames, a close after 7
  // returns false without using up the timeout.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->peer_known >= frames || impl_->closed; }) &&
         impl_->peer_known >= frames;
}

bool TestClient::closed() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->closed;
}

bool TestClient::await_closed(Millis timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closed; });
}

int TestClient::undecodable() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->bad;
}

// ---- Raw bytes ---------------------------------------------------------------------

int connect_from(int port, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

RawExchange raw_exchange(int port, const std::string& bytes, Millis timeout, const std::string& source) {
  RawExchange out;
  const int fd = connect_from(port, source);
  if (fd < 0) return out;
  out.connected = true;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of killing the
    // test process with SIGPIPE. A failed send only ends the loop, so a reply that came before it
    // can still be read.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // stop.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A reset counts as closed just like an orderly end of stream.
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

int raw_websocket(int port, const std::string& source) {
  const int fd = connect_from(port, source);
  if (fd < 0) return -1;
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::string answer;
  // Byte by byte, so that nothing after the answer's end is taken from the
  // frames that follow it.
  const bool sent = send_all(fd, request);
  // Each byte may take up to 5 seconds, and 4096 bytes is the limit for the answer. If the request
  // couldn't be sent, the answer stays empty, its status is 0 and the descriptor is closed below.
  while (sent && answer.find("\r\n\r\n") == std::string::npos && answer.size() < 4096) {
    char c;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5'000) <= 0 || recv(fd, &c, 1, 0) != 1) break;
    answer += c;
  }
  if (http_status(answer) != 101) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string masked_frame(int opcode, const std::string& payload, bool fin) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  // The top bit announces a mask and the low seven hold the length, where 126 and 127 are reserved
  // for longer forms. A final frame with opcode 2 and payload "hi" starts with 0x82 0x82, then
  // four mask bytes.
  f += static_cast<char>(0x80 | payload.size());
  f += std::string(4, '\0');
  return f + payload;
}

// send may accept only part of the data, so the loop carries on from `sent`; an interrupted call
// is simply repeated.
bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

RawReading read_relay(int fd, Millis timeout) {
  RawReading out;
  std::string bytes;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!out.ended) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      out.ended = true;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The relay's frames: unmasked, with 2 bytes of length past 125.
    while (bytes.size() >= 2) {
      // A second byte of 3 means 3 payload bytes at offset 2. A value of 126 moves the length to
      // the next two bytes, high byte first: 0x01 0x00 gives 256, with the payload at offset 4.
      std::size_t length = static_cast<unsigned char>(bytes[1]) & 0x7Fu;
      std::size_t at = 2;
      if (length == 126) {
        if (bytes.size() < 4) break;
        length = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8) |
                 static_cast<unsigned char>(bytes[3]);
        at = 4;
      }
      // An incomplete frame stays in `bytes` until a later recv brings the rest.
      if (bytes.size() < at + length) break;
      // Only opcode 2, binary, is decoded. Other frames, and binary ones that fail to decode, are
      // left out of the result but still removed below, so that parsing stays aligned.
      if ((static_cast<unsigned char>(bytes[0]) & 0x0Fu) == 2) {
        if (const auto m = proto::decode_relay(bytes.substr(at, length))) out.messages.push_back(*m);
      }
      bytes.erase(0, at + length);
    }
  }
  return out;
}

int http_status(const std::string& reply) {
  // In "HTTP/1.1 404 Not Found" the code begins at offset 9, so 12 characters are the least that
  // hold three digits.
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
  return std::atoi(reply.c_str() + 9);
}

std::string http_header(const std::string& reply, const std::string& name) {
  const std::size_t end = reply.find("\r\n\r\n");
  // Starting at the first line break skips the status line, and the loop stops at the blank line,
  // so the body is never searched. Names compare without regard to case, the first match wins, and
  // a missing header gives an empty string.
  std::size_t at = reply.find("\r\n");
  while (at != std::string::npos && at < end) {
    const std::size_t next = reply.find("\r\n", at + 2);
    const std::string line = reply.substr(at + 2, next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
      return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = next;
  }
  return "";
}

std::string http_body(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  // The body is whatever follows the blank line, exactly as received; without a blank line it is
  // empty.
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

}  // namespace relay::test
