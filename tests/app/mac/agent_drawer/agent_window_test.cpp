// The agent from a window, on the test engine with a stand-in for the run thread: what a prompt
// starts or steers, how each event of a run reaches the window that holds its tab (and nothing
// else), approvals bound to their tab, AI switched off everywhere, selections in other windows,
// and drawer changes that reach every window.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/window/hover_button.h"
#include "app/mac/mod/agent_actions.h"
#include "app/mac/mod/agent_launch.h"
#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/settings_actions.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "core/persistence/store_file.h"
#include "core/workflows/workflow_store.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/browser.h"
#include "tests/app/window_test.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::mac {
namespace {

using agent::AgentCommand;
using agent::AgentEvent;
using agent::AgentMode;

// A run that never leaves the test: its request, its sink and the other end of its channel.
struct FakeRun {
  // The starter moves the request in here, so a test can compare goal, mode, tab, targets and
  // history with what the window put together.
  agent::AgentRunRequest request;
  // The callback stays usable after the window has let go of the run, which is how the tests
  // deliver late events.
  agent::AgentEventSink sink;
  // The receiver is behind a pointer, so draining it from a const method works: constness of the
  // run does not reach what the pointer refers to.
  std::shared_ptr<agent::CommandReceiver> commands;
  // Shares its flag with the handle given to the window, so a stop stays visible here after the
  // window has dropped that handle.
  agent::StopFlag stop;

  void send(AgentEvent::Started e) const { emit(AgentEvent{std::move(e)}); }
  // Wraps the event with the run's own tab id, then lets the main loop go idle so the window has
  // handled the event before the next expectation reads its state.
  void emit(AgentEvent event) const {
    sink(agent::TabAgentEvent{request.tab_id, std::move(event)});
    testing::run_until_idle();
  }
  // Drains the channel, so each call returns just the commands sent since the previous one. A test
  // that has already read a Steer sees a later Stop alone.
  std::vector<AgentCommand> received() const {
    std::vector<AgentCommand> all;
    while (auto command = commands->try_receive())
      all.push_back(std::move(*command));
    return all;
  }
};

// Drawer actions pick their choice from the sender's tag. The returned reference is a temporary
// that lives to the end of the full expression, so passing its get() straight to an action is
// valid; storing that raw pointer would not be.
appkit::Ref<appkit::NSButton> tagged(std::int64_t tag) {
  auto button = appkit::NSButton::create({});
  button->set_tag(tag);
  return button;
}

// Fixture with one open window and a starter that records each run instead of starting a thread.
// Prompts go in through the real actions, events come back through the recorded sink, and the
// tests compare window state with the commands the run received.
class AgentWindow : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Installed before the window exists, so no prompt can reach the real starter. It captures
    // this fixture, so it has to be removed before the fixture goes away.
    set_agent_run_starter_for_testing([this](agent::AgentRunRequest request, agent::AgentEventSink sink) {
      // The two ends of the channel part here: the sender leaves in the handle the window keeps,
      // the receiver stays with the recorded run.
      auto [sender, receiver] = agent::make_command_channel();
      auto stop = std::make_shared<std::atomic<bool>>(false);
      runs.push_back(FakeRun{std::move(request), std::move(sink),
                             std::make_shared<agent::CommandReceiver>(std::move(receiver)), stop});
      return agent::AgentHandle(std::move(sender), stop);
    });
    create_browser_window(false, std::nullopt, false);
  }
  void TearDown() override {
    // Runs before the base teardown, so nothing done while windows close can call a lambda that
    // writes into this fixture.
    set_agent_run_starter_for_testing({});
    WindowTest::TearDown();
  }
  // Returns a lease on the window's state. Used as a temporary it ends with the statement; tests
  // that name one close its block before calling an action, so no lease is held while action code
  // runs.
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  // Writes to the store directly. With the default activate the new tab becomes the window's
  // active one, which is the tab a following submit acts on.
  static std::uint64_t add_tab(WindowId id, std::string url, bool activate = true) {
    auto ui = window(id);
    return ui->store.create_tab(ui->store.active_space_id, url, activate);
  }
  // Copies the state field by field and leaves the handle out, so the copy can be inspected after
  // the lease ends without holding on to the run. The tab must already have an entry, since at()
  // throws otherwise.
  static TabAgentState state_copy_status(WindowId id, std::uint64_t tab) {
    auto ui = window(id);
    const TabAgentState& s = ui->tab_agents.at(tab);
    TabAgentState copy;
    copy.status = s.status;
    copy.transcript = s.transcript;
    copy.partial_answer = s.partial_answer;
    copy.history = s.history;
    copy.mode = s.mode;
    // A tab without a live handle reports run id 0, whatever id its last run left behind.
    copy.run_id = s.handle ? s.run_id : 0;
    return copy;
  }
  // Looks up with find, so a tab with no agent entry gives false instead of an exception.
  static bool has_handle(WindowId id, std::uint64_t tab) {
    auto ui = window(id);
    auto found = ui->tab_agents.find(tab);
    return found != ui->tab_agents.end() && found->second.handle.has_value();
  }
  // Follows the path of a typed prompt: the text goes into the drawer's field and the action reads
  // it from the active window. ACTIVE_WINDOW_ID stays changed afterwards, which matters in tests
  // with two windows.
  static void submit(WindowId id, std::string prompt) {
    ACTIVE_WINDOW_ID = id;
    window(id)->agent_drawer->prompt_field->set_string_value(prompt);
    agent_submit_prompt_action(nullptr);
  }

  testing::TestEngineScope engine;
  // In start order and without removals, so runs[0] can still send events after a newer run has
  // taken over its tab.
  std::vector<FakeRun> runs;
};

