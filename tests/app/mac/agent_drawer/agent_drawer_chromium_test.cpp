// The agent drawer end to end on Debian's Chromium: a window whose tabs show pages of a local
// server, and a model provider on 127.0.0.1 that answers from a script. An ask answer streams
// into the drawer; a question across the space reads every tab; an act run started from a saved
// workflow fills a form step by step, takes steering, waits in the drawer for approval, goes on
// when approved and ends after a denial; taking over stops a run before its next action.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/window/hover_button.h"
#include "app/mac/mod/agent_actions.h"
#include "app/mac/mod/agent_launch.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/agent/agent_run.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "platform/json/json.h"
#include "tests/app/engine_window_test.h"
#include "tests/support/engine_loop.h"
#include "tests/support/http_test_server.h"
#include "tests/support/model_provider_replies.h"

namespace orbitnest::mac {
namespace {

using namespace std::chrono_literals;
using testing::ModelDialect;
using testing::ScriptedResponse;

// The content type names UTF-8 explicitly, so the page's bytes are read as UTF-8 though the test
// pages carry no charset tag of their own.
ScriptedResponse html(std::string body) {
  ScriptedResponse page;
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  page.body = std::move(body);
  return page;
}

// The two labels and the button texts are the strings the scripted turns look up with
// element_id(). Each button counts its clicks in a window property that does not exist until the
// first click, so a test reads "undefined" for never clicked, "1" for one click and "2" for a
// repeated one.
constexpr std::string_view kFormPage = R"HTML(<!doctype html>
<title>Checkout form</title>
<body>
<input id="name" aria-label="Name">
<input id="email" aria-label="Email">
<button onclick="window.paid = (window.paid || 0) + 1">Pay now</button>
<button onclick="window.clicks = (window.clicks || 0) + 1">Add one</button>
</body>)HTML";

// A gate a model turn waits at until the test opens it (or a time limit passes).
class Gate {
 public:
  // The flag is set under the mutex, so a waiter cannot check it, miss the notification and then
  // sleep. It stays set: a wait() that comes after open() returns at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Marks the gate as reached before blocking, so the test can tell that the model has been asked
  // and is still holding back its answer.
  void wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    // The wait gives up the mutex while it sleeps, which lets open() and reached() in. Its result
    // is ignored: after the time limit the turn answers anyway, so a test that never opens the
    // gate does not hang the request for good.
    changed_.wait_for(lock, testing::scaled(20s), [&] { return open_; });
  }
  // Does not block, so a test can poll it from run_loop_until() while the engine goes on working.
  bool reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool reached_ = false;
};

// The model: each turn sees the request body and answers; the last entry repeats.
class ScriptedModel {
 public:
  using Turn = std::function<ScriptedResponse(const json::Value& body)>;

  // The handler keeps a plain pointer to this object, so no request may arrive once the model is
  // destroyed. The fixture's TearDown waits for the run threads before it resets the model.
  explicit ScriptedModel(testing::HttpTestServer& server) {
    server.on_request("/v1/chat/completions", [this](const testing::RecordedRequest& request) {
      const json::Value body = json::parse_strict(request.body).value();
      Turn turn;
      {
        // The lock covers only the recording and the choice of the turn. The turn is copied out
        // and called after the lock is released, so one that waits at a Gate does not block
        // bodies() or script().
        std::lock_guard lock(mutex_);
        bodies_.push_back(body);
        if (script_.empty())
          return ScriptedResponse::text("no script", 500);
        // The body just added is already counted: the first request gives min(1, 6) - 1 = 0 in a
        // script of six turns, and a seventh gives min(7, 6) - 1 = 5, the last turn again.
        turn = script_[std::min(bodies_.size(), script_.size()) - 1];
      }
      return turn(body);
    });
  }
  // Forgetting the old bodies also restarts the count that picks the turn, so a new script begins
  // at its first entry and bodies().at(0) is the first request made under it.
  void script(std::vector<Turn> turns) {
    std::lock_guard lock(mutex_);
    script_ = std::move(turns);
    bodies_.clear();
  }
  std::vector<json::Value> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  std::mutex mutex_;
  std::vector<Turn> script_;
  std::vector<json::Value> bodies_;
};

