/*
 * Wraps a socket that lives behind C functions and is known here only by its id; its state is
 * asked for afresh at each call, not stored.
 */
#include "kit/web/web_socket.h"

#include <string>

extern "C" {
int kz_web_ws_open(const char* url);
int kz_web_ws_state(int id);
void kz_web_ws_send(int id, const char* bytes, int size);
int kz_web_ws_next_size(int id);
void kz_web_ws_take(int id, char* out);
void kz_web_ws_error(int id, char* out, int size);
void kz_web_ws_close(int id);
}

namespace kit::web {

Connection::Connection(const std::string& url) : id_(kz_web_ws_open(url.c_str())) {}

Connection::~Connection() { kz_web_ws_close(id_); }

void Connection::send(std::string message) {
  // A message sent while still connecting, or once closed, is dropped and not queued.
  if (state() != State::kOpen) return;
  kz_web_ws_send(id_, message.data(), static_cast<int>(message.size()));
}

std::optional<std::string> Connection::receive() {
  const int size = kz_web_ws_next_size(id_);
  // A negative size means no message is waiting; 0 is an empty message, which is still taken and
  // returned.
  if (size < 0) return std::nullopt;
  std::string message(static_cast<std::size_t>(size), '\0');
  kz_web_ws_take(id_, message.data());
  return message;
}

void Connection::close() {
  closed_by_us_ = true;
  kz_web_ws_close(id_);
}

Connection::State Connection::state() const {
  switch (kz_web_ws_state(id_)) {
    case 0:
      return State::kConnecting;
    case 1:
      return State::kOpen;
    default:
      return State::kClosed;
  }
}

const std::string& Connection::error() const {
  error_.clear();
  // After close() the text stays empty, whatever the socket reports. The reference returned is to
  // a member that the next call overwrites.
  if (closed_by_us_ || state() != State::kClosed) return error_;
  char text[256] = {};
  kz_web_ws_error(id_, text, sizeof text);
  error_ = text;
  return error_;
}

}  // namespace kit::web
