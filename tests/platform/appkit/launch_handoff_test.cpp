// Launches of the application on this desktop: the URLs among a launch's arguments, and a later
// launch of the same data folder handing them to the first, whose delegate gets them as the
// system's `application:openURLs:` (or a reopen when the launch asked for nothing).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/launch_handoff.h"
#include "platform/user_dirs/user_dirs.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::appkit {
namespace {

namespace fs = std::filesystem;

class RecordingDelegate : public NSObject, public NSApplicationDelegate {
 public:
  void application_open_urls(const std::vector<NSURL>& urls) override {
    std::vector<std::string> texts;
    for (const NSURL& url : urls)
      texts.push_back(url.absolute_string());
    launches.push_back(texts);
  }
  bool application_should_handle_reopen(bool) override {
    launches.push_back({"(reopen)"});
    return false;
  }
  std::vector<std::vector<std::string>> launches;
};

// An environment variable set for a test, and put back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

// A socket bound at `path` and closed: what a killed instance leaves.
void leave_dead_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = address_of(path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Everything read from `fd` until the other end stops writing or ten seconds pass.
std::string read_answer(int fd) {
  std::string text;
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

class Launches : public testing::AppKitTest {
 protected:
  void SetUp() override {
    testing::AppKitTest::SetUp();
    delegate_ = std::make_shared<RecordingDelegate>();
    app().set_delegate(delegate_);
  }
  // The socket of the folder's instance in the runtime folder (the one that is no lock).
  fs::path socket_in_runtime_folder() const {
    for (const auto& entry : fs::directory_iterator(runtime_.path())) {
      if (entry.path().extension() != ".lock")
        return entry.path();
    }
    return {};
  }

  std::shared_ptr<RecordingDelegate> delegate_;
  testing::TempDir runtime_;
  ScopedVariable runtime_variable_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  testing::TempDir temporary_;
  ScopedVariable temporary_variable_{"TMPDIR", temporary_.path().string()};
  testing::TempDir home_;
  user_dirs::ScopedHomeOverride home_override_{home_.path()};
};

// The names of what is in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Launches, TheUrlsOfALaunchAreItsArgumentsWithASchemeAndItsFiles) {
  testing::TempDir folder;
  testing::write_file(folder / "page one.html", "<p>x");
  const std::string file = (folder / "page one.html").string();
  const std::vector<std::string> argv = {
      "orbitnest", "--url=https://switch.test/", "https://a.test/x?y=1", "-v",
      "mailto:someone@b.test", "127.0.0.1:8771/page.html", file, "no-such-file.html",
      "HTTP://Upper.test/", "--", "--after", "https://after.test/"};
  const std::vector<std::string> expected = {
      "https://a.test/x?y=1",  "mailto:someone@b.test",
      NSURL::file_url_with_path(file).absolute_string(), "HTTP://Upper.test/",
      "https://after.test/"};
  EXPECT_EQ(urls_in_arguments(argv), expected);
  EXPECT_EQ(NSURL::file_url_with_path(file).absolute_string().find(' '), std::string::npos);
  EXPECT_TRUE(urls_in_arguments({"orbitnest"}).empty());
  EXPECT_TRUE(urls_in_arguments({}).empty());
}

TEST_F(Launches, ALaterLaunchOfTheFolderHandsItsUrlsToTheFirstAndAnEmptyOneAsksForAReopen) {
  testing::TempDir data;
  auto first = claim_launch(data.path(), {"https://ignored.test/"});
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->handed_over);
  ASSERT_NE(first->listener, nullptr);

  // The same folder by another spelling is the same instance's.
  auto second = claim_launch(data.path() / "." / "", {"https://a.test/", "file:///tmp/b.html"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_EQ(second->listener, nullptr);
  auto third = claim_launch(data.path(), {});
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->handed_over);

  // Another folder is another instance's.
  testing::TempDir other;
  auto elsewhere = claim_launch(other.path(), {"https://c.test/"});
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_FALSE(elsewhere->handed_over);

  // The delegate hears of them once the application has finished launching, in order.
  EXPECT_TRUE(delegate_->launches.empty());
  app().finish_launching();
  EXPECT_EQ(delegate_->launches, (std::vector<std::vector<std::string>>{
                                     {"https://a.test/", "file:///tmp/b.html"}, {"(reopen)"}}));

  // Once the first instance is gone, the next launch is the folder's instance.
  first->listener.reset();
  auto after = claim_launch(data.path(), {"https://d.test/"});
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(after->handed_over);
}

TEST_F(Launches, EveryLaunchIsAnsweredAtOnceHoweverManyComeAndHoweverSlowlyOneWrites) {
  testing::TempDir data;
  auto instance = claim_launch(data.path(), {});
  ASSERT_TRUE(instance) << instance.error();
  ASSERT_NE(instance->listener, nullptr) << instance->unheard;

  // A launch that has said nothing yet, and one that stopped halfway.
  const auto connect_to_instance = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = address_of(socket_in_runtime_folder());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const int silent = connect_to_instance();
  const int halfway = connect_to_instance();
  ASSERT_EQ(::write(halfway, "orbitnest-launch 1\nurl https://half", 35), 35);

  // Many more at once, each of its own. An instance that waited on the slow ones would have
  // given up on them before it answered any other; the halfway one finishes then, at once, as its
  // time to do so is the instance's and how long sixty launches take is the machine's.
  constexpr int kLaunches = 60;
  const std::string rest = "-way.test/\nend\n";
  std::atomic<int> handed{0};
  std::promise<bool> slow_ones_heard_at_first_answer;
  auto first_answer = slow_ones_heard_at_first_answer.get_future();
  const auto still_listened_to = [](int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == -1 && errno == EAGAIN;
  };
  std::vector<std::jthread> launches;
  for (int i = 0; i < kLaunches; ++i) {
    launches.emplace_back([&, i] {
      auto claim = claim_launch(data.path(), {fmt::format("https://many.test/{}", i)});
      if (!claim || !claim->handed_over || handed++ != 0)
        return;
      const bool heard = still_listened_to(silent) && still_listened_to(halfway) &&
                         ::send(halfway, rest.data(), rest.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(rest.size()) &&
                         ::shutdown(halfway, SHUT_WR) == 0;
      slow_ones_heard_at_first_answer.set_value(heard);
    });
  }
  ASSERT_EQ(first_answer.wait_for(testing::scaled(std::chrono::seconds(10))),
            std::future_status::ready)
      << "no launch was answered";
  ASSERT_TRUE(first_answer.get()) << "the instance gave up on a slow launch to answer another";
  // The one that finished meanwhile is answered too.
  EXPECT_EQ(read_answer(halfway), "taken\n");
  for (std::jthread& launch : launches)
    launch.join();
  EXPECT_EQ(handed.load(), kLaunches);
  ::close(halfway);
  ::close(silent);

  app().finish_launching();
  std::vector<std::string> opened;
  for (const auto& launch : delegate_->launches)
    opened.insert(opened.end(), launch.begin(), launch.end());
  EXPECT_EQ(opened.size(), static_cast<std::size_t>(kLaunches + 1));
  EXPECT_NE(std::find(opened.begin(), opened.end(), "https://half-way.test/"), opened.end());
  // Launches that came together reach the delegate together.
  EXPECT_EQ(delegate_->launches.size(), 1u);
}

TEST_F(Launches, TheSocketIsAFileOfTheUsersOwnAndOneAKilledInstanceLeftIsReplaced) {
  testing::TempDir data;
  auto first = claim_launch(data.path(), {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(first->listener, nullptr) << first->unheard;
  const fs::path socket = socket_in_runtime_folder();
  struct stat info {};
  ASSERT_EQ(::lstat(socket.c_str(), &info), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The instance was killed: its socket stays, nobody answers on it.
  first->listener.reset();
  leave_dead_socket(socket);
  auto next = claim_launch(data.path(), {"https://a.test/"});
  ASSERT_TRUE(next) << next.error();
  ASSERT_NE(next->listener, nullptr) << next->unheard;
  auto later = claim_launch(data.path(), {"https://b.test/"});
  ASSERT_TRUE(later) << later.error();
  EXPECT_TRUE(later->handed_over);
}

TEST_F(Launches, WithoutARuntimeFolderOfTheUsersOwnTheTemporaryFolderHasOneOrTheInstanceStartsUnheard) {
  const fs::path own = temporary_ / fmt::format("orbitnest-{}", ::geteuid());
  // A runtime folder others may write to is none.
  ::chmod(runtime_.path().c_str(), 0777);
  testing::TempDir data;
  {
    auto claim = claim_launch(data.path(), {});
    ASSERT_TRUE(claim) << claim.error();
    ASSERT_NE(claim->listener, nullptr) << claim->unheard;
    struct stat info {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(fs::directory_iterator(runtime_.path()), fs::directory_iterator());
  }
  fs::remove_all(own);

  // Neither the temporary folder's folder nor the cache folder's can be had: the instance starts
  // all the same, and says why later starts will not reach it.
  const fs::path cached = home_ / ".cache/orbitnest-runtime";
  fs::create_directories(cached.parent_path());
  fs::create_directory_symlink(runtime_.path(), own);
  fs::create_directory_symlink(runtime_.path(), cached);
  auto claim = claim_launch(data.path(), {"https://a.test/"});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_FALSE(claim->handed_over);
  EXPECT_EQ(claim->listener, nullptr);
  EXPECT_NE(claim->unheard.find(own.string() + " is not a folder"), std::string::npos) << claim->unheard;
  EXPECT_NE(claim->unheard.find(cached.string() + " is not a folder"), std::string::npos) << claim->unheard;
  EXPECT_EQ(fs::directory_iterator(runtime_.path()), fs::directory_iterator());
}

// What was seen: another user made the temporary folder's folder first (or a link in its place);
// the first start ran unheard, and every later start of the data folder then ran into the
// engine's lock on the profile and ended, its address lost.
TEST_F(Launches, WhatAnotherUserLeftAtTheTemporaryFoldersNameGivesWayToAFolderInTheUsersCache) {
  const fs::path own = temporary_ / fmt::format("orbitnest-{}", ::geteuid());
  const fs::path cached = home_ / ".cache/orbitnest-runtime";
  ::chmod(runtime_.path().c_str(), 0777);
  const auto other = testing::other_user();
  testing::TempDir elsewhere;
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere.path(), own); }},
      {"a folder others may enter",
       [&] {
         fs::create_directory(own);
         ::chmod(own.c_str(), 0777);
       }},
      {"a plain file", [&] { testing::write_file(own, "x"); }},
  };
  if (other) {
    cases.push_back({"a folder of another user", [&] {
                       fs::create_directory(own);
                       ::chmod(own.c_str(), 0700);
                       ASSERT_EQ(::chown(own.c_str(), other->uid, other->gid), 0);
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    testing::TempDir data;
    auto first = claim_launch(data.path(), {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(first->listener, nullptr) << first->unheard;
    // Every later start finds the first where it chose to listen.
    for (const char* url : {"https://a.test/", "https://b.test/"}) {
      auto later = claim_launch(data.path(), {url});
      ASSERT_TRUE(later) << later.error();
      EXPECT_TRUE(later->handed_over) << later->unheard;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(cached.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(names_in(cached).size(), 2u) << "a socket and its lock";
    // Nothing was made in what the other left.
    EXPECT_EQ(fs::directory_iterator(elsewhere.path()), fs::directory_iterator());
    if (fs::is_directory(own) && !fs::is_symlink(own)) {
      EXPECT_TRUE(fs::is_empty(own));
    }
    first->listener.reset();
    EXPECT_TRUE(names_in(cached).empty()) << "the instance left its files";
    fs::remove_all(own);
  }
  app().finish_launching();
  std::size_t opened = 0;
  for (const auto& launch : delegate_->launches)
    opened += launch.size();
  EXPECT_EQ(opened, 2 * cases.size()) << "every later start was heard";
}

// Places of instances that were killed stay in the runtime folder until an instance holds them
// and removes them; the place of an instance that runs, and files of other programs, stay.
TEST_F(Launches, AnInstanceRemovesItsPlaceAsItEndsAndThePlacesKilledInstancesLeft) {
  testing::TempDir data;
  testing::TempDir running_data;
  auto running = claim_launch(running_data.path(), {});
  ASSERT_TRUE(running) << running.error();
  ASSERT_NE(running->listener, nullptr) << running->unheard;
  const std::vector<std::string> of_running = names_in(runtime_.path());
  ASSERT_EQ(of_running.size(), 2u);

  const fs::path killed = runtime_ / "orbitnest-launch-0123456789abcdef";
  leave_dead_socket(killed);
  testing::write_file(killed.string() + ".lock", "");
  testing::write_file(runtime_ / "orbitnest-launch-00000000000000ff.lock", "");
  leave_dead_socket(runtime_ / "orbitnest-launch-fedcba9876543210");
  testing::write_file(runtime_ / "orbitnest-launch-notours", "");
  testing::write_file(runtime_ / "another-program.sock", "");

  const std::vector<std::string> before = names_in(runtime_.path());
  auto claim = claim_launch(data.path(), {});
  ASSERT_TRUE(claim) << claim.error();
  ASSERT_NE(claim->listener, nullptr) << claim->unheard;
  const std::vector<std::string> after = names_in(runtime_.path());
  std::vector<std::string> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  EXPECT_EQ(gone, (std::vector<std::string>{"orbitnest-launch-00000000000000ff.lock",
                                            "orbitnest-launch-0123456789abcdef",
                                            "orbitnest-launch-0123456789abcdef.lock",
                                            "orbitnest-launch-fedcba9876543210"}));
  EXPECT_EQ(added.size(), 2u) << "the new instance's socket and lock";

  // The running instance still hears later starts.
  auto later = claim_launch(running_data.path(), {"https://a.test/"});
  ASSERT_TRUE(later) << later.error();
  EXPECT_TRUE(later->handed_over);

  claim->listener.reset();
  running->listener.reset();
  EXPECT_EQ(names_in(runtime_.path()),
            (std::vector<std::string>{"another-program.sock", "orbitnest-launch-notours"}));
}

// What another user did on this machine before the browser started: it held the name in the
// abstract socket namespace made of the user's uid and a hash of the data folder's path, and it
// tried to make files in the user's runtime folder.
TEST_F(Launches, AnotherUserTakesNothingThatKeepsTheFolderFromHavingItsInstance) {
  const auto nobody = testing::other_user();
  if (!nobody)
    GTEST_SKIP() << "acting as another user needs root";
  testing::TempDir data;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const fs::path canonical = fs::canonical(data.path());
  for (const unsigned char c : canonical.native()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  const std::string abstract = fmt::format("orbitnest-launch-{}-{:016x}", ::geteuid(), hash);
  const fs::path intruder_file = runtime_ / "made-by-another-user";
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  testing::ChildProcess other([&] {
    ::close(ready[0]);
    ::close(hold[1]);
    testing::become(*nobody);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, abstract.data(), abstract.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size());
    const char held = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                              ::listen(fd, 4) == 0
                          ? 'h'
                          : '-';
    const char made = ::open(intruder_file.c_str(), O_CREAT | O_WRONLY, 0666) >= 0 ? 'm' : '-';
    const char said[2] = {held, made};
    (void)!::write(ready[1], said, 2);
    char byte;
    (void)!::read(hold[0], &byte, 1);
    return 0;
  });
  ::close(ready[1]);
  ::close(hold[0]);
  char said[2] = {};
  ASSERT_EQ(::read(ready[0], said, 2), 2);
  EXPECT_EQ(said[0], 'h') << "the other user could not even take the abstract name";
  EXPECT_EQ(said[1], '-') << "the other user made a file in the runtime folder";

  auto first = claim_launch(data.path(), {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->handed_over);
  EXPECT_NE(first->listener, nullptr) << first->unheard;
  auto second = claim_launch(data.path(), {"https://a.test/"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over);
  ::close(hold[1]);
  ::close(ready[0]);
  EXPECT_EQ(other.wait(), 0);
}

TEST_F(Launches, NeitherSideTalksToAProcessOfAnotherUser) {
  const auto nobody = testing::other_user();
  if (!nobody)
    GTEST_SKIP() << "acting as another user needs root";
  testing::TempDir data;
  auto instance = claim_launch(data.path(), {});
  ASSERT_TRUE(instance) << instance.error();
  ASSERT_NE(instance->listener, nullptr) << instance->unheard;
  const fs::path socket = socket_in_runtime_folder();

  // The instance hears nothing from another user, even one whose way to it was opened.
  ::chmod(runtime_.path().c_str(), 0711);
  ::chmod(socket.c_str(), 0666);
  testing::ChildProcess client([&] {
    testing::become(*nobody);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = address_of(socket);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return 2;
    const std::string message = "orbitnest-launch 1\nurl https://stranger.test/\nend\n";
    // The instance may have closed it already.
    (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    return read_answer(fd).empty() ? 0 : 1;
  });
  EXPECT_EQ(client.wait(), 0) << "1: the instance answered another user; 2: it was out of reach";
  app().finish_launching();
  EXPECT_TRUE(delegate_->launches.empty());

  // A launch finds a process of another user listening in its instance's place (holding the
  // instance's lock): it hands nothing over and starts on its own.
  instance->listener.reset();
  const fs::path lock = socket.string() + ".lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  testing::ChildProcess impostor([&] {
    ::close(ready[0]);
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (held < 0 || ::flock(held, LOCK_EX) != 0)
      return 100;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(socket.c_str());
    const sockaddr_un address = address_of(socket);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return 101;
    // The listening process's user is what the other side sees.
    testing::become(*nobody);
    if (::listen(fd, 4) != 0)
      return 102;
    (void)!::write(ready[1], "r", 1);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0)
      return 103;
    const int connection = ::accept(fd, nullptr, nullptr);
    return static_cast<int>(std::min<std::size_t>(read_answer(connection).size(), 99));
  });
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  auto claim = claim_launch(data.path(), {"https://secret.test/"});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_FALSE(claim->handed_over);
  EXPECT_EQ(claim->listener, nullptr);
  EXPECT_NE(claim->unheard.find("another user"), std::string::npos) << claim->unheard;
  EXPECT_EQ(impostor.wait(), 0) << "bytes the other user's process got (100+: it failed)";
}

}  // namespace
}  // namespace orbitnest::appkit