// A message's content is either a plain string or a list of blocks. From a list only the text
// blocks are joined, with nothing between them, and blocks of another type are skipped.
std::string message_text(const json::Value& message) {
  const auto& content = message["content"];
  if (content.is_string())
    return content.get<std::string>();
  std::string text;
  for (const auto& block : content) {
    if (block["type"] == "text")
      text += block["text"].get<std::string>();
  }
  return text;
}
std::string last_text(const json::Value& body) { return message_text(body["messages"].back()); }
std::string all_text(const json::Value& body) {
  std::string text;
  for (const auto& message : body["messages"])
    text += message_text(message) + "\n";
  return text;
}

// Finds the number the page observation gives an element: in a line such as [12] button "Pay now",
// the label Pay now yields 12. The closing quote in the pattern keeps a label from matching a
// longer one that starts the same way. The label goes into the pattern as it is, so it must hold
// no characters special to a regex. A missing element throws.
std::uint64_t element_id(const std::string& observation, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(observation, match, std::regex("\\[(\\d+)\\] [^ ]* \"" + label + "\"")))
    throw std::runtime_error("no element " + label);
  return std::stoull(match[1]);
}

// The action travels as JSON text inside the model's reply, so it is dumped to a string here
// before being wrapped in the provider's format.
ScriptedResponse step(std::string thought, json::Value action) {
  return testing::model_reply(
      ModelDialect::OpenAiCompatible,
      json::Value({{"thought", std::move(thought)}, {"action", std::move(action)}}).dump());
}
// The id is looked up in the last message of the very request being answered, so the scripts
// depend on labels and not on how the page's elements happen to be numbered.
ScriptedResponse type_into(const json::Value& body, const std::string& label, const std::string& text) {
  return step("Type " + label,
              {{"type", "type"}, {"element_id", element_id(last_text(body), label)}, {"text", text},
               {"press_enter", false}});
}
ScriptedResponse click(const json::Value& body, const std::string& label) {
  return step("Click " + label, {{"type", "click"}, {"element_id", element_id(last_text(body), label)}});
}

// The drawer's actions read their choice from the sender's tag. The tests pass 0 for an act run, 1
// for a question about the page, 2 for one across the space, and a workflow's index for its chip.
// The temporary reference lasts until the end of the calling statement, which covers the action's
// call.
appkit::Ref<appkit::NSButton> tagged(std::int64_t tag) {
  auto button = appkit::NSButton::create({});
  button->set_tag(tag);
  return button;
}

class AgentDrawerOnChromium : public testing::EngineWindowTest {
 protected:
  // The base set-up comes first because it creates the server that the model and the pages are
  // registered on.
  void SetUp() override {
    EngineWindowTest::SetUp();
    model_ = std::make_unique<ScriptedModel>(*server_);
    server_->on("/form", html(std::string(kFormPage)));
    server_->on("/news", html("<!doctype html><title>Harbour news</title><p>The ferry to Tern Island is late.</p>"));
    server_->on("/recipes", html("<!doctype html><title>Soup recipes</title><p>Leek soup needs three leeks.</p>"));
  }
  void TearDown() override {
    // No run outlives the test: stop what is left and wait for every run thread.
    stop_all_agent_runs();
    // This has to precede the resets below: a run thread may still be inside a request whose
    // handler uses the model. The base TearDown is not called; its steps are repeated here with
    // the model's reset between them.
    wait_for_agent_runs();
    testing::close_engine_windows();
    model_.reset();
    server_.reset();
  }

