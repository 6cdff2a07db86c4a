#pragma once

// A value that one caller at a time may change. Window state lives in these: a command takes
// its window for one change and gives it back, and code that scans every window passes over one
// that is taken at that moment instead of waiting for it (there is only one thread to wait on,
// so waiting could never end). Main thread only; nothing here locks.

#include <optional>
#include <stdexcept>
#include <utility>

namespace orbitnest::mac {

// Taking a cell that is taken already: a command re-entered its own window, which is a fault in
// the calling code.
class AlreadyTakenError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <typename T>
class ExclusiveCell {
 public:
  // The value while it is taken; gives it back when it ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease() {
      if (cell_ != nullptr)
        cell_->taken_ = false;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class ExclusiveCell;
    explicit Lease(ExclusiveCell* cell) : cell_(cell) { cell_->taken_ = true; }
    ExclusiveCell* cell_;
  };

  template <typename... Args>
  explicit ExclusiveCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ExclusiveCell(const ExclusiveCell&) = delete;
  ExclusiveCell& operator=(const ExclusiveCell&) = delete;

  // None while somebody else holds it.
  std::optional<Lease> try_take() {
    if (taken_)
      return std::nullopt;
    return Lease(this);
  }
  // Throws AlreadyTakenError while somebody else holds it.
  Lease take() {
    if (taken_)
      throw AlreadyTakenError("the value is already being changed");
    return Lease(this);
  }
  bool is_taken() const { return taken_; }

 private:
  T value_;
  bool taken_ = false;
};

}  // namespace orbitnest::mac