// One tab goes through a streamed question, a follow-up with a long history, then an Act run that
// is steered, taken over and replaced. Each phase relies on the state the one before it left.
TEST_F(AgentWindow, AskStreamsIntoTheTabAndActRunsTakeSteering) {
  const std::uint64_t tab = add_tab(1, "https://shop.test/cart");
  add_tab(1, "https://news.test/", false);
  ensure_tab_browser_spawned(tab);
  testing::run_until_idle();  // the shown tab's browser arrives; the one behind it gets none
  select_agent_mode_action(tagged(1).get());  // Ask
  submit(1, "  What is in my cart?  ");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].request.goal, "What is in my cart?");
  EXPECT_EQ(runs[0].request.mode, AgentMode::Ask);
  EXPECT_EQ(runs[0].request.tab_id, tab);
  // The run finds the pages by the target ids the engine gave the tabs' browsers; a tab without
  // a browser (the one in the background) has none.
  {
    auto ui = window();
    // Asserted rather than expected, because the at() on the next line would throw for a missing
    // browser.
    ASSERT_TRUE(ui->tab_browsers.contains(tab));
    const std::string target = ui->tab_browsers.at(tab)->get_host()->get_dev_tools_target_id();
    EXPECT_FALSE(target.empty());
    EXPECT_EQ(runs[0].request.target_id, target);
    // The expected id comes from the same browser map the window holds, so a tab with no entry
    // there must travel with an empty target id.
    for (const cdp::LiveTab& live : runs[0].request.tabs) {
      const auto browser = ui->tab_browsers.find(live.tab_id);
      EXPECT_EQ(live.target_id, browser == ui->tab_browsers.end()
                                    ? std::string()
                                    : browser->second->get_host()->get_dev_tools_target_id())
          << live.url;
    }
  }
  EXPECT_TRUE(runs[0].request.history.empty()) << "the question travels once, as the goal";
  // A lower bound: the two tabs added above must be there, and a tab opened together with the
  // window may count as well.
  EXPECT_GE(runs[0].request.tabs.size(), 2u);
  EXPECT_EQ(window()->agent_drawer->prompt_field->string_value(), "");

  submit(1, "a second question while the first streams");
  EXPECT_EQ(runs.size(), 1u) << "one run per tab; an ask prompt is dropped";

  runs[0].send({"What is in my cart?"});
  runs[0].emit({AgentEvent::AnswerChunk{"Two "}});
  runs[0].emit({AgentEvent::AnswerChunk{"books."}});
  EXPECT_EQ(state_copy_status(1, tab).partial_answer, "Two books.");
  // The final event repeats the whole answer. The transcript must still hold it once, so the
  // finished text takes the place of the streamed pieces rather than following them.
  runs[0].emit({AgentEvent::AnswerDone{"Two books."}});
  {
    const TabAgentState s = state_copy_status(1, tab);
    EXPECT_EQ(s.transcript, (std::vector<std::string>{"You: What is in my cart?", "Two books."}));
    ASSERT_EQ(s.history.size(), 2u);
    EXPECT_EQ(s.history[1].role, "assistant");
    EXPECT_TRUE(std::holds_alternative<TabAgentStatus::Idle>(s.status.value));
  }
  EXPECT_FALSE(has_handle(1, tab));

  // A long conversation: the run sees the last 8 messages.
  {
    auto ui = window();
    // The first exchange left 2 messages, so the loop adds 9 to reach 11, enough to exceed the
    // limit of 8.
    auto& history = ui->tab_agents.at(tab).history;
    while (history.size() < 11)
      history.push_back(llm::ChatMessage::text("user", "earlier"));
  }
  submit(1, "And the total?");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].request.history.size(), 8u);
  // Of the 11 messages 8 went into the request; those 8 and the new question make 9, so the oldest
  // 3 are gone from the tab too.
  EXPECT_EQ(state_copy_status(1, tab).history.size(), 9u);
  // Ends the run so that the tab is free; otherwise the next prompt would meet a live run and
  // start nothing.
  runs[1].emit({AgentEvent::Stopped{}});

  // Act: a new transcript with the goal, then steering instead of a second run.
  select_agent_mode_action(tagged(0).get());
  submit(1, "Fill the form");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(state_copy_status(1, tab).transcript, std::vector<std::string>{"Goal: Fill the form"});
  EXPECT_TRUE(runs[2].request.history.empty());
  submit(1, "use the work address");
  EXPECT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].received(), std::vector<AgentCommand>{{AgentCommand::Steer{"use the work address"}}});
  runs[2].emit({AgentEvent::StepLog{3, "typed the name"}});
  EXPECT_EQ(window()->agent_drawer->badge.label->string_value(), "Step 3");
  EXPECT_EQ(window()->agent_drawer->run_button->title, "Steer");

  // Take over keeps what was said, stops the run, and the run's late events change nothing.
  agent_take_over_action(nullptr);
  // Just the Stop is left, because the earlier received() call already took the Steer out of the
  // channel.
  EXPECT_EQ(runs[2].received(), std::vector<AgentCommand>{{AgentCommand::Stop{}}});
  // Stopping goes two ways, as a command and through the shared flag, and both must arrive.
  EXPECT_TRUE(runs[2].stop->load());
  submit(1, "Start over");
  ASSERT_EQ(runs.size(), 4u);
  // The old run's events carry the same tab id as the new run's, so the tab alone cannot tell them
  // apart; the window has to match the run as well.
  runs[2].emit({AgentEvent::Stopped{}});
  runs[2].emit({AgentEvent::StepLog{9, "late"}});
  EXPECT_TRUE(has_handle(1, tab)) << "the old run's end leaves the new run alone";
  EXPECT_EQ(state_copy_status(1, tab).transcript, std::vector<std::string>{"Goal: Start over"});
}

