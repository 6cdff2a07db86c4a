#include "platform/cef/devtools_pipe.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace orbitnest::cef::detail {
namespace {

using namespace std::chrono_literals;

// The engine's ends of the two pipes, written and read by the test in its place.
struct FakeEngine {
  int to_us = -1;
  int from_us = -1;
  std::unique_ptr<DevToolsPipe> pipe;

  FakeEngine() {
    int engine_writes[2], engine_reads[2];
    EXPECT_EQ(::pipe(engine_writes), 0);
    EXPECT_EQ(::pipe(engine_reads), 0);
    to_us = engine_writes[1];
    from_us = engine_reads[0];
    pipe = std::make_unique<DevToolsPipe>(engine_reads[1], engine_writes[0]);
  }
  ~FakeEngine() {
    ::close(to_us);
    pipe->stop();
    ::close(from_us);
  }
  void write(const std::string& message) {
    const std::string framed = message + '\0';
    ASSERT_EQ(::write(to_us, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }
};

TEST(DevToolsPipe, DropsOnlyTheIgnoredEventsAndStampsTheOthersWithTheirArrival) {
  FakeEngine engine;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<DevToolsEvent> events;
  engine.pipe->ignore_events({"Network.dataReceived", "Network.responseReceivedExtraInfo"});
  const auto before = std::chrono::steady_clock::now();
  engine.pipe->start(
      [&](const DevToolsEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        arrived.notify_all();
      },
      nullptr, nullptr);

  // Written in one go, so that every message after the first waits behind others.
  engine.write(std::string(R"({"method":"Network.dataReceived","params":{"requestId":"1"}})") +
               '\0' + R"({"method":"Network.dataReceivedLater","params":{}})" + '\0' +
               R"({"method":"Network.responseReceivedExtraInfo","params":{}})" + '\0' +
               R"({"method":"Fetch.requestPaused","params":{"requestId":"7"},"sessionId":"S"})" +
               '\0' + R"({"params":{},"method":"Network.dataReceived"})");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return events.size() == 3; }))
      << events.size() << " events";
  EXPECT_EQ(events[0].method, "Network.dataReceivedLater") << "a longer name is another event";
  EXPECT_EQ(events[1].method, "Fetch.requestPaused");
  EXPECT_EQ(events[1].session_id, "S");
  EXPECT_EQ(events[1].params.value("requestId", ""), "7");
  EXPECT_EQ(events[2].method, "Network.dataReceived") << "an event written another way is read";
  for (const auto& event : events) {
    EXPECT_GE(event.received, before);
    EXPECT_LE(event.received, std::chrono::steady_clock::now());
  }
}

}  // namespace
}  // namespace orbitnest::cef::detail
