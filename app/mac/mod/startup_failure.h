#pragma once

#include <stdexcept>

namespace orbitnest::mac {

// A start-up step that cannot go on: the process ends with this message and a failure status.
class StartupFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orbitnest::mac