TEST_F(AgentWindow, TakeOverKeepsTheStreamedTextAndClearKeepsOnlyTheMode) {
  const std::uint64_t tab = add_tab(1, "https://a.test/");
  select_agent_mode_action(tagged(2).get());
  submit(1, "Compare the tabs");
  // No AnswerDone follows, so this text exists just as the partial answer when control is taken
  // over. It must move into the transcript ahead of the stop notice.
  runs[0].emit({AgentEvent::AnswerChunk{"Half an answer"}});
  agent_take_over_action(nullptr);
  EXPECT_EQ(state_copy_status(1, tab).transcript,
            (std::vector<std::string>{"You: Compare the tabs", "Half an answer", "Stopped: you took over control."}));
  clear_agent_chat_action(nullptr);
  const TabAgentState s = state_copy_status(1, tab);
  EXPECT_TRUE(s.transcript.empty());
  EXPECT_TRUE(s.history.empty());
  EXPECT_EQ(s.mode, AgentMode::MultiTab);
}

TEST_F(AgentWindow, EventsOfATabNoWindowHoldsAreDropped) {
  const std::uint64_t tab = add_tab(1, "https://a.test/");
  submit(1, "Open the docs");
  ASSERT_EQ(runs.size(), 1u);
  const std::size_t tabs_before = window()->store.tabs.size();
  close_tab(tab);
  testing::run_until_idle();
  runs[0].emit({AgentEvent::OpenTabRequest{"https://docs.test/"}});
  runs[0].emit({AgentEvent::StepLog{1, "hidden"}});
  auto ui = window();
  // Closing the tab accounts for the minus one. Had the late request opened a page, the count
  // would be back at tabs_before.
  EXPECT_EQ(ui->store.tabs.size(), tabs_before - 1) << "no tab opened for a closed tab's run";
  EXPECT_FALSE(ui->tab_agents.contains(tab)) << "no hidden entry";
}

