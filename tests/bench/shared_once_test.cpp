#include "bench/desktop/shared_once.h"

#include <csignal>
#include <cstddef>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbitnest::bench {
namespace {

constexpr std::size_t kShared = 16 << 20;

// A child that maps every page of `memory` too and waits until killed.
pid_t sharing_child(volatile char* memory) {
  int ready[2];
  if (::pipe(ready) != 0)
    return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    long sum = 0;
    for (std::size_t at = 0; at < kShared; at += 4096)
      sum += memory[at];
    const char done = static_cast<char>(sum & 1);
    (void)!::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  (void)!::read(ready[0], &done, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return child;
}

// Another program mapping the same pages (another browser running the same binary) lowers a
// process's proportional set size; the set's own figure stays whole, and pages shared inside the
// set count once.
TEST(SharedOnceBytes, PagesSharedOutsideTheSetCountWholeAndInsideItOnce) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "physical page numbers are read as root only";
  auto* memory = static_cast<char*>(
      ::mmap(nullptr, kShared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  for (std::size_t at = 0; at < kShared; at += 4096)
    memory[at] = 1;
  const pid_t self = ::getpid();
  const pid_t child = sharing_child(memory);
  ASSERT_GT(child, 0);

  const double alone = shared_once_bytes({self}).at(self);
  const double child_alone = shared_once_bytes({child}).at(child);
  const auto together = shared_once_bytes({self, child});
  const double pss = pss_bytes(self);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::munmap(memory, kShared);

  // The child's half of the shared pages is ours again when the child is not measured.
  EXPECT_GT(alone - pss, 0.4 * kShared);
  // Measured together, the pages both map count once.
  EXPECT_GT(alone + child_alone - (together.at(self) + together.at(child)), 0.9 * kShared);
}

}  // namespace
}  // namespace orbitnest::bench
