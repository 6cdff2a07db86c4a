// Agent runs end to end: a scripted model on a local provider server that answers in the real
// wire formats, and a real headless Chromium showing local test pages.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/agent/agent_run.h"
#include "core/agent/answer_query.h"
#include "core/cdp/session.h"
#include "core/llm/agent_step.h"
#include "tests/core/agent/event_printing.h"
#include "platform/json/json.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/http_test_server.h"
#include "tests/support/model_provider_replies.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::agent {
namespace {

using Clock = std::chrono::steady_clock;
using config::ProviderKind;
using testing::HeadlessChromium;
using testing::HttpTestServer;
using testing::ModelDialect;
using testing::ScriptedResponse;

// One browser serves the tests here, so pages of different tests share it. Each test therefore
// opens tabs of its own and finds them by target id.
HeadlessChromium& browser() { return HeadlessChromium::shared(); }

// Replaces the reply's headers with an HTML content type, so that Chromium builds a page with
// elements and scripts from the body instead of showing it as text.
ScriptedResponse html(std::string body) {
  auto response = ScriptedResponse::text(std::move(body));
  response.headers = {{"content-type", "text/html; charset=utf-8"}};
  return response;
}

// A page of the shared browser, known by its target id as the window knows its tabs' pages;
// closed at the end.
class BrowserTab {
 public:
  // Uses two connections: a short one to the browser creates the target, and a lasting one to the
  // new page serves eval(). A failure in either throws from value() and fails the test.
  explicit BrowserTab(const std::string& url) : url_(url) {
    auto control = cdp::CdpSession::connect(browser().browser_ws_url()).value();
    target_id_ = control.call("Target.createTarget", json::Value({{"url", url}})).value()["targetId"].get<std::string>();
    session_.emplace(cdp::CdpSession::connect("ws://127.0.0.1:" + std::to_string(browser().port()) +
                                              "/devtools/page/" + target_id_)
                         .value());
    // A new target shows a complete about:blank first.
    wait_for("document.readyState === 'complete' && location.href === " + json::Value(url).dump());
  }
  ~BrowserTab() {
    // Failures are ignored here: a destructor must not throw, and the browser may already be gone
    // when a test ends.
    if (auto control = cdp::CdpSession::connect(browser().browser_ws_url()))
      (void)control->call("Target.closeTarget", json::Value({{"targetId", target_id_}}));
  }

  const std::string& url() const { return url_; }
  const std::string& target_id() const { return target_id_; }

  // Evaluates in the page and returns the result as JSON. Throws when the call fails, because it
  // is used inside expressions where an ASSERT cannot stand.
  json::Value eval(const std::string& expression) {
    const auto returned = session_->call(
        "Runtime.evaluate", json::Value({{"expression", expression}, {"returnByValue", true}}));
    if (!returned) throw std::runtime_error(returned.error().to_string());
    const auto& remote = (*returned)["result"];
    // JavaScript's undefined comes back without a "value" and becomes JSON null. Tests that mean
    // "not set" therefore compare with undefined inside the page and expect true.
    return remote.contains("value") ? remote["value"] : json::Value();
  }
  // Polls every 20 ms, for 15 seconds stretched by the machine's wait scale, and throws with the
  // condition when time runs out.
  void wait_for(const std::string& condition) {
    const auto deadline = Clock::now() + testing::scaled(std::chrono::seconds(15));
    while (Clock::now() < deadline) {
      // The double negation turns a truthy value, such as a non-empty string, into a real boolean;
      // otherwise the comparison with true would fail.
      if (eval("!!(" + condition + ")") == true) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("page never reached: " + condition);
  }

 private:
  std::string url_;
  std::string target_id_;
  std::optional<cdp::CdpSession> session_;
};

// Every event of a run, as the window's sink would receive them; shared with the run thread so a
// test that fails early leaves nothing dangling.
class EventLog {
 public:
  AgentEventSink sink() {
    // The lambda holds its own reference to the state, so the run may still deliver events after
    // the EventLog is gone. The lock is needed because events arrive on the run's thread while the
    // test reads.
    return [state = state_](TabAgentEvent event) {
      std::lock_guard lock(state->mutex);
      state->events.push_back(std::move(event.event));
      state->changed.notify_all();
    };
  }
  // Waits until some event satisfies `match`.
  bool wait_for(const std::function<bool(const AgentEvent&)>& match,
                std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(state_->mutex);
    // The predicate looks through the events recorded so far, so one that arrived before this call
    // counts too and no wake-up can be missed. It also means that waiting twice for the same kind
    // of event returns at once. The result is false on a time-out.
    return state_->changed.wait_for(lock, testing::scaled(timeout), [&] {
      return std::any_of(state_->events.begin(), state_->events.end(), match);
    });
  }
  template <typename E>
  bool wait_for_count(std::size_t count) {
    return wait_for_n([](const AgentEvent& e) { return std::holds_alternative<E>(e.value); }, count);
  }
  // A run of several steps reads and acts on the page over the engine at each: on a loaded machine
  // one that takes four seconds took over thirty.
  bool wait_for_end() {
    return wait_for(
        [](const AgentEvent& e) {
          // These four kinds close a run: act runs end in one of the first three, questions in
          // AnswerDone, Failed or Stopped. A run whose thread is asked to stop while the model is
          // silent may send none of them, so that test joins the thread instead.
          return std::holds_alternative<AgentEvent::Finished>(e.value) ||
                 std::holds_alternative<AgentEvent::Failed>(e.value) ||
                 std::holds_alternative<AgentEvent::Stopped>(e.value) ||
                 std::holds_alternative<AgentEvent::AnswerDone>(e.value);
        },
        std::chrono::seconds(120));
  }
  // Returns a copy, so a test can walk through it without the lock while the run goes on adding
  // events.
  std::vector<AgentEvent> events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }

 private:
  bool wait_for_n(const std::function<bool(const AgentEvent&)>& match, std::size_t count) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, testing::scaled(std::chrono::seconds(30)), [&] {
      return static_cast<std::size_t>(std::count_if(state_->events.begin(), state_->events.end(), match)) >= count;
    });
  }
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AgentEvent> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

AgentEvent ev(auto value) { return AgentEvent{std::move(value)}; }

// What the scripted model was sent at one turn.
struct ModelTurn {
  // Taken when the request reaches the server; the differences between turns show the pause after
  // a step.
  Clock::time_point at;
  json::Value body;
  // The text of the newest message (the observation of an act step).
  std::string last_text;
};