TEST_F(AgentWindow, AnOpenTabRequestOpensOnlyWhileTheRunGoesOn) {
  add_tab(1, "https://a.test/");
  submit(1, "Research");
  const std::size_t tabs_before = window()->store.tabs.size();
  runs[0].emit({AgentEvent::OpenTabRequest{"https://docs.test/"}});
  {
    auto ui = window();
    EXPECT_EQ(ui->store.tabs.size(), tabs_before + 1);
    // The opened tab becomes the active one, so the test has to return to the run's tab before
    // taking over, as that action works on the active tab.
    EXPECT_EQ(ui->store.tab(*ui->store.active_tab_id())->url, "https://docs.test/");
  }
  // Taken over on the tab that holds the run: its later requests open nothing.
  activate_tab(runs[0].request.tab_id);
  agent_take_over_action(nullptr);
  runs[0].emit({AgentEvent::OpenTabRequest{"https://more.test/"}});
  EXPECT_EQ(window()->store.tabs.size(), tabs_before + 1);
}

TEST_F(AgentWindow, AnApprovalBelongsToItsTab) {
  const std::uint64_t first = add_tab(1, "https://mail.test/");
  submit(1, "Reply to Ann");
  const std::uint64_t second = add_tab(1, "https://chat.test/");
  // The second tab was activated on creation, so runs[0] belongs to the mail tab and runs[1] to
  // the chat tab, which stays in front.
  submit(1, "Reply to Bob");
  ASSERT_EQ(runs.size(), 2u);
  // Both runs number their first approval 1.
  auto approval = [](std::string typed) {
    safeguards::ApprovalRequest request;
    request.id = 1;
    request.title = "Send a message";
    request.category = safeguards::ApprovalCategory::Message;
    request.typed_text = std::move(typed);
    return AgentEvent{AgentEvent::ApprovalNeeded{request}};
  };
  runs[1].emit(approval("Hi Bob"));
  // Arrives for the tab in the background. It must wait there without replacing the text the
  // drawer shows for the chat tab, although both approvals have id 1.
  runs[0].emit(approval("Hi Ann"));
  EXPECT_TRUE(window()->store.agent_drawer_open) << "the active tab's approval opens the drawer";
  EXPECT_EQ(window()->agent_drawer->edit_field->string_value(), "Hi Bob");
  window()->agent_drawer->edit_field->set_string_value("Hi Bob, see you at 5");
  window()->refresh_all();
  EXPECT_EQ(window()->agent_drawer->edit_field->string_value(), "Hi Bob, see you at 5") << "edits survive redraws";

  activate_tab(first);
  EXPECT_EQ(window()->agent_drawer->edit_field->string_value(), "Hi Ann");
  agent_approve_action(nullptr);
  // Approve sends what the edit field holds at that moment, so switching tabs must have swapped
  // the field's text first.
  EXPECT_EQ(runs[0].received(), std::vector<AgentCommand>{{AgentCommand::Approve{"Hi Ann"}}});
  EXPECT_TRUE(runs[1].received().empty()) << "Bob's edited text never reaches Ann's site";

  activate_tab(second);
  agent_deny_action(nullptr);
  EXPECT_EQ(runs[1].received(), std::vector<AgentCommand>{{AgentCommand::Deny{}}});
  // Denying answers the approval without ending the run: the status goes back to Running and the
  // run may try something else.
  EXPECT_TRUE(std::holds_alternative<TabAgentStatus::Running>(state_copy_status(1, second).status.value));
}

