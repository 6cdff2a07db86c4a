#pragma once

// A value reachable only under its reader-writer lock: many readers at once, one writer.
//
//   RwGuarded<std::set<std::string>> hosts;
//   bool known = hosts.with_read([&](const auto& set) { return set.contains(host); });
//   hosts.with_write([&](auto& set) { set.insert(host); });
//
// Any thread. The functions run with the lock held: keep them short and take no other lock
// inside them.

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace orbitnest {

template <typename T>
class RwGuarded {
 public:
  RwGuarded() = default;
  explicit RwGuarded(T value) : value_(std::move(value)) {}
  RwGuarded(const RwGuarded&) = delete;
  RwGuarded& operator=(const RwGuarded&) = delete;

  template <typename F>
  decltype(auto) with_read(F&& read) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(read)(static_cast<const T&>(value_));
  }

  template <typename F>
  decltype(auto) with_write(F&& write) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(write)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

}  // namespace orbitnest