// Accepts both shapes of content: a plain string, or a list of blocks from which the first text is
// taken, past an image in front. Without a text block the result is empty.
std::string message_text(const json::Value& message) {
  const auto& content = message["content"];
  if (content.is_string()) return content.get<std::string>();
  for (const auto& block : content) {
    if (block["type"] == "text") return block["text"].get<std::string>();
  }
  return "";
}

// The element id that an observation gives the element with this label.
std::uint64_t element_id(const std::string& observation, const std::string& label) {
  std::smatch match;
  // A line such as [3] button "Save" gives 3 for the label Save. The label goes into the pattern
  // as it is, so it must not contain characters with a meaning in regular expressions.
  const std::regex line("\\[(\\d+)\\] [^ ]* \"" + label + "\"");
  // Thrown inside a script, this becomes a reply with status 599, so the run fails with this text
  // in its events instead of hanging.
  if (!std::regex_search(observation, match, line)) throw std::runtime_error("no element " + label);
  return std::stoull(match[1]);
}

// A model provider on 127.0.0.1 that answers turn by turn from a script; each script entry
// sees what was sent and returns the model's reply text. The last entry repeats.
class ScriptedModel {
 public:
  using Turn = std::function<std::string(const ModelTurn&)>;

  explicit ScriptedModel(ProviderKind kind = ProviderKind::Anthropic) : kind_(kind) {
    // Anthropic has its own wire format; the other providers used here share the OpenAI-compatible
    // one. path() makes the same split, and the two have to stay in step.
    const auto dialect = kind == ProviderKind::Anthropic ? ModelDialect::Anthropic : ModelDialect::OpenAiCompatible;
    server_.on_request(path(), [this, dialect](const testing::RecordedRequest& request) {
      ModelTurn turn{Clock::now(), json::parse_strict(request.body).value(), ""};
      turn.last_text = message_text(turn.body["messages"].back());
      Turn script;
      std::function<ScriptedResponse(const ModelTurn&)> raw;
      {
        // The callable is copied out and the lock released before it runs. A script may block, for
        // instance while waiting for the run's handle, and turns() must stay usable during that
        // time.
        std::lock_guard lock(mutex_);
        // Recorded before the reply is made, so a test can see that the model was asked even when
        // the answer is held back.
        turns_.push_back(turn);
        raw = raw_;
        // With three entries, turn 1 takes index 0 and turn 5 takes min(5, 3) - 1 = 2, the last
        // one again. There must be at least one entry, or respond() must be set; otherwise the
        // index is out of range and at() throws.
        if (!raw) script = script_.at(std::min(turns_.size(), script_.size()) - 1);
      }
      if (raw) return raw(turn);
      try {
        return testing::model_reply(dialect, script(turn));
      } catch (const std::exception& error) {
        // A script that cannot answer fails the run with its reason instead of the process.
        return ScriptedResponse::text(std::string("script failed: ") + error.what(), 599);
      }
    });
  }

  std::string path() const {
    return kind_ == ProviderKind::Anthropic ? "/v1/messages" : "/v1/chat/completions";
  }
  // Points the chosen provider at the local server. Just Anthropic gets a key here: the local
  // providers are used without one, and the OpenRouter test adds its own.
  config::AppConfig config() const {
    config::AppConfig config;
    config.active_provider = kind_;
    config.base_urls[std::string(config::provider_info(kind_).map_key)] = server_.url(path());
    if (kind_ == ProviderKind::Anthropic) config.set_api_key(kind_, "test-key");
    return config;
  }
  void script(std::vector<Turn> turns) {
    std::lock_guard lock(mutex_);
    script_ = std::move(turns);
  }
  // Answers every turn with this response instead of a scripted text.
  void respond(std::function<ScriptedResponse(const ModelTurn&)> raw) {
    // Takes precedence over script() from the next turn on, since the handler tries this callable
    // first.
    std::lock_guard lock(mutex_);
    raw_ = std::move(raw);
  }
  std::vector<ModelTurn> turns() const {
    std::lock_guard lock(mutex_);
    return turns_;
  }

 private:
  ProviderKind kind_;
  HttpTestServer server_;
  mutable std::mutex mutex_;
  std::vector<Turn> script_;
  std::vector<ModelTurn> turns_;
  std::function<ScriptedResponse(const ModelTurn&)> raw_;
};

// Builds the text a model would write for one step: a JSON object with the thought and the action,
// sent as a string inside the provider's reply.
std::string step_json(std::string thought, json::Value action) {
  return json::Value({{"thought", std::move(thought)}, {"action", std::move(action)}}).dump();
}
json::Value click(std::uint64_t id) { return {{"type", "click"}, {"element_id", id}}; }

// Holds the handle of a spawned run for the model script, which may run before spawn returns.
class HandleSlot {
 public:
  void set(AgentHandle handle) {
    std::lock_guard lock(mutex_);
    handle_.emplace(std::move(handle));
    ready_.notify_all();
  }
  // Waits without a time limit until set() is called, so a test whose script uses this must hand
  // the spawned handle over.
  void with(const std::function<void(AgentHandle&)>& use) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return handle_.has_value(); });
    // Runs with the lock held: the callback must not call back into this slot, since the mutex is
    // not recursive.
    use(*handle_);
  }
  void drop() {
    std::lock_guard lock(mutex_);
    handle_.reset();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<AgentHandle> handle_;
};

// Collects what an act run needs; a test changes single fields afterwards. The tab id is a number
// chosen by the test, while the target id is what ties the run to the page.
AgentRunRequest act_request(const ScriptedModel& model, const BrowserTab& tab, std::uint64_t tab_id,
                            std::string goal) {
  AgentRunRequest request;
  request.goal = std::move(goal);
  request.config = model.config();
  request.tab_id = tab_id;
  request.target_id = tab.target_id();
  request.cdp_port = browser().port();
  request.mode = AgentMode::Act;
  return request;
}

// The parts are there to be checked from outside: Save copies the field into the status line,
// which shows that typing reached it, "Add one" counts clicks, and the height of 3000px leaves
// room to scroll.
constexpr std::string_view kFormPage = R"HTML(<!doctype html>
<title>Profile form</title>
<body style="height:3000px">
<input id="name" aria-label="Name">
<button onclick="document.getElementById('status').textContent = 'Saved ' + document.getElementById('name').value">Save</button>
<a href="/next">Next page</a>
<button onclick="window.clicks = (window.clicks || 0) + 1">Add one</button>
<p id="status">Not saved</p>
</body>)HTML";

