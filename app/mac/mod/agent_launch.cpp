#include "app/mac/mod/agent_launch.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/mod/page_extras.h"
#include "app/mac/mod/save_report.h"
#include "app/mac/mod/tab_page_target.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/window_sync.h"
#include "app/mac/mod/worker_pool.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

using agent::AgentCommand;
using agent::AgentEvent;
using agent::AgentMode;

// The conversation a question carries at most, before the question itself.
constexpr std::size_t kHistoryKept = 8;
constexpr std::size_t kSelectionChars = 5000;

AgentRunStarter& run_starter() {
  static AgentRunStarter starter;
  return starter;
}

// Runs at once beyond this wait for a thread: a run waiting for an approval holds its thread.
constexpr std::size_t kAgentRunThreads = 16;

// The runs' threads; quitting asks every run to stop, and the process end waits for them.
WorkerPool& agent_runs() {
  static WorkerPool pool("agent runs", kAgentRunThreads);
  return pool;
}

agent::AgentHandle start_run(agent::AgentRunRequest request, std::uint64_t run_id) {
  if (run_starter())
    return run_starter()(std::move(request), window_agent_sink(run_id));
  return agent::spawn_agent_run(std::move(request), window_agent_sink(run_id),
                                [](std::function<void(std::stop_token)> body) {
                                  return agent_runs().post(std::move(body));
                                });
}

std::uint64_t next_run_id() {
  static std::uint64_t last = 0;
  return ++last;
}

TabAgentState& agent_state_for(BrowserUi& ui, std::uint64_t tab_id, AgentMode mode_if_new) {
  auto [it, created] = ui.tab_agents.try_emplace(tab_id);
  if (created)
    it->second.mode = mode_if_new;
  return it->second;
}

// Shows the drawer's chat page.
void open_drawer_chat(BrowserUi& ui) {
  ui.store.agent_drawer_open = true;
  ui.agent_settings_open = false;
  ui.relayout();
  ui.refresh_all();
}

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang before 17 deduces no aggregate's template arguments by itself.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void set_agent_run_starter_for_testing(AgentRunStarter starter) { run_starter() = std::move(starter); }

AgentEventTask::AgentEventTask(agent::TabAgentEvent event, std::uint64_t run_id)
    : TabTask(event.tab_id), event_(std::move(event.event)), run_id_(run_id) {}

agent::AgentEventSink window_agent_sink(std::uint64_t run_id) {
  return [run_id](agent::TabAgentEvent event) {
    (void)post_ui_task(std::make_shared<AgentEventTask>(std::move(event), run_id));
  };
}

void launch_agent_task(AgentMode mode, std::string_view prompt) {
  launch_agent_task_in(ui_rc(), mode, prompt);
}

void launch_agent_task_in(const BrowserUiHandle& window, AgentMode mode, std::string_view prompt) {
  if (!window)
    return;
  agent::AgentRunRequest request;
  {
    auto ui = window->take();
    if (!ui->config.ai_enabled || text::trim(prompt).empty())
      return;
    const std::optional<std::uint64_t> tab_id = ui->store.active_tab_id();
    if (!tab_id)
      return;
    request.tab_id = *tab_id;
    // The pages are found by the ids the engine gave the tabs' browsers, never by asking a page.
    request.target_id = tab_page_target_id(*ui, *tab_id).value_or("");
    for (const state::TabMeta* tab : ui->store.tabs_in_active_space()) {
      request.tabs.push_back(cdp::LiveTab{tab->id, tab->title, tab->url,
                                          tab_page_target_id(*ui, tab->id).value_or("")});
    }
    request.cdp_port = ui->cdp_port;
    request.config = ui->config;
    ui->agent_notice.reset();
    ui->agent_mode = mode;

    TabAgentState& state = agent_state_for(*ui, *tab_id, mode);
    if (state.handle) {
      // One run per tab: a running act run takes the prompt as steering, anything else drops it.
      if (state.mode == AgentMode::Act && mode == AgentMode::Act)
        state.handle->send(AgentCommand{AgentCommand::Steer{std::string(prompt)}});
      return;
    }
    state.mode = mode;
    if (mode == AgentMode::Act) {
      state.transcript.clear();
      state.transcript.push_back(fmt::format("Goal: {}", prompt));
    } else {
      state.transcript.push_back(fmt::format("You: {}", prompt));
      if (state.history.size() > kHistoryKept)
        state.history.erase(state.history.begin(),
                            state.history.end() - static_cast<std::ptrdiff_t>(kHistoryKept));
    }
    state.partial_answer.clear();
    state.status.value = TabAgentStatus::Running{1};
    if (mode != AgentMode::Act) {
      // The run gets the question once, in its own message; the copy is taken before it.
      request.history = state.history;
      state.history.push_back(llm::ChatMessage::text("user", std::string(prompt)));
    }
    ui->refresh_all();
    request.goal = std::string(prompt);
    request.mode = mode;
  }
  const std::uint64_t tab_id = request.tab_id;
  const std::uint64_t run_id = next_run_id();
  agent::AgentHandle handle = start_run(std::move(request), run_id);
  auto ui = window->take();
  TabAgentState& state = agent_state_for(*ui, tab_id, ui->agent_mode);
  state.handle = std::move(handle);
  state.run_id = run_id;
  ui->refresh_all();
}