TEST_F(AgentWindow, TurningAiOffStopsTheRunsOfEveryWindow) {
  const std::uint64_t one = add_tab(1, "https://a.test/");
  submit(1, "Task one");
  create_browser_window(false, std::nullopt, false);
  const std::uint64_t two = add_tab(2, "https://b.test/");
  submit(2, "Task two");
  ASSERT_EQ(runs.size(), 2u);
  ACTIVE_WINDOW_ID = 1;
  toggle_ai_action(nullptr);
  // Checked through the recorded flags, since the windows have dropped their handles by then.
  for (const FakeRun& run : runs)
    EXPECT_TRUE(run.stop->load());
  EXPECT_FALSE(has_handle(1, one));
  EXPECT_FALSE(has_handle(2, two));
  EXPECT_FALSE(window(2)->config.ai_enabled);
  EXPECT_FALSE(window(2)->store.agent_drawer_open);
  EXPECT_EQ(window(2)->agent_drawer->badge.label->string_value(), "AI Off");

  submit(2, "Anything");
  run_workflow_by_index(0);
  EXPECT_EQ(runs.size(), 2u) << "nothing starts while AI is off";
  // The drawer was closed when AI went off, so finding it open shows that the workflow opened it
  // even though no run started.
  EXPECT_TRUE(window(2)->store.agent_drawer_open) << "a workflow still opens the drawer";
}

TEST_F(AgentWindow, ASelectionCommandRunsOnTheTabHoldingTheSelection) {
  const std::uint64_t page = add_tab(1, "https://long.test/");
  // Moves the active tab away from the page, and the window created next moves the active window
  // too, so the command has to find the page by its tab id alone.
  add_tab(1, "https://other.test/");
  create_browser_window(false, std::nullopt, false);
  add_tab(2, "https://elsewhere.test/");
  ASSERT_EQ(ACTIVE_WINDOW_ID, 2u);

  run_ai_on_selection(page, "summarize", "  " + std::string(12000, 'x') + "  ");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].request.tab_id, page);
  // The blanks at both ends are trimmed before the cut to 5000 characters; cutting first would
  // leave two spaces and 4998 letters.
  EXPECT_EQ(runs[0].request.goal,
            "Summarize the following selected text concisely into clear bullet points:\n\n" + std::string(5000, 'x'));
  EXPECT_EQ(window(1)->store.active_tab_id(), page);
  EXPECT_TRUE(window(1)->store.agent_drawer_open);

  // An unknown command adds no instruction and passes on the trimmed selection.
  EXPECT_EQ(selection_prompt("shout", " plain words "), "plain words");
  run_ai_on_selection(page, "explain", "   ");
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(AgentWindow, DrawerChangesReachEveryWindowAndSurviveTheirSaves) {
  create_browser_window(false, std::nullopt, false);
  ACTIVE_WINDOW_ID = 1;
  toggle_safeguard_action(tagged(2).get());  // messages off
  toggle_vision_action(nullptr);
  EXPECT_FALSE(window(2)->config.safeguards.confirm_messages);
  EXPECT_FALSE(window(2)->config.vision_enabled);
  // A save from window 2 no longer brings the old switches back.
  ACTIVE_WINDOW_ID = 2;
  // Saving from window 2 writes that window's own config, so a stale copy there would undo the two
  // switches just changed in window 1. Loading from disk afterwards shows what was really written.
  toggle_settings_safeguard_action(tagged(0).get());
  const config::AppConfig saved = config::AppConfig::load();
  EXPECT_FALSE(saved.safeguards.confirm_messages);
  EXPECT_FALSE(saved.safeguards.confirm_payments);
  EXPECT_FALSE(saved.vision_enabled);
  select_agent_max_steps_action(tagged(200).get());
  // The requested 200 is cut to the upper limit of 50, and the status line reports the value in
  // force, not the one asked for.
  EXPECT_EQ(window(1)->config.agent_max_steps, 50u);
  EXPECT_EQ(window(2)->settings_status, "Agent max steps set to 50.");

  // Workflows: saved in one window, deleted in the other, and the file agrees with both.
  ACTIVE_WINDOW_ID = 1;
  add_tab(1, "https://a.test/");
  window(1)->agent_drawer->prompt_field->set_string_value("Reconcile quarterly expenses against receipts");
  save_workflow_action(nullptr);
  // The first three words make 28 characters; the name keeps 21 of them and adds three dots.
  EXPECT_EQ(window(1)->agent_notice, "Saved workflow: Reconcile quarterly e...");
  // Three starter workflows and the saved one, which therefore sits at index 3, the tag used for
  // the deletion below.
  ASSERT_EQ(window(2)->workflows.entries.size(), 4u);
  EXPECT_EQ(window(2)->workflows.entries[3].name, "Reconcile quarterly e...");
  ACTIVE_WINDOW_ID = 2;
  delete_settings_workflow_action(tagged(0).get());
  EXPECT_EQ(window(2)->settings_status, "Built-in starter workflows cannot be deleted.");
  delete_settings_workflow_action(tagged(3).get());
  EXPECT_EQ(window(1)->workflows.entries.size(), 3u);
  EXPECT_EQ(workflows::WorkflowStore::load().entries.size(), 3u);
}