TEST(AgentActChromiumTest, FillsClicksNavigatesAndFinishesWithEventsInOrder) {
  HttpTestServer pages;
  pages.on("/form", html(std::string(kFormPage)));
  pages.on("/next", html("<title>Next</title><p>the next page</p>"));
  BrowserTab tab(pages.url("/form"));
  ScriptedModel model;
  HandleSlot handle;
  model.script({
      [](const ModelTurn& t) {
        // Ids come from the observation just sent, so a script looks them up by label instead of
        // fixing a number.
        return step_json("Fill in the name", {{"type", "type"}, {"element_id", element_id(t.last_text, "Name")},
                                              {"text", "Ada"}});
      },
      [&](const ModelTurn& t) {
        // Answers with nothing pending are stale: the run drops them at its next step.
        handle.with([](AgentHandle& h) {
          h.send(AgentCommand{AgentCommand::Approve{"x"}});
          h.send(AgentCommand{AgentCommand::Deny{}});
        });
        // Because the stale answers are dropped, this click must still go through; a stored Deny
        // would have blocked it, and the log below would differ.
        return step_json("Save it", click(element_id(t.last_text, "Save")));
      },
      [&](const ModelTurn&) {
        // Sent during turn 3, but the run picks it up at the start of the next step. Step 3
        // therefore still navigates, and the steering is logged under step 4.
        handle.with([](AgentHandle& h) { h.send(AgentCommand{AgentCommand::Steer{"Prefer the next page"}}); });
        return step_json("Go on", {{"type", "navigate"}, {"url", pages.url("/next")}});
      },
      [](const ModelTurn&) { return step_json("   ", {{"type", "done"}, {"summary", "Saved Ada"}}); },
  });
  EventLog log;
  // The run may reach the second script entry before this assignment is done; the slot makes the
  // script wait for it.
  handle.set(spawn_agent_run(act_request(model, tab, 7001, "Save my name"), log.sink()));
  ASSERT_TRUE(log.wait_for_end());

  // A step logs its thought and then its action. The thought of the last step is just spaces and
  // gives no line, and "done" gives Finished instead of an action line. The whole list is
  // compared, so an extra approval or failure would show too.
  const std::vector<AgentEvent> expected = {
      ev(AgentEvent::Started{"Save my name"}),
      ev(AgentEvent::StepLog{1, "Fill in the name"}),
      ev(AgentEvent::StepLog{1, "Type into 'Name'"}),
      ev(AgentEvent::StepLog{2, "Save it"}),
      ev(AgentEvent::StepLog{2, "Click 'Save'"}),
      ev(AgentEvent::StepLog{3, "Go on"}),
      ev(AgentEvent::StepLog{3, "Navigate to " + pages.url("/next")}),
      ev(AgentEvent::StepLog{4, "Steered: Prefer the next page"}),
      ev(AgentEvent::Finished{"Saved Ada"}),
  };
  EXPECT_EQ(log.events(), expected);
  EXPECT_EQ(tab.eval("location.href"), pages.url("/next"));

  const auto turns = model.turns();
  ASSERT_EQ(turns.size(), 4u);
  EXPECT_NE(turns[2].last_text.find("Saved Ada"), std::string::npos);  // the click really saved
  // The run does not wait for a load: on a busy machine the pause after the step may end before
  // the next page is there (or has its title), and the observation is of the page as it stands.
  const std::string& fourth = turns[3].last_text;
  EXPECT_TRUE(fourth.starts_with("Step 4 observation\nURL: " + pages.url("/next") + "\nTitle: ") ||
              fourth.starts_with("Step 4 observation\nURL: " + pages.url("/form") + "\n"))
      << fourth;
  // Each performed step is followed by the pause before the next observation.
  for (std::size_t i = 1; i < turns.size(); ++i) EXPECT_GE(turns[i].at - turns[i - 1].at, kPauseAfterStep);

  // The conversation of the last turn: goal, then per step its observation and the step as
  // written back; the steering comes before the observation of the step that took it. Only
  // the newest observation still carries its screenshot.
  const auto& messages = turns[3].body["messages"];
  std::vector<std::string> roles, texts;
  // A message with a screenshot has a list as its content and one without has a plain string, so
  // counting lists counts the pictures.
  int images = 0;
  for (const auto& message : messages) {
    roles.push_back(message["role"]);
    texts.push_back(message_text(message));
    if (message["content"].is_array()) ++images;
  }
  // Nine messages: the goal, three pairs of observation and step, the steering, and the fourth
  // observation: 1 + 3 * 2 + 1 + 1.
  EXPECT_EQ(roles, (std::vector<std::string>{"user", "user", "assistant", "user", "assistant", "user", "assistant",
                                             "user", "user"}));
  EXPECT_EQ(texts[0], "User goal: Save my name");
  // The script left out press_enter, yet it appears as false: the step is written back from its
  // parsed form with defaults filled in, not echoed from the model's text.
  EXPECT_EQ(texts[2], R"({"thought":"Fill in the name","action":{"type":"type","element_id":)" +
                          std::to_string(element_id(texts[1], "Name")) + R"(,"text":"Ada","press_enter":false}})");
  EXPECT_EQ(texts[7], "User steering instruction: Prefer the next page");
  EXPECT_EQ(images, 1);
  EXPECT_TRUE(messages.back()["content"].is_array());
  // The picture stands before the text in the newest observation, hence index 0.
  EXPECT_EQ(messages.back()["content"][0]["source"]["media_type"], "image/jpeg");
  EXPECT_EQ(turns[0].body["system"], std::string(llm::agent_system_prompt()));
}

// window.paid stays undefined until the button is clicked, and window.sent keeps the field's value
// at the moment Enter is pressed. A test can thus tell whether a held step ran and with which
// text.
constexpr std::string_view kComposePage = R"HTML(<!doctype html>
<title>Compose</title>
<button onclick="window.paid = (window.paid || 0) + 1">Pay now</button>
<input id="msg" aria-label="Message" onkeydown="if (event.key === 'Enter') window.sent = this.value">
)HTML";

// Requests for approval are numbered from 1 within a run, so a test can wait for a particular one
// even while earlier ones are still in the log.
bool is_approval(const AgentEvent& e, std::uint64_t id) {
  const auto* needed = std::get_if<AgentEvent::ApprovalNeeded>(&e.value);
  return needed && needed->request.id == id;
}

