// HTTP on the relay's one port: GET and HEAD of the static site's files
// (site.h), and the way in to a match, a request to upgrade to a WebSocket,
// which goes to the server with the connection. Each connection keeps
// within the transport's limits (server.h): the time to send a request's
// header and to take an answer, the header's size, the requests it makes.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>

#include "relay/admission.h"
#include "relay/site.h"

namespace relay {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  using Upgrade = boost::beast::http::request<boost::beast::http::empty_body>;

  // What an HTTP connection asks of the server.
  class Host {
   public:
    // The site it serves; nullptr for none.
    virtual const Site* site() const = 0;
    // A request to upgrade to a WebSocket: the connection is a match's now.
    virtual void upgrade(boost::beast::tcp_stream stream, Upgrade request,
                         std::unique_ptr<Admission::Ticket> ticket) = 0;

   protected:
    virtual ~Host() = default;
  };

  HttpSession(std::weak_ptr<Host> host, boost::asio::ip::tcp::socket&& socket,
              std::unique_ptr<Admission::Ticket> ticket);
  // Reads the next request and answers it.
  void read();

 private:
  void on_read(const boost::system::error_code& ec);
  void plain(boost::beast::http::status status, unsigned version, bool keep);
  template <typename Response>
  void write(Response&& res, bool keep);
  void finish();

  std::weak_ptr<Host> host_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  std::unique_ptr<Admission::Ticket> ticket_;
  int served_ = 0;
};

}  // namespace relay