std::string selection_prompt(std::string_view kind, std::string_view selected_text) {
  const std::string_view kept = text::first_chars(text::trim(selected_text), kSelectionChars);
  if (kind == "summarize")
    return fmt::format("Summarize the following selected text concisely into clear bullet points:\n\n{}", kept);
  if (kind == "explain")
    return fmt::format("Explain the following selected text in clear, simple terms with concrete examples:\n\n{}",
                       kept);
  if (kind == "translate")
    return fmt::format(
        "Translate the following selected text cleanly into English (or into Indonesian if it is already "
        "written in English), preserving meaning and tone:\n\n{}",
        kept);
  if (kind == "improve")
    return fmt::format(
        "Rewrite and improve the clarity, grammar, and flow of the following text while keeping its original "
        "meaning:\n\n{}",
        kept);
  return std::string(kept);
}

void run_ai_on_selection(std::uint64_t tab_id, std::string_view kind, std::string_view selected_text) {
  if (text::trim(selected_text).empty())
    return;
  const std::string prompt = selection_prompt(kind, selected_text);
  // The question is about the tab that holds the selection, whichever window is active.
  BrowserUiHandle window = ui_for_tab(tab_id);
  if (!window)
    return;
  {
    auto ui = window->take();
    if (!ui->config.ai_enabled || !ui->store.activate_tab(tab_id))
      return;
    open_drawer_chat(*ui);
  }
  launch_agent_task_in(window, AgentMode::Ask, prompt);
}

void translate_page_with_ai() {
  BrowserUiHandle window = ui_rc();
  if (window)
    open_drawer_chat(*window->take());
  launch_agent_task_in(window,
                       AgentMode::Ask,
                       "Translate the main visible content of this page cleanly into English (or into Indonesian "
                       "if the page is already written in English). Keep headings and key facts intact.");
}

void run_workflow_by_index(std::size_t index) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  std::string prompt;
  AgentMode mode = AgentMode::Ask;
  {
    auto ui = window->take();
    if (index >= ui->workflows.entries.size())
      return;
    prompt = ui->workflows.entries[index].prompt;
    mode = ui->workflows.entries[index].mode;
    open_drawer_chat(*ui);
  }
  launch_agent_task_in(window, mode, prompt);
}

void send_approval_response(bool approve) {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  auto ui = window->take();
  const std::optional<std::uint64_t> tab_id = ui->store.active_tab_id();
  if (!tab_id)
    return;
  auto found = ui->tab_agents.find(*tab_id);
  if (found == ui->tab_agents.end() || !found->second.handle)
    return;
  TabAgentState& state = found->second;
  if (!approve) {
    state.handle->send(AgentCommand{AgentCommand::Deny{}});
  } else {
    AgentCommand::Approve answer;
    if (const auto* waiting = std::get_if<TabAgentStatus::AwaitingApproval>(&state.status.value);
        waiting && waiting->request.typed_text) {
      // The edit field holds what the user may have changed, but only when it was loaded for this
      // very request of this tab; otherwise the run gets the text it proposed.
      const agent_drawer::AgentDrawerView* drawer = ui->agent_drawer.get();
      const agent_drawer::ApprovalKey key{*tab_id, waiting->request.id};
      answer.text = drawer && drawer->loaded_approval == key ? drawer->edit_field->string_value()
                                                             : *waiting->request.typed_text;
    }
    state.handle->send(AgentCommand{std::move(answer)});
  }
  state.status.value = TabAgentStatus::Running{1};
  ui->refresh_all();
}