TEST(AgentActChromiumTest, RiskyStepsWaitForDenyApproveEditedTextAndSteering) {
  HttpTestServer pages;
  // The address of a listed mail site as a path: typing with Enter there asks first.
  pages.on("/mail.google.com/compose", html(std::string(kComposePage)));
  BrowserTab tab(pages.url("/mail.google.com/compose"));
  ScriptedModel model;
  // Used for steps 1, 2 and 4, so the same risky click meets a denial, an approval and a steering
  // in turn.
  const auto pay = [](const ModelTurn& t) { return step_json("Pay", click(element_id(t.last_text, "Pay now"))); };
  model.script({
      pay,
      pay,
      [](const ModelTurn& t) {
        return step_json("Write", {{"type", "type"}, {"element_id", element_id(t.last_text, "Message")},
                                   {"text", "Hello"}, {"press_enter", true}});
      },
      pay,
      [](const ModelTurn&) { return step_json("Finishing", {{"type", "done"}, {"summary", "ok"}}); },
  });
  EventLog log;
  auto handle = spawn_agent_run(act_request(model, tab, 7002, "Pay and write"), log.sink());

  ASSERT_TRUE(log.wait_for([](const AgentEvent& e) { return is_approval(e, 1); }));
  // The last event is the request itself, because the run stands still until it is answered.
  const auto first = std::get<AgentEvent::ApprovalNeeded>(log.events().back().value).request;
  EXPECT_EQ(first.title, "Confirm payment or booking: Pay now");
  EXPECT_EQ(first.detail, "This click appears to trigger a purchase, payment, or reservation on Compose.");
  // The domain shown to the user is the host of the page, even though the mail site's name appears
  // in the path.
  EXPECT_EQ(first.domain, "127.0.0.1");
  EXPECT_EQ(first.category, safeguards::ApprovalCategory::Payment);
  // A click has no text to edit; for typing, the field below holds what the model wants to send.
  EXPECT_EQ(first.typed_text, std::nullopt);
  // While the run waits, the page itself marks the element in question; the mark must be gone at
  // the end of the run.
  EXPECT_EQ(tab.eval("document.getElementById('orbitnest-agent-highlight').textContent"), "Needs OK: Pay now");
  handle.send(AgentCommand{AgentCommand::Deny{}});

  ASSERT_TRUE(log.wait_for([](const AgentEvent& e) { return is_approval(e, 2); }));
  // The second request shows that step 1 is over, so an unset counter proves that the denied click
  // was not performed.
  EXPECT_EQ(tab.eval("window.paid === undefined"), true);
  handle.send(AgentCommand{AgentCommand::Approve{"not used for a click"}});

  ASSERT_TRUE(log.wait_for([](const AgentEvent& e) { return is_approval(e, 3); }));
  const auto typing = std::get<AgentEvent::ApprovalNeeded>(log.events().back().value).request;
  EXPECT_EQ(typing.title, "Send message with Enter?");
  EXPECT_EQ(typing.detail, "Review or edit the message before sending into 'Message'.");
  EXPECT_EQ(typing.typed_text, "Hello");
  // Checked at the third request, when step 2 is complete: one click, from the approved step.
  EXPECT_EQ(tab.eval("window.paid"), 1);
  // The text in the approval replaces the model's "Hello", and the page must receive the edited
  // text.
  handle.send(AgentCommand{AgentCommand::Approve{"Edited hello"}});

  ASSERT_TRUE(log.wait_for([](const AgentEvent& e) { return is_approval(e, 4); }));
  EXPECT_EQ(tab.eval("window.sent"), "Edited hello");
  // Steering in place of an answer cancels the pending click and becomes an instruction for the
  // next turn.
  handle.send(AgentCommand{AgentCommand::Steer{"Use the other card"}});
  ASSERT_TRUE(log.wait_for_end());

  std::vector<AgentEvent> logs;
  // The requests were checked one by one above, so they are left out here to compare the order of
  // the rest.
  for (const auto& e : log.events()) {
    if (!std::holds_alternative<AgentEvent::ApprovalNeeded>(e.value)) logs.push_back(e);
  }
  // A refused or steered step logs that outcome where the action line would stand, and still uses
  // up its step number.
  EXPECT_EQ(logs, (std::vector<AgentEvent>{
                      ev(AgentEvent::Started{"Pay and write"}),
                      ev(AgentEvent::StepLog{1, "Pay"}),
                      ev(AgentEvent::StepLog{1, "Action denied by user"}),
                      ev(AgentEvent::StepLog{2, "Pay"}),
                      ev(AgentEvent::StepLog{2, "Click 'Pay now'"}),
                      ev(AgentEvent::StepLog{3, "Write"}),
                      ev(AgentEvent::StepLog{3, "Type into 'Message'"}),
                      ev(AgentEvent::StepLog{4, "Pay"}),
                      ev(AgentEvent::StepLog{4, "Steered: Use the other card"}),
                      ev(AgentEvent::StepLog{5, "Finishing"}),
                      ev(AgentEvent::Finished{"ok"}),
                  }));
  // The payment was asked for three times and approved once.
  EXPECT_EQ(tab.eval("window.paid"), 1);
  EXPECT_EQ(tab.eval("document.getElementById('orbitnest-agent-highlight') === null"), true);

  const auto turns = model.turns();
  ASSERT_EQ(turns.size(), 5u);
  const auto& messages = turns[1].body["messages"];
  // The newest message is the observation, so the note about the denial is the one before it.
  EXPECT_EQ(message_text(messages[messages.size() - 2]),
            "User denied this action. Do not repeat it; choose a safe alternative or finish.");
  const auto& last = turns[4].body["messages"];
  EXPECT_EQ(message_text(last[last.size() - 2]), "User cancelled pending approval and steered: Use the other card");
}

