#include "platform/cef/engine/devtools_pipe.h"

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
  // -1 means already closed, which lets a test hang up early without the destructor closing the
  // descriptor twice.
  int to_us = -1;
  int from_us = -1;
  std::unique_ptr<DevToolsPipe> pipe;

  FakeEngine() {
    // pipe() puts the read end at index 0 and the write end at 1, so each side keeps one end of
    // each pair.
    int engine_writes[2], engine_reads[2];
    EXPECT_EQ(::pipe(engine_writes), 0);
    EXPECT_EQ(::pipe(engine_reads), 0);
    to_us = engine_writes[1];
    from_us = engine_reads[0];
    pipe = std::make_unique<DevToolsPipe>(engine_reads[1], engine_writes[0]);
  }
  ~FakeEngine() {
    if (to_us >= 0)
      ::close(to_us);
    // The read end is closed only after stop() returns, since writing to a pipe that has no reader
    // raises SIGPIPE.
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
  // Set before start(), so that even the first message meets the filter.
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
  // Five messages go in and two are dropped, which leaves three. The wait gives up the mutex while
  // it sleeps, so the event handler can take it.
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

// An engine that dies while a new page is being set up fails the pending calls, whose handlers
// send the next step: each of those is answered with its failure at once, never left waiting.
TEST(DevToolsPipe, AHandlerThatSendsAgainAfterTheEngineClosedGetsItsFailure) {
  FakeEngine engine;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::string> failures;
  bool closed = false;
  engine.pipe->start([](const DevToolsEvent&) {}, nullptr, [&] {
    std::lock_guard lock(mutex);
    closed = true;
    done.notify_all();
  });
  DevToolsPipe& pipe = *engine.pipe;
  // Takes the mutex itself and frees it on return, so the handlers below hold no lock when they
  // send again, even if that send answers them before it returns.
  const auto note = [&](Result<json::Value> reply) {
    std::lock_guard lock(mutex);
    failures.push_back(reply ? "answered" : reply.error().message());
    done.notify_all();
  };
  // Nothing ever replies to this call; closing the engine's end is what fails it, and each failure
  // then sends the next step.
  pipe.send("Runtime.runIfWaitingForDebugger", json::Value::object(), "S",
            [&](Result<json::Value> reply) {
              note(std::move(reply));
              pipe.send("Runtime.evaluate", {{"expression", "0"}}, "S",
                        [&](Result<json::Value> again) {
                          note(std::move(again));
                          pipe.send("Page.navigate", {{"url", "about:blank"}}, "S", note);
                        });
            });
  ::close(engine.to_us);
  // Keeps the destructor from closing a number the system may have given out again.
  engine.to_us = -1;
  std::unique_lock lock(mutex);
  // Waits for the close handler and all three failures together, so the test does not depend on
  // which comes first.
  ASSERT_TRUE(done.wait_for(lock, 5s, [&] { return closed && failures.size() == 3; }))
      << failures.size() << " of 3 calls answered";
  // The first call was pending when the connection ended, while the last was sent afterwards,
  // hence the two different messages.
  EXPECT_NE(failures[0].find("closed its connection"), std::string::npos) << failures[0];
  EXPECT_NE(failures[2].find("Page.navigate: the engine connection is closed"), std::string::npos)
      << failures[2];
}

}  // namespace
}  // namespace orbitnest::cef::detail
