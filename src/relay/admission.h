// Who may connect: the open connections are counted in all and by client
// (client_key), so that one client (or everyone together) cannot hold more
// than the relay allows, and each client's new connections are counted over
// time, so that it cannot open and close them as fast as it likes. A
// connection holds a ticket for as long as it lives, HTTP and WebSocket
// alike; the ticket gives its place back when it goes.
#pragma once

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "relay/buckets.h"

namespace relay {

// The client an address belongs to: an IPv4 address is one client; an IPv6
// address is one of the 2^64 a single network (a /64, what one household or
// one machine is given) holds, so the whole /64 is one client. An IPv4
// address in IPv6 clothing is the IPv4 address.
inline std::string client_key(const boost::asio::ip::address& address) {
  namespace ip = boost::asio::ip;
  if (!address.is_v6()) return address.to_string();
  const ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).to_string();
  ip::address_v6::bytes_type bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

class Admission : public std::enable_shared_from_this<Admission> {
 public:
  // New connections a client may open: a burst, then so many a second.
  struct Rate {
    double burst;
    double per_second;
  };
  // Clients whose new connections are counted; past that many at once (long
  // past any real load) the others are not (buckets.h says why).
  static constexpr std::size_t kMostCounted = 100'000;

  Admission(int most, int most_per_client, Rate rate)
      : most_(most), most_per_client_(most_per_client), connects_(rate.burst, rate.per_second, kMostCounted) {}

  class Ticket {
   public:
    Ticket(std::shared_ptr<Admission> owner, std::string client)
        : owner_(std::move(owner)), client_(std::move(client)) {}
    ~Ticket() { owner_->leave(client_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    const std::string& client() const { return client_; }

   private:
    std::shared_ptr<Admission> owner_;
    std::string client_;
  };

  // A ticket for a new connection from `client`, or none when the relay
  // holds as many as it may or the client opened too many of late. Make the
  // Admission with std::make_shared.
  std::unique_ptr<Ticket> admit(const std::string& client, Buckets::Time now) {
    // Counted first: a client that keeps knocking while it holds all its
    // places runs out of new connections too.
    if (!connects_.take(client, now)) return nullptr;
    if (total_ >= most_) return nullptr;
    int& n = by_client_[client];
    if (n >= most_per_client_) return nullptr;
    ++n;
    ++total_;
    return std::make_unique<Ticket>(shared_from_this(), client);
  }

  int total() const { return total_; }
  // The clients that hold a ticket now.
  std::size_t clients() const { return by_client_.size(); }

 private:
  void leave(const std::string& client) {
    --total_;
    const auto it = by_client_.find(client);
    if (it != by_client_.end() && --it->second <= 0) by_client_.erase(it);
  }

  int most_;
  int most_per_client_;
  int total_ = 0;
  std::unordered_map<std::string, int> by_client_;
  Buckets connects_;
};

}  // namespace relay