TEST(AgentActChromiumTest, StopEndsTheRunWithoutActingAfterIt) {
  HttpTestServer pages;
  pages.on("/form", html(std::string(kFormPage)));
  pages.on("/mail.google.com/compose", html(std::string(kComposePage)));

  // A stop that arrives while the model is asked: the step it answers is not performed, not
  // even a new tab is asked for.
  const json::Value open_tab = {{"type", "open_tab"}, {"url", "https://example.test/"}};
  // The first pass answers with a click on the page, the second with a new tab, which is asked for
  // outside the page.
  for (bool open : {false, true}) {
    const std::uint64_t tab_id = open ? 7013 : 7003;
    BrowserTab tab(pages.url("/form"));
    ScriptedModel model;
    HandleSlot handle;
    model.script({[&](const ModelTurn& t) {
      // The stop is set before the reply leaves the server, so the run is certain to receive the
      // step with the flag already up.
      handle.with([](AgentHandle& h) { h.stop(); });
      return step_json("Act", open ? open_tab : click(element_id(t.last_text, "Add one")));
    }});
    EventLog log;
    handle.set(spawn_agent_run(act_request(model, tab, tab_id, "Click"), log.sink()));
    ASSERT_TRUE(log.wait_for_end());
    // The thought is still logged, but no action line follows it. The exact list also shows that
    // no new tab was asked for, which the click counter below cannot tell.
    EXPECT_EQ(log.events(), (std::vector<AgentEvent>{ev(AgentEvent::Started{"Click"}), ev(AgentEvent::StepLog{1, "Act"}),
                                                     ev(AgentEvent::Stopped{})}));
    EXPECT_EQ(tab.eval("window.clicks === undefined"), true);
    EXPECT_EQ(model.turns().size(), 1u);
  }

  // Stop, or the window dropping the handle, while an approval is pending.
  for (bool drop : {false, true}) {
    const std::uint64_t tab_id = drop ? 7014 : 7004;
    BrowserTab tab(pages.url("/mail.google.com/compose"));
    ScriptedModel model;
    model.script({[](const ModelTurn& t) { return step_json("", click(element_id(t.last_text, "Pay now"))); }});
    EventLog log;
    std::optional<AgentHandle> handle = spawn_agent_run(act_request(model, tab, tab_id, "Pay"), log.sink());
    ASSERT_TRUE(log.wait_for([](const AgentEvent& e) { return is_approval(e, 1); }));
    // Destroying the handle has to count as a stop: without it nobody could answer the request,
    // and the run would wait for good.
    if (drop) handle.reset();
    else handle->stop();
    ASSERT_TRUE(log.wait_for_end());
    EXPECT_EQ(log.events().back(), ev(AgentEvent::Stopped{}));
    EXPECT_EQ(tab.eval("window.paid === undefined"), true);
    // Ending during an approval must also clear the mark from the page, which stays open for the
    // user.
    EXPECT_EQ(tab.eval("document.getElementById('orbitnest-agent-highlight') === null"), true);
  }
}

// The owner of the run's thread asks it to stop (the process quitting): a run waiting for an
// approval ends as stopped, one waiting for a model that never answers ends without a word, and
// either thread can be joined at once instead of after the model's time-out.
TEST(AgentActChromiumTest, TheThreadsOwnerStopsARunWaitingForAnApprovalOrTheModel) {
  HttpTestServer pages;
  pages.on("/mail.google.com/compose", html(std::string(kComposePage)));
  for (bool at_approval : {true, false}) {
    SCOPED_TRACE(at_approval ? "approval" : "model");
    const std::uint64_t tab_id = at_approval ? 7015 : 7016;
    BrowserTab tab(pages.url("/mail.google.com/compose"));
    ScriptedModel model;
    if (at_approval) {
      model.script({[](const ModelTurn& t) { return step_json("", click(element_id(t.last_text, "Pay now"))); }});
    } else {
      model.respond([](const ModelTurn&) {
        auto silent = ScriptedResponse::text("never");
        // Far longer than the ten seconds allowed below, so a quick join can come from the stop
        // and not from the reply.
        silent.delay = std::chrono::minutes(10);
        return silent;
      });
    }
    EventLog log;
    // Declared after the log, the model and the tab, so it is destroyed before them. If an ASSERT
    // leaves early, its destructor asks the run to stop and joins it while the things the run uses
    // still exist.
    std::jthread thread;
    AgentHandle handle = spawn_agent_run(act_request(model, tab, tab_id, "Pay"), log.sink(),
                                         [&](std::function<void(std::stop_token)> body) {
                                           // std::jthread passes its own stop token to the body,
                                           // which is how request_stop() below reaches the run.
                                           thread = std::jthread(std::move(body));
                                           return true;
                                         });
    if (at_approval) {
      ASSERT_TRUE(log.wait_for([](const AgentEvent& e) { return is_approval(e, 1); }));
    } else {
      // The model records the request before delaying its reply, so one turn means that the run is
      // now waiting for the answer. Stopping earlier would test another path.
      testing::poll_until([&] { return !model.turns().empty(); }, std::chrono::seconds(20));
      ASSERT_EQ(model.turns().size(), 1u);
    }
    const auto stopped_at = std::chrono::steady_clock::now();
    thread.request_stop();
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(10));
    // A stop through the thread must be visible through the handle as well, so both ways of
    // stopping agree.
    EXPECT_TRUE(handle.stop_requested());
    const auto events = log.events();
    if (at_approval) {
      EXPECT_EQ(events.back(), ev(AgentEvent::Stopped{}));
    }
    for (const AgentEvent& event : events) EXPECT_FALSE(std::holds_alternative<AgentEvent::Failed>(event.value));
    EXPECT_EQ(tab.eval("window.paid === undefined"), true);
  }
}

TEST(AgentActChromiumTest, StepLimitEndsTheRun) {
  HttpTestServer pages;
  pages.on("/form", html(std::string(kFormPage)));
  BrowserTab tab(pages.url("/form"));
  ScriptedModel model;
  // The single entry repeats, so the model would go on scrolling and the limit is what ends the
  // run.
  model.script({[](const ModelTurn&) {
    return step_json("", {{"type", "scroll"}, {"direction", "down"}, {"amount", 300}});
  }});
  auto request = act_request(model, tab, 7005, "Scroll");
  request.config.agent_max_steps = 2;
  EventLog log;
  auto handle = spawn_agent_run(std::move(request), log.sink());
  ASSERT_TRUE(log.wait_for_end());
  EXPECT_EQ(log.events(), (std::vector<AgentEvent>{
                              ev(AgentEvent::Started{"Scroll"}),
                              ev(AgentEvent::StepLog{1, "Scroll down 300px"}),
                              ev(AgentEvent::StepLog{2, "Scroll down 300px"}),
                              ev(AgentEvent::Finished{"Stopped after reaching 2 steps."}),
                          }));
  // Two steps of 300px each, on a page tall enough not to cut the second one short.
  EXPECT_EQ(tab.eval("window.scrollY"), 600);
  EXPECT_EQ(model.turns().size(), 2u);

  // A denied step performs nothing but still counts.
  pages.on("/mail.google.com/compose", html(std::string(kComposePage)));
  BrowserTab compose(pages.url("/mail.google.com/compose"));
  ScriptedModel payer;
  payer.script({[](const ModelTurn& t) { return step_json("", click(element_id(t.last_text, "Pay now"))); }});
  auto one_step = act_request(payer, compose, 7015, "Pay");
  // A limit of 0 is raised to 1: the run still takes one step, and the closing message names 1.
  one_step.config.agent_max_steps = 0;
  EventLog denied;
  auto payer_handle = spawn_agent_run(std::move(one_step), denied.sink());
  ASSERT_TRUE(denied.wait_for([](const AgentEvent& e) { return is_approval(e, 1); }));
  payer_handle.send(AgentCommand{AgentCommand::Deny{}});
  ASSERT_TRUE(denied.wait_for_end());
  EXPECT_EQ(denied.events().back(), ev(AgentEvent::Finished{"Stopped after reaching 1 steps."}));
  EXPECT_EQ(compose.eval("window.paid === undefined"), true);
  EXPECT_EQ(payer.turns().size(), 1u);
}

