// Who may connect: the open connections are counted in all and by client
// (client_key), so that one client (or everyone together) cannot hold more
// than the relay allows, and each client's new connections are counted over
// time, so that it cannot open and close them as fast as it likes; an IPv6
// client's network (network_key) is counted over time too. A connection
// holds a ticket for as long as it lives, HTTP and WebSocket alike; the
// ticket gives its place back when it goes.
//
// Connections that hold nothing yet (a page's files being fetched, a
// WebSocket that has not asked for a room) cannot hold the relay full: once
// it holds as many as it may, a new one closes the oldest of them. Clients
// from a few hundred addresses, each holding its 16 connections silent,
// once shut every player out; they now only make each other's connections
// short, and a player needs a few round trips to be in a room.
#pragma once

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <functional>
#include <list>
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

// The network an address belongs to, counted beside its client: an IPv6
// /48, what one site is given, whose 65,536 /64s are clients each; empty for
// an IPv4 address, which is one client already and whose neighbours are
// other people.
inline std::string network_key(const boost::asio::ip::address& address) {
  namespace ip = boost::asio::ip;
  if (!address.is_v6() || address.to_v6().is_v4_mapped()) return "";
  ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
  std::fill(bytes.begin() + 6, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/48";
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
  // The new connections of a network, in clients' worth: a site of several
  // players is not held back, and one that holds thousands of clients opens
  // no more than a few of them would.
  static constexpr double kNetworkClients = 8;

  Admission(int most, int most_per_client, Rate rate)
      : most_(most),
        most_per_client_(most_per_client),
        connects_(rate.burst, rate.per_second, kMostCounted),
        network_connects_(rate.burst * kNetworkClients, rate.per_second * kNetworkClients, kMostCounted) {}

  class Ticket {
   public:
    Ticket(std::shared_ptr<Admission> owner, std::string client)
        : owner_(std::move(owner)), client_(std::move(client)) {}
    ~Ticket() {
      if (waiting_) owner_->waiting_.erase(place_);
      if (!evicted_) owner_->leave(client_);
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    const std::string& client() const { return client_; }

    // How to close the connection that holds the ticket, should a new one
    // need its place: given by each holder in turn (the HTTP connection,
    // then the match's).
    void on_evict(std::function<void()> close) { evict_ = std::move(close); }
    // The connection is in a room: it is never closed for a new one.
    void settle() {
      if (!waiting_) return;
      owner_->waiting_.erase(place_);
      waiting_ = false;
    }

   private:
    friend class Admission;
    std::shared_ptr<Admission> owner_;
    std::string client_;
    std::function<void()> evict_;
    bool waiting_ = false;  // in the owner's list of connections not in a room
    bool evicted_ = false;  // its place given back already
    std::list<Ticket*>::iterator place_;
  };

  // A ticket for a new connection from `client` (in `network`, when it has
  // one), or none when the client or its network opened too many of late,
  // the client holds as many as it may, or the relay does and every one of
  // them is in a room. Make the Admission with std::make_shared.
  std::unique_ptr<Ticket> admit(const std::string& client, Buckets::Time now, const std::string& network = "") {
    // Counted first: a client that keeps knocking while it holds all its
    // places runs out of new connections too.
    if (!connects_.take(client, now)) return nullptr;
    if (!network.empty() && !network_connects_.take(network, now)) return nullptr;
    const auto held = by_client_.find(client);
    if (held != by_client_.end() && held->second >= most_per_client_) return nullptr;
    if (total_ >= most_ && !evict_oldest()) return nullptr;
    ++by_client_[client];
    ++total_;
    auto ticket = std::make_unique<Ticket>(shared_from_this(), client);
    ticket->place_ = waiting_.insert(waiting_.end(), ticket.get());
    ticket->waiting_ = true;
    return ticket;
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

  // Gives the place of the oldest connection not in a room back at once and
  // closes that connection; false when every connection is in a room.
  bool evict_oldest() {
    if (waiting_.empty()) return false;
    Ticket* oldest = waiting_.front();
    waiting_.pop_front();
    oldest->waiting_ = false;
    oldest->evicted_ = true;
    leave(oldest->client_);
    // Taken out first: closing may end the holder, and the ticket with it.
    const std::function<void()> close = std::move(oldest->evict_);
    if (close) close();
    return true;
  }

  int most_;
  int most_per_client_;
  int total_ = 0;
  std::unordered_map<std::string, int> by_client_;
  // The tickets of connections not in a room, oldest first.
  std::list<Ticket*> waiting_;
  Buckets connects_;
  Buckets network_connects_;
};

}  // namespace relay
