// The parts of a run that need no browser: the command channel and handle, the texts shown to
// the model, the resolution of the model's action, and the runs that end before a page is read.

#include "core/agent/agent_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/agent/answer_query.h"
#include "core/llm/agent_step.h"
#include "tests/core/agent/event_printing.h"

namespace orbitnest::agent {
namespace {

using llm::ChatMessage;
using llm::RawAgentAction;
using safeguards::AgentAction;

// A port where nothing listens: the DevTools endpoint of a browser that is not running.
constexpr std::uint16_t kDeadPort = 1;

// The sender stays in scope until this function returns, so the run sees an open, empty channel
// and a stop flag that is never raised. The events are read only after run_agent has returned.
std::vector<TabAgentEvent> run_to_end(const AgentRunRequest& request) {
  std::vector<TabAgentEvent> events;
  auto [sender, receiver] = make_command_channel();
  std::atomic<bool> stop{false};
  run_agent(request, receiver, stop, [&](TabAgentEvent event) { events.push_back(std::move(event)); });
  return events;
}

// Wraps one event kind, such as AgentEvent::Failed, with its tab id, so that expected events can
// be compared whole with the received ones.
TabAgentEvent event(std::uint64_t tab, auto value) { return TabAgentEvent{tab, AgentEvent{std::move(value)}}; }

TEST(CommandChannelTest, OrderedUnboundedAndClosedWhenEitherEndGoes) {
  auto [sender, receiver] = make_command_channel();
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  // All 1000 sends finish before the first receive on this same thread, so a queue with a smaller
  // limit would either refuse one and fail here or block forever.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sender.send(AgentCommand{AgentCommand::Steer{std::to_string(i)}}));
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(receiver.try_receive(), (AgentCommand{AgentCommand::Steer{std::to_string(i)}}));

  // A waiting receiver gets the next command from another thread, then sees the channel closed
  // once the sender is gone and nothing is left.
  std::thread writer([sender = std::move(sender)]() mutable {
    // The pause gives the main thread time to be waiting inside receive() before the command
    // arrives. The result is the same if it is not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)sender.send(AgentCommand{AgentCommand::Deny{}});
    // The closure owns the sender and is destroyed only when the thread ends. This second pause
    // keeps the channel open and empty for a while, so the next receive() has to be woken by the
    // closing rather than by a command.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  EXPECT_EQ(receiver.receive(), AgentCommand{AgentCommand::Deny{}});
  // From receive(), nullopt means closed and drained; from try_receive() above it also meant
  // merely empty.
  EXPECT_EQ(receiver.receive(), std::nullopt);
  // The checks before this join are EXPECT, not ASSERT: an early return would destroy a joinable
  // thread and terminate the program.
  writer.join();

  auto [orphan_sender, gone] = make_command_channel();
  { auto dropped = std::move(gone); }
  EXPECT_FALSE(orphan_sender.send(AgentCommand{AgentCommand::Stop{}}));
}

// Either end may be the last owner of the queue, in either order and from two threads (the window
// drops its handle while the run thread ends): the sanitizer builds catch a queue freed while locked.
TEST(CommandChannelTest, EitherEndMayBeTheLastOwner) {
  // Odd rounds keep the sender until the loop body ends, after the join, so the sender is the last
  // owner. Even rounds drop it while the thread may still be dropping the receiver, so either end
  // can be last. The unread command means the queue is not empty when it is freed.
  for (int round = 0; round < 200; ++round) {
    auto [sender, receiver] = make_command_channel();
    (void)sender.send(AgentCommand{AgentCommand::Steer{"pending"}});
    std::thread run([receiver = std::move(receiver)]() mutable { auto ended = std::move(receiver); });
    if (round % 2 == 0) { auto dropped = std::move(sender); }
    run.join();
  }
}

TEST(AgentHandleTest, StopRaisesTheFlagBeforeTheCommandAndSurvivesAnEndedRun) {
  auto [sender, receiver] = make_command_channel();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  AgentHandle handle(std::move(sender), flag);
  handle.send(AgentCommand{AgentCommand::Approve{"edited"}});
  // An ordinary command leaves the shared flag alone; only stop() raises it.
  EXPECT_FALSE(handle.stop_requested());
  handle.stop();
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(receiver.try_receive(), (AgentCommand{AgentCommand::Approve{"edited"}}));
  // Stop queues behind the unread Approve, so a run that looked only at the channel would meet the
  // approval first. The flag shows the stop without draining the queue.
  EXPECT_EQ(receiver.try_receive(), AgentCommand{AgentCommand::Stop{}});

  { auto ended = std::move(receiver); }
  handle.stop();  // the run is gone: nothing happens
  handle.send(AgentCommand{AgentCommand::Steer{"late"}});
}

TEST(StepLimitTest, ClampedToOneThroughFifty) {
  // Pairs of configured value and expected limit: 0 is raised to 1, while 51 and 200 are lowered
  // to 50.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {12, 12}, {50, 50}, {51, 50}, {200, 50}};
  for (auto [configured, limit] : cases) EXPECT_EQ(step_limit(configured), limit) << configured;
}

// The headings and the blank line before the excerpt are printed even when there are no elements
// or no text. An href appears only when it is not empty, an empty name still prints as a pair of
// quotes, and quotes inside a name are not escaped.
TEST(ObservationTextTest, ElementsHrefsAndTheExcerpt) {
  cdp::PageObservation page{"https://shop.test/cart", "Cart", "Total $25\nThanks", {}};
  EXPECT_EQ(observation_text(3, page),
            "Step 3 observation\nURL: https://shop.test/cart\nTitle: Cart\nInteractive elements:\n"
            "\nVisible text excerpt:\nTotal $25\nThanks");

  page.elements = {
      {1, "a", "link", "Next page", "https://shop.test/next", "a#next", {}},
      {2, "button", "button", "", "", "button", {}},
      {3, "input", "textbox", "Say \"hi\"", "", "#q", {}},
  };
  page.text_excerpt = "";
  EXPECT_EQ(observation_text(1, page),
            "Step 1 observation\nURL: https://shop.test/cart\nTitle: Cart\nInteractive elements:\n"
            "[1] link \"Next page\" href=https://shop.test/next\n"
            "[2] button \"\"\n"
            "[3] textbox \"Say \"hi\"\"\n"
            "\nVisible text excerpt:\n");
}

TEST(ResolveActionTest, ElementsAreLookedUpAndOnlyWebAddressesAreOpened) {
  const safeguards::ElementRect rect{10, 20, 100, 30};
  const cdp::PageObservation page{"https://a.test/", "A", "", {{7, "button", "button", "Save", "", "#save", rect},
                                                               {12, "input", "textbox", "Name", "", "#name", rect}}};
  struct Case {
    RawAgentAction raw;
    // Empty when the action must be refused; only then is the error text compared.
    std::optional<AgentAction> action;
    std::string error;
  } cases[] = {
      {{RawAgentAction::Click{7}}, AgentAction{AgentAction::Click{"Save", "#save", "button", 7, rect}}, ""},
      {{RawAgentAction::Type{12, "Ada", true}}, AgentAction{AgentAction::Type{"Name", "Ada", 12, rect, true}}, ""},
      {{RawAgentAction::Click{17}}, std::nullopt, "Model referenced unknown element_id 17"},
      {{RawAgentAction::Type{0, "x", false}}, std::nullopt, "Model referenced unknown element_id 0"},
      {{RawAgentAction::Scroll{"up", -2147483647 - 1}},
       AgentAction{AgentAction::Scroll{"up", -2147483647 - 1}}, ""},
      {{RawAgentAction::Done{"All set"}}, AgentAction{AgentAction::Done{"All set"}}, ""},
      {{RawAgentAction::Navigate{"https://b.test/x"}}, AgentAction{AgentAction::Navigate{"https://b.test/x"}}, ""},
      {{RawAgentAction::OpenTab{"HTTP://b.test/"}}, AgentAction{AgentAction::OpenTab{"HTTP://b.test/"}}, ""},
      {{RawAgentAction::Navigate{"file:///etc/passwd"}}, std::nullopt,
       "Refused to open file:///etc/passwd: only http and https addresses are allowed"},
      {{RawAgentAction::OpenTab{"chrome://settings"}}, std::nullopt,
       "Refused to open chrome://settings: only http and https addresses are allowed"},
      {{RawAgentAction::Navigate{"javascript:alert(1)"}}, std::nullopt,
       "Refused to open javascript:alert(1): only http and https addresses are allowed"},
      {{RawAgentAction::OpenTab{"b.test/no-scheme"}}, std::nullopt,
       "Refused to open b.test/no-scheme: only http and https addresses are allowed"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_action(c.raw, page);
    if (c.action) {
      // ASSERT leaves the test before the next line could dereference a result that holds an
      // error.
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, *c.action);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().message(), c.error);
    }
  }
}

// A tab with no text gets a placeholder line instead of an empty block, so each listed tab still
// has a body.
TEST(QueryTextTest, AskAndMultiTabMessages) {
  EXPECT_EQ(ask_message_text("https://a.test/", "A", "Body text", "What is it?"),
            "Page URL: https://a.test/\nPage Title: A\n\nVisible content:\nBody text\n\nQuestion: What is it?");
  EXPECT_EQ(multitab_message_text({{1, "One", "https://one.test/", "first text"}, {2, "Two", "https://two.test/", ""}},
                                  "Compare"),
            "Open tabs in active Space:\n\n"
            "[Tab 1] One (https://one.test/)\nfirst text\n\n"
            "[Tab 2] Two (https://two.test/)\n(no readable body text)\n\n"
            "User question: Compare");
}

// Of messages 1 to 10, the first two are dropped and 3 to 10 fill indexes 0 to 7. The question is
// not counted among the eight, which makes nine in all.
TEST(QueryTextTest, HistoryKeepsTheNewestEightThenTheQuestion) {
  std::vector<ChatMessage> history;
  for (int i = 1; i <= 10; ++i) history.push_back(ChatMessage::text(i % 2 ? "user" : "assistant", std::to_string(i)));
  const auto messages = query_messages(history, ChatMessage::text("user", "new"));
  // ASSERT, because messages[7] below would read out of range on a shorter list.
  ASSERT_EQ(messages.size(), 9u);
  EXPECT_EQ(messages.front().content, "3");
  EXPECT_EQ(messages[7].content, "10");
  EXPECT_EQ(messages.back().content, "new");
  EXPECT_EQ(query_messages({}, ChatMessage::text("user", "only")).size(), 1u);
}

TEST(RunStartTest, AiOffSendsOneFailureAndNothingElse) {
  for (auto mode : {AgentMode::Act, AgentMode::Ask, AgentMode::MultiTab}) {
    AgentRunRequest request;
    request.goal = "do it";
    request.tab_id = 5;
    request.mode = mode;
    request.config.ai_enabled = false;
    // Comparing the whole list also proves that no Started event comes before the failure, unlike
    // in the runs below.
    EXPECT_EQ(run_to_end(request),
              std::vector{event(5, AgentEvent::Failed{"AI is turned off. Enable AI in the sidebar to run tasks."})});
  }
}

// Act and Ask report the reason their one page could not be reached, which differs with and
// without a target id. MultiTab gives the same message for both, since its only listed tab yields
// nothing to read.
TEST(RunStartTest, NoBrowserEndsEveryModeWithItsReadableFailure) {
  // Without a target id the tab has no page: the endpoint is not even asked.
  constexpr std::string_view kNoPage = "No page target asked for: the tab has no page in the engine";
  struct Case {
    AgentMode mode;
    std::string target_id;
    std::string message;
  } cases[] = {
      {AgentMode::Act, "T9", "failed to reach local CDP endpoint"},
      {AgentMode::Ask, "T9", "failed to reach local CDP endpoint"},
      {AgentMode::MultiTab, "T9", "No live tabs available to inspect in this Space."},
      {AgentMode::Act, "", std::string(kNoPage)},
      {AgentMode::Ask, "", std::string(kNoPage)},
      {AgentMode::MultiTab, "", "No live tabs available to inspect in this Space."},
  };
  for (const auto& c : cases) {
    AgentRunRequest request;
    request.goal = "Compare";
    request.tab_id = 9;
    request.target_id = c.target_id;
    request.cdp_port = kDeadPort;
    request.mode = c.mode;
    // Filled for every mode, with the same target id as the request, so one loop body serves all
    // six cases.
    request.tabs = {{9, "Nine", "https://nine.test/", c.target_id}};
    EXPECT_EQ(run_to_end(request),
              (std::vector{event(9, AgentEvent::Started{"Compare"}), event(9, AgentEvent::Failed{c.message})}));
  }
}

TEST(RunStartTest, SpawnedRunReportsFromItsOwnThread) {
  // The callback holds these locals by reference from another thread, so they must outlive its
  // last call. The test therefore waits for both expected events before it returns.
  std::mutex mutex;
  std::condition_variable done;
  std::vector<TabAgentEvent> events;
  std::thread::id run_thread;
  AgentRunRequest request;
  request.goal = "q";
  request.tab_id = 3;
  request.target_id = "T3";
  request.cdp_port = kDeadPort;
  request.mode = AgentMode::Ask;
  auto handle = spawn_agent_run(std::move(request), [&](TabAgentEvent event) {
    // The lock is held through notify_all, so the test cannot wake, return and destroy the
    // condition variable while it is still being notified.
    std::lock_guard lock(mutex);
    run_thread = std::this_thread::get_id();
    events.push_back(std::move(event));
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate also covers events that arrived before the wait began. Two are expected, Started
  // and then Failed; the time limit turns a silent run into a failure instead of a hang. The lock
  // is held again afterwards, which covers the reads below.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() == 2; }));
  EXPECT_NE(run_thread, std::this_thread::get_id());
  EXPECT_EQ(events.back(), event(3, AgentEvent::Failed{"failed to reach local CDP endpoint"}));
  handle.stop();  // after the end: ignored
}

}  // namespace
}  // namespace orbitnest::agent