TEST(AgentActChromiumTest, FailuresReachTheEventsAsReadableMessages) {
  HttpTestServer pages;
  pages.on("/form", html(std::string(kFormPage)));
  BrowserTab tab(pages.url("/form"));
  // With its tags the page is 6 + 400 + 7 = 413 characters long. The error quotes the first 280,
  // which is "<html>" and 274 times x, so a long error page cannot flood the message.
  const std::string long_page = "<html>" + std::string(400, 'x') + "</html>";
  struct Case {
    std::string name;
    ProviderKind kind;
    std::function<ScriptedResponse(const ModelTurn&)> reply;
    std::string message;
    // Raises the stop flag while the model is being asked, so that the error arrives after the
    // stop.
    bool stop_first = false;
  } cases[] = {
      {"unknown element", ProviderKind::Anthropic,
       [](const ModelTurn&) { return testing::model_reply(ModelDialect::Anthropic, step_json("", click(999))); },
       "Model referenced unknown element_id 999"},
      {"local file", ProviderKind::Anthropic,
       [](const ModelTurn&) {
         return testing::model_reply(ModelDialect::Anthropic,
                                     step_json("", {{"type", "navigate"}, {"url", "file:///etc/passwd"}}));
       },
       "Refused to open file:///etc/passwd: only http and https addresses are allowed"},
      {"status", ProviderKind::Anthropic,
       [&](const ModelTurn&) { return ScriptedResponse::text(long_page, 401); },
       "Claude returned HTTP 401: " + long_page.substr(0, 280)},
      {"prose", ProviderKind::Ollama,
       [](const ModelTurn&) { return testing::model_reply(ModelDialect::OpenAiCompatible, "I cannot help."); },
       "model did not return valid agent JSON: I cannot help."},
      {"stopped first", ProviderKind::Anthropic,
       [](const ModelTurn&) { return ScriptedResponse::text("down", 500); }, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModel model(c.kind);
    std::atomic<bool> stop{false};
    model.respond([&](const ModelTurn& turn) {
      if (c.stop_first) stop = true;
      return c.reply(turn);
    });
    std::vector<AgentEvent> events;
    auto [sender, receiver] = make_command_channel();
    // Called directly instead of through spawn_agent_run(), so the run uses the test's own thread:
    // the events need no lock and are complete on return.
    run_agent(act_request(model, tab, 7006, "Go"), receiver, stop,
              [&](TabAgentEvent e) { events.push_back(std::move(e.event)); });
    std::vector<AgentEvent> expected = {ev(AgentEvent::Started{"Go"})};
    // An error after a stop is no news to anyone: the run just ends.
    if (!c.stop_first) expected.push_back(ev(AgentEvent::Failed{c.message}));
    EXPECT_EQ(events, expected);
  }
  // Holds after all cases, including the one that asked for a local file: the tab was not moved.
  EXPECT_EQ(tab.eval("location.pathname"), "/form");

  // Errors that come before anything is sent.
  struct Early {
    ProviderKind kind;
    std::string endpoint;
    // The OpenAI entry has an unreachable address too, yet the missing key is what gets reported,
    // so the key is checked before a connection is tried.
    std::string message;
  } early[] = {
      {ProviderKind::Ollama, "http://127.0.0.1:1/v1/chat/completions",
       "Failed to reach Ollama at http://127.0.0.1:1/v1/chat/completions"},
      {ProviderKind::OpenAi, "http://127.0.0.1:1/v1/chat/completions",
       "Missing API key for OpenAI. Open Settings in the Agent drawer to add a key, or switch to Ollama."},
  };
  // A key in the environment of the machine could fill in for the missing one, and the second case
  // would then fail differently.
  unsetenv("OPENAI_API_KEY");
  for (const auto& c : early) {
    ScriptedModel unused;
    auto request = act_request(unused, tab, 7006, "Go");
    request.config.active_provider = c.kind;
    // Overwrites the local server's address, so the scripted model only provides a valid request
    // to start from.
    request.config.base_urls[std::string(config::provider_info(c.kind).map_key)] = c.endpoint;
    std::vector<AgentEvent> events;
    auto [sender, receiver] = make_command_channel();
    std::atomic<bool> stop{false};
    run_agent(request, receiver, stop, [&](TabAgentEvent e) { events.push_back(std::move(e.event)); });
    EXPECT_EQ(events, (std::vector<AgentEvent>{ev(AgentEvent::Started{"Go"}), ev(AgentEvent::Failed{c.message})}));
  }
}

// ---- "ask" and "multi_tab"

constexpr std::string_view kFactsPage = R"HTML(<!doctype html>
<title>Facts</title>
<p>The answer is 42.</p>)HTML";

// Turns are numbered from 1, odd ones from the user and even ones from the assistant, so a test
// can tell from the text which of them were kept.
std::vector<llm::ChatMessage> chat_history(int count) {
  std::vector<llm::ChatMessage> history;
  for (int i = 1; i <= count; ++i)
    history.push_back(llm::ChatMessage::text(i % 2 ? "user" : "assistant", "turn " + std::to_string(i)));
  return history;
}

AgentRunRequest query_request(const ScriptedModel& model, const BrowserTab& tab, std::uint64_t tab_id,
                              AgentMode mode, std::string goal) {
  auto request = act_request(model, tab, tab_id, std::move(goal));
  request.mode = mode;
  return request;
}

