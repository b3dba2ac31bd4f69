// Counts the open connections, in all and by address, so that one address
// (or everyone together) cannot hold more than the relay allows. A
// connection holds a ticket for as long as it lives, HTTP and WebSocket
// alike; the ticket gives its place back when it goes.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace relay {

class Admission : public std::enable_shared_from_this<Admission> {
 public:
  Admission(int most, int most_per_address) : most_(most), most_per_address_(most_per_address) {}

  class Ticket {
   public:
    Ticket(std::shared_ptr<Admission> owner, std::string address)
        : owner_(std::move(owner)), address_(std::move(address)) {}
    ~Ticket() { owner_->leave(address_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    std::shared_ptr<Admission> owner_;
    std::string address_;
  };

  // A ticket for a connection from `address`, or none when the relay holds
  // as many as it may. Make the Admission with std::make_shared.
  std::unique_ptr<Ticket> admit(const std::string& address) {
    if (total_ >= most_) return nullptr;
    int& n = by_address_[address];
    if (n >= most_per_address_) return nullptr;
    ++n;
    ++total_;
    return std::make_unique<Ticket>(shared_from_this(), address);
  }

  int total() const { return total_; }
  // The addresses that hold a ticket now.
  std::size_t addresses() const { return by_address_.size(); }

 private:
  void leave(const std::string& address) {
    --total_;
    const auto it = by_address_.find(address);
    if (it != by_address_.end() && --it->second <= 0) by_address_.erase(it);
  }

  int most_;
  int most_per_address_;
  int total_ = 0;
  std::unordered_map<std::string, int> by_address_;
};

}  // namespace relay