  // A window showing the page, whose agent talks to the scripted model and this engine.
  std::uint64_t open_window_with(const std::string& url) {
    // The new window becomes the active one, which is how the next line finds it.
    create_browser_window(false, url, false);
    window_ = ui_for_id(ACTIVE_WINDOW_ID);
    std::uint64_t tab = 0;
    {
      auto ui = window_->take();
      // The provider settings are in place before a test can submit anything. The address must
      // carry the same path that ScriptedModel answers on, and the port is the one this suite's
      // engine was started with.
      ui->cdp_port = port_;
      ui->config.active_provider = config::ProviderKind::Ollama;
      ui->config.base_urls["ollama"] = server_->url("/v1/chat/completions");
      ui->config.vision_enabled = false;
      tab = ui->store.active_tab_id().value();
    }
    wait_loaded(tab, url);
    return tab;
  }
  void wait_loaded(std::uint64_t tab, const std::string& url) {
    testing::wait_for_tab_browser(window_, tab, url);
  }
  // Hands the callback the tab's agent state and the whole window state while both are held. The
  // return type is a plain auto, so a result comes back as a copy and stays valid after the state
  // is let go.
  template <typename F>
  auto with_state(std::uint64_t tab, F&& read) {
    auto ui = window_->take();
    return read(ui->tab_agents[tab], *ui);
  }
  // Checks the condition between turns of the engine's loop, so pages and the drawer keep moving
  // meanwhile. It returns false when the limit passes, which the callers turn into a failure.
  bool wait_state(std::uint64_t tab, const std::function<bool(const TabAgentState&)>& done,
                  std::chrono::milliseconds limit = 30s) {
    return testing::run_loop_until([&] { return with_state(tab, [&](auto& s, auto&) { return done(s); }); }, limit);
  }
  // Goes through the prompt field as typed input would. The same call starts a run when the tab
  // has none and steers the act run that is already going.
  void submit(std::string prompt) {
    window_->take()->agent_drawer->prompt_field->set_string_value(prompt);
    agent_submit_prompt_action(nullptr);
  }
  // A page value read back through the tab's title.
  std::string eval(std::uint64_t tab, const std::string& expression) {
    std::shared_ptr<cef::Browser> browser = window_->take()->tab_browsers.at(tab);
    return testing::eval_in_page(
        browser, [&] { return window_->take()->store.tab(tab)->title; }, expression);
  }
  // A tab where no run has started looks the same as one whose run is over, so this is awaited
  // only after a submit or a started workflow.
  static bool ended(const TabAgentState& s) { return !s.handle.has_value(); }

  std::unique_ptr<ScriptedModel> model_;
  BrowserUiHandle window_;
};