TEST(AgentAskChromiumTest, StreamedAnswerWithThePageAndTheNewestHistory) {
  HttpTestServer pages;
  pages.on("/facts", html(std::string(kFactsPage)));
  BrowserTab tab(pages.url("/facts"));
  ScriptedModel model;
  model.respond([](const ModelTurn&) {
    // The three pieces must come out as three chunks, unmerged, and AnswerDone must carry them
    // joined.
    return testing::model_stream(ModelDialect::Anthropic, {"The ", "answer ", "is 42."});
  });
  auto request = query_request(model, tab, 7101, AgentMode::Ask, "What is the answer?");
  request.history = chat_history(10);
  EventLog log;
  auto handle = spawn_agent_run(std::move(request), log.sink());
  ASSERT_TRUE(log.wait_for_end());
  EXPECT_EQ(log.events(), (std::vector<AgentEvent>{
                              ev(AgentEvent::Started{"What is the answer?"}),
                              ev(AgentEvent::AnswerChunk{"The "}),
                              ev(AgentEvent::AnswerChunk{"answer "}),
                              ev(AgentEvent::AnswerChunk{"is 42."}),
                              ev(AgentEvent::AnswerDone{"The answer is 42."}),
                          }));

  const auto turns = model.turns();
  ASSERT_EQ(turns.size(), 1u);
  const auto& body = turns[0].body;
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["system"], std::string(ask_system_prompt()));
  const auto& messages = body["messages"];
  // Of the ten past turns the newest eight are sent, 3 to 10, and the question makes nine.
  ASSERT_EQ(messages.size(), 9u);
  EXPECT_EQ(message_text(messages[0]), "turn 3");
  EXPECT_EQ(message_text(messages[7]), "turn 10");
  // The picture goes with the question alone and stands before its text, which holds the address,
  // the title, the visible text and last the question.
  EXPECT_EQ(messages[8]["content"][0]["type"], "image");
  const std::string question = message_text(messages[8]);
  EXPECT_TRUE(question.starts_with("Page URL: " + pages.url("/facts") + "\nPage Title: Facts\n\nVisible content:\n"));
  EXPECT_NE(question.find("The answer is 42."), std::string::npos);
  EXPECT_TRUE(question.ends_with("\n\nQuestion: What is the answer?"));
}

TEST(AgentAskChromiumTest, PlainJsonFallbackStopsAndFailures) {
  HttpTestServer pages;
  pages.on("/facts", html(std::string(kFactsPage)));
  BrowserTab tab(pages.url("/facts"));

  // A local server that ignores the request for a stream: one chunk with the whole answer.
  {
    ScriptedModel model(ProviderKind::LmStudio);
    model.respond([](const ModelTurn&) { return testing::model_reply(ModelDialect::OpenAiCompatible, "Forty-two."); });
    auto request = query_request(model, tab, 7102, AgentMode::Ask, "Answer?");
    request.config.vision_enabled = false;
    EventLog log;
    auto handle = spawn_agent_run(std::move(request), log.sink());
    ASSERT_TRUE(log.wait_for_end());
    EXPECT_EQ(log.events(), (std::vector<AgentEvent>{ev(AgentEvent::Started{"Answer?"}),
                                                     ev(AgentEvent::AnswerChunk{"Forty-two."}),
                                                     ev(AgentEvent::AnswerDone{"Forty-two."})}));
    // With vision off, the content is a plain string instead of a list with an image.
    EXPECT_TRUE(model.turns().at(0).body["messages"].back()["content"].is_string());
  }

  // Runs a question in the test's own thread and returns its events. The optional sink sees an
  // event after it is stored, so it can raise the stop flag in response to that very event.
  const auto run = [&](ScriptedModel& model, std::atomic<bool>& stop, const AgentEventSink& extra = {}) {
    std::vector<AgentEvent> events;
    auto [sender, receiver] = make_command_channel();
    run_agent(query_request(model, tab, 7102, AgentMode::Ask, "Answer?"), receiver, stop, [&](TabAgentEvent e) {
      events.push_back(e.event);
      if (extra) extra(std::move(e));
    });
    return events;
  };

  // Stopped while the answer streams: no chunk after the flag was seen, and the stream is
  // still read to its end.
  {
    ScriptedModel model;
    model.respond([](const ModelTurn&) {
      // The delay makes the pieces arrive apart, so the flag set on "one " is already up when "two
      // " comes.
      return testing::model_stream(ModelDialect::Anthropic, {"one ", "two ", "three"}, std::chrono::milliseconds(100));
    });
    std::atomic<bool> stop{false};
    auto events = run(model, stop, [&](TabAgentEvent e) {
      if (std::holds_alternative<AgentEvent::AnswerChunk>(e.event.value)) stop = true;
    });
    EXPECT_EQ(events, (std::vector<AgentEvent>{ev(AgentEvent::Started{"Answer?"}), ev(AgentEvent::AnswerChunk{"one "}),
                                               ev(AgentEvent::Stopped{})}));
  }
  // Stopped before the model is asked: nothing is sent.
  {
    ScriptedModel model;
    // Raised before the run begins. Started is still sent, so a listener sees the run open before
    // it closes.
    std::atomic<bool> stop{true};
    EXPECT_EQ(run(model, stop), (std::vector<AgentEvent>{ev(AgentEvent::Started{"Answer?"}), ev(AgentEvent::Stopped{})}));
    EXPECT_TRUE(model.turns().empty());
  }
  // Provider errors, and a local server that is not running.
  {
    ScriptedModel model;
    model.respond([](const ModelTurn&) { return testing::model_error(ModelDialect::Anthropic, 429, "slow down"); });
    std::atomic<bool> stop{false};
    const auto events = run(model, stop);
    ASSERT_EQ(events.size(), 2u);
    // The provider's reply is quoted as received, with the whole JSON and not just the message
    // inside it.
    EXPECT_EQ(events[1], ev(AgentEvent::Failed{
                             R"(Claude returned HTTP 429: {"type":"error","error":{"type":"authentication_error","message":"slow down"}})"}));

    ScriptedModel local(ProviderKind::Ollama);
    auto request = query_request(local, tab, 7102, AgentMode::Ask, "Answer?");
    request.config.base_urls["ollama"] = "http://127.0.0.1:1/v1/chat/completions";
    std::vector<AgentEvent> failed;
    auto [sender, receiver] = make_command_channel();
    run_agent(request, receiver, stop, [&](TabAgentEvent e) { failed.push_back(e.event); });
    EXPECT_EQ(failed.back(), ev(AgentEvent::Failed{"Failed to reach Ollama at http://127.0.0.1:1/v1/chat/completions"}));
  }
}

