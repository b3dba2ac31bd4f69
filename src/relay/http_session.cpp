/*
 * Runs one HTTP connection as a loop: read a request, answer it, then read again or close. Each
 * asynchronous step holds the session by a shared pointer, which keeps it alive while a read or
 * write is under way. A request to upgrade leaves the loop and takes the stream and the ticket
 * with it.
 */
#include "relay/http_session.h"

#include <boost/beast/websocket.hpp>
#include <tuple>
#include <utility>

#include "relay/server.h"

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

template <typename Response>
void headers(Response& res, const std::string& type, bool keep) {
  res.set(http::field::server, kServerName);
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-cache");
  res.set("X-Content-Type-Options", "nosniff");
  // The page it serves learns from this that it may offer online play
  // here; from any other server it offers none.
  res.set("X-Kazanami-Relay", "1");
  res.keep_alive(keep);
}

}  // namespace

HttpSession::HttpSession(std::weak_ptr<Host> host, tcp::socket&& socket, std::unique_ptr<Admission::Ticket> ticket)
    : host_(std::move(host)), stream_(std::move(socket)), buffer_(kMostHeader), ticket_(std::move(ticket)) {}

void HttpSession::read() {
  // A new connection may need this one's place: it closes.
  ticket_->on_evict([weak = weak_from_this()] {
    // The session owns the ticket, so a shared pointer in this callback could keep both alive for
    // good.
    if (const auto self = weak.lock()) self->finish();
  });
  // A Beast parser takes one message only, so each request gets a new one; the buffer stays, as it
  // may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kMostHeader);
  stream_.expires_after(kHttpRequestTime);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_read(ec); });
}

void HttpSession::on_read(const error_code& ec) {
  // The peer has gone or was too slow, or finish() closed the stream under this read: no answer is
  // tried.
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset ||
      ec == asio::error::eof || ec == asio::error::operation_aborted) {
    finish();
    return;
  }
  if (ec) {
    // Not HTTP, or more than we take: one plain answer, then the end.
    const bool too_big = ec == http::error::header_limit || ec == http::error::buffer_overflow;
    // No request was fully read to take a version from, so the answer uses HTTP/1.1 (11); it
    // closes because the start of a next request cannot be found.
    plain(too_big ? http::status::request_header_fields_too_large : http::status::bad_request, 11, false);
    return;
  }
  http::request<http::empty_body> request = parser_->release();
  const auto host = host_.lock();
  if (!host) return;
  // Comes before the method and site checks, so a relay without a site still takes matches. The
  // stream and ticket are moved away here, hence the return.
  if (websocket::is_upgrade(request)) {
    host->upgrade(std::move(stream_), std::move(request), std::move(ticket_));
    return;
  }
  // With a limit of 3, counts 1 and 2 keep the connection and the third request is answered with
  // `keep` false.
  const bool keep = request.keep_alive() && ++served_ < kMostRequests;
  const unsigned version = request.version();
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    plain(http::status::method_not_allowed, version, keep);
    return;
  }
  const Site* site = host->site();
  if (site == nullptr) {
    plain(http::status::not_found, version, keep);
    return;
  }
  const auto target = request.target();
  const Site::File file = site->find(std::string_view(target.data(), target.size()));
  if (file.status != 200) {
    plain(file.status == 400 ? http::status::bad_request : http::status::not_found, version, keep);
    return;
  }
  http::file_body::value_type body;
  error_code open_error;
  body.open(file.path.c_str(), beast::file_mode::scan, open_error);
  if (open_error) {
    plain(http::status::not_found, version, keep);
    return;
  }
  const std::uint64_t size = body.size();
  const std::string type(content_type(file.path));
  // HEAD opens the file as GET does, so both give the same size and type.
  if (request.method() == http::verb::head) {
    http::response<http::empty_body> res{http::status::ok, version};
    headers(res, type, keep);
    res.set(http::field::content_length, std::to_string(size));
    write(std::move(res), keep);
    return;
  }
  http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                      std::make_tuple(http::status::ok, version)};
  headers(res, type, keep);
  res.content_length(size);
  write(std::move(res), keep);
}

void HttpSession::plain(http::status status, unsigned version, bool keep) {
  http::response<http::string_body> res{status, version};
  headers(res, "text/plain; charset=utf-8", keep);
  if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
  res.body() = std::string(http::obsolete_reason(status)) + "\n";
  res.prepare_payload();
  write(std::move(res), keep);
}

template <typename Response>
void HttpSession::write(Response&& res, bool keep) {
  // async_write keeps only a reference to the message, so the handler shares its ownership until
  // the write is over.
  auto message = std::make_shared<std::decay_t<Response>>(std::forward<Response>(res));
  stream_.expires_after(kHttpResponseTime);
  http::async_write(stream_, *message, [self = shared_from_this(), message, keep](const error_code& ec, std::size_t) {
    if (ec || !keep) {
      self->finish();
      return;
    }
    self->read();
  });
}

void HttpSession::finish() {
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  // Closing also ends a pending read or write, whose handler then gets an error and may call
  // finish() again.
  stream_.close();
}

}  // namespace relay