TEST_F(AgentDrawerOnChromium, AnAnswerStreamsIntoTheDrawerAndASpaceQuestionReadsEveryTab) {
  const std::uint64_t tab = open_window_with(server_->url("/news"));
  // The wait below needs the text of exactly the first two pieces, which is gone once the third
  // arrives. The 300ms given here leaves the polling time to see it.
  model_->script({[](const json::Value&) {
    return testing::model_stream(ModelDialect::OpenAiCompatible, {"The ferry ", "to Tern Island ", "is late."}, 300ms);
  }});
  select_agent_mode_action(tagged(1).get());
  submit("What does this page say?");

  // Part of the answer is in the drawer before the rest has come.
  ASSERT_TRUE(wait_state(tab, [](const TabAgentState& s) { return s.partial_answer == "The ferry to Tern Island "; }));
  with_state(tab, [](const TabAgentState& s, BrowserUi& ui) {
    EXPECT_TRUE(s.handle.has_value());
    EXPECT_EQ(ui.agent_drawer->take_over_button->is_hidden(), false);
    const auto& blocks = ui.agent_drawer->transcript_document->subviews();
    // An ASSERT inside this lambda leaves only the lambda, not the test; here it guards the call
    // to back() that follows.
    ASSERT_FALSE(blocks.empty());
    auto* label = dynamic_cast<appkit::NSTextField*>(blocks.back()->subviews().at(0).get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->string_value(), "The ferry to Tern Island ");
  });
  ASSERT_TRUE(wait_state(tab, ended));
  with_state(tab, [](const TabAgentState& s, BrowserUi&) {
    // The finished answer is a single transcript entry, not one for each piece, and the partial
    // text is emptied.
    EXPECT_EQ(s.transcript,
              (std::vector<std::string>{"You: What does this page say?", "The ferry to Tern Island is late."}));
    EXPECT_TRUE(s.partial_answer.empty());
  });
  // The question itself does not contain these words, so finding them shows that the page's text
  // was sent.
  EXPECT_NE(all_text(model_->bodies().at(0)).find("Tern Island is late"), std::string::npos)
      << "the question carries the page";

  // A second tab in the space; the space question reads both.
  open_url_in_new_tab(server_->url("/recipes"), false);
  // Agent state is kept for each tab, so the space question's run is followed on the new active
  // tab and not on the first one.
  const std::uint64_t second = window_->take()->store.active_tab_id().value();
  wait_loaded(second, server_->url("/recipes"));
  model_->script({[](const json::Value&) {
    return testing::model_stream(ModelDialect::OpenAiCompatible, {"One tab is news, ", "one is soup."});
  }});
  select_agent_mode_action(tagged(2).get());
  submit("What are my tabs about?");
  ASSERT_TRUE(wait_state(second, ended));
  // Each phrase below stands on only one of the two pages, so both must be in this one request.
  const std::string sent = all_text(model_->bodies().at(0));
  EXPECT_NE(sent.find("Tern Island"), std::string::npos);
  EXPECT_NE(sent.find("three leeks"), std::string::npos);
  EXPECT_EQ(with_state(second, [](const TabAgentState& s, BrowserUi&) { return s.transcript.back(); }),
            "One tab is news, one is soup.");
}