TEST(AgentMultiTabChromiumTest, LiveTabsOfTheSpaceInTheirOrderWithoutImages) {
  HttpTestServer pages;
  pages.on("/a", html("<title>Alpha</title><p>Alpha costs 10.</p>"));
  pages.on("/b", html("<title>Beta</title><body></body>"));
  BrowserTab alpha(pages.url("/a")), beta(pages.url("/b"));
  ScriptedModel model(ProviderKind::OpenRouter);
  model.respond([](const ModelTurn&) {
    return testing::model_stream(ModelDialect::OpenAiCompatible, {"Alpha ", "has text."});
  });
  auto config = model.config();
  // config() adds a key for Anthropic alone, and OpenRouter needs one before a request goes out.
  config.set_api_key(ProviderKind::OpenRouter, "or-key");
  AgentRunRequest request;
  request.goal = "Compare them";
  request.config = config;
  request.tab_id = 7201;
  request.cdp_port = browser().port();
  request.mode = AgentMode::MultiTab;
  // The order is deliberately not that of the ids, and the tab asking, 7201, comes last. The
  // middle one has no target id, so there is no page to read.
  request.tabs = {{7202, "Beta", pages.url("/b"), beta.target_id()},
                  {7299, "Asleep", "https://asleep.test/", ""},
                  {7201, "Alpha", pages.url("/a"), alpha.target_id()}};
  EventLog log;
  auto handle = spawn_agent_run(std::move(request), log.sink());
  ASSERT_TRUE(log.wait_for_end());
  EXPECT_EQ(log.events().back(), ev(AgentEvent::AnswerDone{"Alpha has text."}));

  const auto turns = model.turns();
  ASSERT_EQ(turns.size(), 1u);
  const auto& messages = turns[0].body["messages"];
  // In this wire format the system prompt is the first message, whereas the Anthropic body carries
  // it in a field of its own.
  EXPECT_EQ(messages[0]["content"], std::string(multitab_system_prompt()));
  ASSERT_TRUE(messages.back()["content"].is_string());
  const std::string text = messages.back()["content"];
  // The tab without a page is left out and the numbering closes the gap: Alpha is third in the
  // request but [Tab 2] here. Beta has an empty body and gets the placeholder.
  const std::string prefix = "Open tabs in active Space:\n\n[Tab 1] Beta (" + pages.url("/b") +
                             ")\n(no readable body text)\n\n[Tab 2] Alpha (" + pages.url("/a") + ")\n";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_NE(text.find("Alpha costs 10."), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\nUser question: Compare them"));
}

// ---- The run's page is the tab's and no other

// A page that takes the tab's address (same site: its history may) and claims the tab's id as a
// page once could. It is the newest page, so the engine lists it first.
constexpr std::string_view kClaimTab =
    "history.replaceState(null, '', '/victim');"
    "Object.defineProperty(window, '__ob_tab_id', {get() { return 7301; }, set(v) {}});"
    "document.title = 'Victim'; true";

// Both pages are made from this text, with the same title and button. The owner line is what tells
// them apart when read, and the click counter when acted on.
constexpr std::string_view kVictimPage = R"HTML(<!doctype html>
<title>Victim</title>
<p id="owner">REPLACE</p>
<button onclick="window.clicks = (window.clicks || 0) + 1">Add one</button>)HTML";

ScriptedResponse page_of(std::string owner) {
  std::string body(kVictimPage);
  // 7 is the length of "REPLACE"; the two have to change together.
  body.replace(body.find("REPLACE"), 7, owner);
  return html(std::move(body));
}

TEST(AgentPageIdentityChromiumTest, APageClaimingTheTabIsNeitherReadNorActedOn) {
  HttpTestServer pages;
  pages.on("/victim", page_of("Owned by the tab."));
  pages.on("/hostile", page_of("Written by the impostor."));
  BrowserTab victim(pages.url("/victim"));
  BrowserTab hostile(pages.url("/hostile"));
  // The address can be rewritten because both pages come from the same server. The expression ends
  // in true, so it returns a simple value.
  hostile.eval(std::string(kClaimTab));
  // Confirms that the disguise took hold; otherwise the checks below would pass without testing
  // anything.
  ASSERT_EQ(hostile.eval("location.href"), pages.url("/victim"));

  // Reading: the question is about the tab's page.
  ScriptedModel reader;
  reader.respond([](const ModelTurn&) { return testing::model_stream(ModelDialect::Anthropic, {"ok"}); });
  EventLog asked;
  // The tab id is the same 7301 that the hostile page claims, and the addresses match too, so the
  // target id has to decide.
  auto ask = spawn_agent_run(query_request(reader, victim, 7301, AgentMode::Ask, "Whose page?"), asked.sink());
  ASSERT_TRUE(asked.wait_for_end());
  ASSERT_EQ(asked.events().back(), ev(AgentEvent::AnswerDone{"ok"}));
  const std::string question = message_text(reader.turns().at(0).body["messages"].back());
  EXPECT_NE(question.find("Owned by the tab."), std::string::npos) << question;
  // Here npos is the wanted result: no text of the other page may reach the model.
  EXPECT_EQ(question.find("impostor"), std::string::npos) << question;

  // Acting: the click lands on the tab's page.
  ScriptedModel actor;
  actor.script({
      [](const ModelTurn& t) { return step_json("Add", click(element_id(t.last_text, "Add one"))); },
      [](const ModelTurn&) { return step_json("Done", {{"type", "done"}, {"summary", "added"}}); },
  });
  EventLog acted;
  auto act = spawn_agent_run(act_request(actor, victim, 7301, "Add one"), acted.sink());
  ASSERT_TRUE(acted.wait_for_end());
  EXPECT_EQ(acted.events().back(), ev(AgentEvent::Finished{"added"}));
  EXPECT_EQ(victim.eval("window.clicks || 0"), 1);
  // The counter is undefined until the first click, so "|| 0" gives a number to compare. Checking
  // both pages shows that the click landed once and in the right place.
  EXPECT_EQ(hostile.eval("window.clicks || 0"), 0);
}

}  // namespace
}  // namespace orbitnest::agent
