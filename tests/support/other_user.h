#pragma once

// Another user of the machine, for the tests of what one user's processes must not get from
// another's: the user "nobody", which a test running as root can become in a child process.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orbitnest::testing {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// "nobody", when this process may become it (it runs as root); none otherwise.
std::optional<OtherUser> other_user();

// `body` run in a child process of this one, its return value the child's exit status. It runs
// as this user until it calls `become` (which ends the child at once when it cannot), so it may
// take something of this user's first. The child, and whatever it started, is killed with the
// object if still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status; -1 when it did not end within the time-scaled limit (it is then killed).
  int wait(std::chrono::seconds limit = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
};

void become(const OtherUser& user);

}  // namespace orbitnest::testing