TEST_F(AgentDrawerOnChromium, AWorkflowRunFillsTheFormTakesSteeringAndWaitsForApproval) {
  const std::uint64_t tab = open_window_with(server_->url("/form"));
  // The workflow is saved from the drawer, then started from its chip.
  select_agent_mode_action(tagged(0).get());
  window_->take()->agent_drawer->prompt_field->set_string_value("Fill the checkout form and pay");
  save_workflow_action(nullptr);
  // The workflow just saved is taken to be the last entry; its index becomes the tag of the chip
  // pressed below.
  const std::size_t index = window_->take()->workflows.entries.size() - 1;

  Gate first_turn;
  // One turn answers each step: 1 types Ada, 2 types the steered name, 3 the email, 4 is the
  // payment that gets approved, 5 the one that gets denied, and 6 ends the run. The step numbers
  // in the transcript checks follow from this order.
  model_->script({
      [&](const json::Value& body) {
        first_turn.wait();
        return type_into(body, "Name", "Ada");
      },
      [](const json::Value& body) {
        // The outcome is written into the page: had the instruction not reached the second
        // request, the name field would read "not steered" and the check on it would fail.
        const bool steered = all_text(body).find("User steering instruction: Use Ada Lovelace") != std::string::npos;
        return type_into(body, "Name", steered ? "Ada Lovelace" : "not steered");
      },
      [](const json::Value& body) { return type_into(body, "Email", "ada@example.test"); },
      [](const json::Value& body) { return click(body, "Pay now"); },
      [](const json::Value& body) { return click(body, "Pay now"); },
      [](const json::Value&) { return step("Stop here", {{"type", "done"}, {"summary", "Paid once"}}); },
  });
  run_workflow_by_index_action(tagged(static_cast<std::int64_t>(index)).get());
  // Once the first turn is held at the gate the run is surely under way, so the next submit is
  // taken as steering. Opening the gate only afterwards has the instruction in place before the
  // second request.
  ASSERT_TRUE(testing::run_loop_until([&] { return first_turn.reached(); }, 20s));
  submit("Use Ada Lovelace");  // steers the running act run
  first_turn.open();

  // The first payment click waits in the drawer.
  ASSERT_TRUE(wait_state(tab, [](const TabAgentState& s) {
    return std::holds_alternative<TabAgentStatus::AwaitingApproval>(s.status.value);
  }));
  with_state(tab, [](const TabAgentState&, BrowserUi& ui) {
    EXPECT_TRUE(ui.store.agent_drawer_open);
    EXPECT_FALSE(ui.agent_drawer->approval_card->is_hidden());
    EXPECT_EQ(ui.agent_drawer->approval_caption->string_value(), "Needs your OK: Payment");
    EXPECT_EQ(ui.agent_drawer->badge.label->string_value(), "Approval");
  });
  // The exact match also shows that the second typing replaced the "Ada" of the first step instead
  // of adding to it.
  EXPECT_EQ(eval(tab, "document.getElementById('name').value"), "Ada Lovelace");
  EXPECT_EQ(eval(tab, "document.getElementById('email').value"), "ada@example.test");
  // The click must not have reached the page while its approval is still open.
  EXPECT_EQ(eval(tab, "window.paid"), "undefined");
  agent_approve_action(nullptr);

  // The second one is denied, and the run ends.
  ASSERT_TRUE(wait_state(tab, [](const TabAgentState& s) {
    // The id tells the second request from the first, whose waiting state could still be seen just
    // after the approval.
    const auto* waiting = std::get_if<TabAgentStatus::AwaitingApproval>(&s.status.value);
    return waiting && waiting->request.id == 2;
  }));
  EXPECT_EQ(eval(tab, "window.paid"), "1");
  // Denying refuses this one action; the model is asked once more, and its sixth turn is what ends
  // the run.
  agent_deny_action(nullptr);
  ASSERT_TRUE(wait_state(tab, ended));
  EXPECT_EQ(eval(tab, "window.paid"), "1");
  const std::vector<std::string> transcript =
      with_state(tab, [](const TabAgentState& s, BrowserUi&) { return s.transcript; });
  EXPECT_EQ(transcript.front(), "Goal: Fill the checkout form and pay");
  // The steering is logged at step 2 because the request of step 1 had already gone out when it
  // was submitted. Only the presence of these lines is checked, not their order.
  for (const std::string expected : {"[Step 2] Steered: Use Ada Lovelace", "[Step 5] Action denied by user",
                                     "Done: Paid once"}) {
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), expected), transcript.end()) << expected;
  }
}

TEST_F(AgentDrawerOnChromium, TakingOverStopsTheRunBeforeItsNextAction) {
  const std::uint64_t tab = open_window_with(server_->url("/form"));
  Gate second_turn;
  // The second turn would repeat for later requests, so a run that wrongly went on would push the
  // page's counter past 1.
  model_->script({
      [](const json::Value& body) { return click(body, "Add one"); },
      [&](const json::Value& body) {
        second_turn.wait();
        return click(body, "Add one");
      },
  });
  select_agent_mode_action(tagged(0).get());
  submit("Add items");
  // A second request means the first click has been carried out. Control is taken over while that
  // request is still unanswered, and only then is the answer let through.
  ASSERT_TRUE(testing::run_loop_until([&] { return second_turn.reached(); }, 30s));
  agent_take_over_action(nullptr);
  second_turn.open();
  wait_for_agent_runs();
  // Gives the loop time after the run thread has ended, so that a stray click or a late update of
  // the tab's state would show in the checks below.
  testing::run_loop_for(300ms);
  EXPECT_EQ(eval(tab, "window.clicks"), "1") << "the answer that came after taking over is not acted on";
  with_state(tab, [](const TabAgentState& s, BrowserUi&) {
    EXPECT_EQ(s.transcript.back(), "Stopped: you took over control.");
    EXPECT_TRUE(std::holds_alternative<TabAgentStatus::Idle>(s.status.value));
  });
}

}  // namespace
}  // namespace orbitnest::mac