void wait_for_agent_runs() {
  agent_runs().wait_idle();
}

void stop_all_agent_runs() {
  std::vector<agent::AgentHandle> taken;
  for (WindowId id : all_window_ids()) {
    BrowserUiHandle window = ui_for_id(id);
    if (!window)
      continue;
    auto ui = window->try_take();
    if (!ui)
      continue;
    for (auto& [tab_id, state] : (*ui)->tab_agents) {
      state.status.value = TabAgentStatus::Idle{};
      // The run's own end is not waited for: what it had streamed stays as said.
      state.keep_partial_answer();
      if (state.handle) {
        taken.push_back(std::move(*state.handle));
        state.handle.reset();
      }
    }
  }
  for (const agent::AgentHandle& handle : taken)
    handle.stop();
}

void toggle_ai() {
  BrowserUiHandle window = ui_rc();
  if (!window)
    return;
  config::AppConfig config;
  {
    auto ui = window->take();
    const bool was_on = ui->store.ai_enabled;
    ui->store.ai_enabled = !was_on;
    if (was_on)
      ui->store.agent_drawer_open = false;
    ui->config.ai_enabled = ui->store.ai_enabled;
    report_save(kSettingsStore, ui->config.save());
    config = ui->config;
  }
  // Every drawer says nothing leaves the machine once AI is off, so no window's run goes on.
  if (!config.ai_enabled)
    stop_all_agent_runs();
  sync_config_across_windows(config, false);
}

void AgentEventTask::run_on_window(const BrowserUiHandle& window) {
  const std::uint64_t tab_id = this->tab_id();
  auto ui = window->take();
  // Only the tab's current run speaks: a run the user took over, cleared, stopped with AI or
  // replaced has already been let go, and its late events would bring back a finished state or
  // open pages nobody asked for any more.
  auto found = ui->tab_agents.find(tab_id);
  if (found == ui->tab_agents.end() || !found->second.handle || found->second.run_id != run_id_)
    return;
  if (const auto* open = std::get_if<AgentEvent::OpenTabRequest>(&event_.value)) {
    const WindowId window_id = ui->window_id;
    { auto released = std::move(ui); }
    open_url_in_space_in_window(window_id, std::nullopt, open->url, false);
    return;
  }
  TabAgentState& state = found->second;
  const bool active = ui->store.active_tab_id() == tab_id;
  bool redraw = true;
  std::visit(Overloaded{
                 [&](const AgentEvent::Started&) {
                   state.status.value = TabAgentStatus::Running{1};
                   state.partial_answer.clear();
                 },
                 [&](const AgentEvent::StepLog& log) {
                   state.status.value = TabAgentStatus::Running{static_cast<std::uint32_t>(log.step)};
                   state.transcript.push_back(fmt::format("[Step {}] {}", log.step, log.text));
                 },
                 [&](const AgentEvent::AnswerChunk& chunk) {
                   state.partial_answer += chunk.text;
                   redraw = active;
                 },
                 [&](const AgentEvent::AnswerDone& done) {
                   state.status.value = TabAgentStatus::Idle{};
                   state.transcript.push_back(done.text);
                   state.partial_answer.clear();
                   state.history.push_back(llm::ChatMessage::text("assistant", done.text));
                   state.handle.reset();
                 },
                 [&](const AgentEvent::ApprovalNeeded& needed) {
                   state.status.value = TabAgentStatus::AwaitingApproval{needed.request};
                   if (active) {
                     ui->store.agent_drawer_open = true;
                     ui->agent_settings_open = false;
                   }
                   ui->relayout();
                 },
                 [&](const AgentEvent::OpenTabRequest&) {},
                 [&](const AgentEvent::Finished& finished) {
                   state.status.value = TabAgentStatus::Idle{};
                   state.transcript.push_back(fmt::format("Done: {}", finished.summary));
                   state.handle.reset();
                 },
                 [&](const AgentEvent::Failed& failed) {
                   state.status.value = TabAgentStatus::Failed{failed.message};
                   state.partial_answer.clear();
                   state.handle.reset();
                 },
                 [&](const AgentEvent::Stopped&) {
                   state.status.value = TabAgentStatus::Idle{};
                   state.keep_partial_answer();
                   state.handle.reset();
                 },
             },
             event_.value);
  if (redraw)
    ui->refresh_all();
}

}  // namespace orbitnest::mac
