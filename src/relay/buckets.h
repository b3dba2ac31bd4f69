// Token buckets by client: how often one client (an address, see
// client_key) may do something over time. Each client's bucket holds up to
// `burst` tokens and gains `per_second` of them a second; what it does takes
// one. A bucket that has filled up again is as good as none: such buckets
// are forgotten when the buckets kept reach `most_clients`. Past that, a
// client without a bucket of its own is not counted at all: one who holds
// so many addresses gains little it did not have, and a shared count would
// let it shut out every player new to the relay.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace relay {

class Buckets {
 public:
  using Time = std::chrono::steady_clock::time_point;

  Buckets(double burst, double per_second, std::size_t most_clients)
      : burst_(burst), per_second_(per_second), most_clients_(most_clients) {}

  // Whether `client` may do it now.
  bool has(const std::string& client, Time now) const {
    const auto it = buckets_.find(client);
    return it == buckets_.end() || tokens(it->second, now) >= 1;
  }

  // Takes one token from `client`'s bucket; false, taking nothing, when it
  // has none.
  bool take(const std::string& client, Time now) {
    Bucket* bucket = find_or_make(client, now);
    if (bucket == nullptr) return true;
    bucket->tokens = tokens(*bucket, now);
    bucket->refilled = now;
    if (bucket->tokens < 1) return false;
    bucket->tokens -= 1;
    return true;
  }

  // The clients with a bucket of their own.
  std::size_t clients() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    Time refilled{};
  };

  double tokens(const Bucket& b, Time now) const {
    const double gained = std::chrono::duration<double>(now - b.refilled).count() * per_second_;
    return std::min(burst_, b.tokens + gained);
  }

  Bucket* find_or_make(const std::string& client, Time now) {
    if (const auto it = buckets_.find(client); it != buckets_.end()) return &it->second;
    if (buckets_.size() >= most_clients_ && now - swept_ >= std::chrono::seconds(1)) {
      // At most once a second: a sweep that frees nothing costs as much as
      // one that frees everything.
      swept_ = now;
      std::erase_if(buckets_, [&](const auto& entry) { return tokens(entry.second, now) >= burst_; });
    }
    if (buckets_.size() >= most_clients_) return nullptr;
    return &buckets_.emplace(client, Bucket{burst_, now}).first->second;
  }

  double burst_;
  double per_second_;
  std::size_t most_clients_;
  std::unordered_map<std::string, Bucket> buckets_;
  Time swept_{};
};

}  // namespace relay