TEST_F(AgentWindow, DrawerSettingsPageKeepsTheKeyHidden) {
  ACTIVE_WINDOW_ID = 1;
  open_agent_settings_action(nullptr);
  select_provider_action(tagged(1).get());  // Claude
  auto* key_field = window()->agent_drawer->key_field.get();
  // A plain text field would show the key while it is typed, so the field's real type is checked.
  EXPECT_NE(dynamic_cast<appkit::NSSecureTextField*>(key_field), nullptr);
  key_field->set_string_value("sk-secret");
  window()->agent_drawer->model_field->set_string_value("claude-test");
  save_agent_settings_action(nullptr);
  {
    auto ui = window();
    EXPECT_EQ(ui->config.active_provider, config::ProviderKind::Anthropic);
    EXPECT_EQ(ui->config.stored_api_key(config::ProviderKind::Anthropic), "sk-secret");
    EXPECT_EQ(ui->agent_notice, "Saved: Claude (claude-test)");
    // After saving, the field is emptied and the placeholder alone tells that a key is stored, so
    // the key is not shown again.
    EXPECT_EQ(ui->agent_drawer->key_field->string_value(), "");
    EXPECT_EQ(ui->agent_drawer->key_field->placeholder_string, "Key saved (leave blank to keep)");
  }
  save_agent_settings_action(nullptr);  // blank key keeps the stored one
  EXPECT_EQ(config::AppConfig::load().stored_api_key(config::ProviderKind::Anthropic), "sk-secret");
  select_provider_action(tagged(5).get());
  // Closing and reopening the page reloads the choice from the saved config, which drops the
  // provider picked but not saved.
  toggle_agent_settings_action(nullptr);
  toggle_agent_settings_action(nullptr);
  EXPECT_EQ(window()->selected_provider, config::ProviderKind::Anthropic) << "choosing alone saves nothing";
}

TEST_F(AgentWindow, TheSettingsPageSavesTheProviderForEveryWindow) {
  create_browser_window(false, std::nullopt, false);
  ACTIVE_WINDOW_ID = 1;
  select_settings_provider_action(tagged(4).get());  // Ollama
  {
    auto ui = window(1);
    ui->settings_view->model.set_text("qwen-test");
    ui->settings_view->endpoint.set_text(std::string(config::provider_info(config::ProviderKind::Ollama).default_endpoint));
    ui->settings_view->system_prompt.set_text("  Be brief.  ");
    ui->settings_view->homepage.set_text("https://typed-not-saved.test/");
    // Plants an older override, so the save must remove an existing entry and not merely skip
    // writing a new one.
    ui->config.base_urls["ollama"] = "http://127.0.0.1:9/old";
  }
  save_settings_ai_action(nullptr);
  {
    auto ui = window(2);
    EXPECT_EQ(ui->config.active_provider, config::ProviderKind::Ollama);
    EXPECT_EQ(ui->config.model_for(config::ProviderKind::Ollama), "qwen-test");
    EXPECT_FALSE(ui->config.base_urls.contains("ollama")) << "the built-in endpoint is not stored";
    // The system prompt is stored as typed, with its outer blanks, unlike a goal from the drawer,
    // which is trimmed.
    EXPECT_EQ(ui->config.agent_system_prompt, "  Be brief.  ");
  }
  auto ui = window(1);
  EXPECT_EQ(ui->settings_status, "Saved AI settings: Ollama (qwen-test).");
  EXPECT_EQ(ui->settings_view->homepage.text(), "https://typed-not-saved.test/") << "other groups keep typed text";
  // The drawer's own model field must follow a save made on the settings page, or the two would
  // show different models.
  EXPECT_EQ(ui->agent_drawer->model_field->string_value(), "qwen-test");
}

}  // namespace
}  // namespace orbitnest::mac
