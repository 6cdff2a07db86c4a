// The "act" mode: observe the tab, ask the model for one step, check it with the safeguards,
// wait for the user's OK where needed, perform it, pause, and again.

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "core/agent/agent_run.h"
#include "core/cdp/session.h"
#include "core/cdp/targets.h"
#include "core/llm/agent_step.h"
#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::agent {
namespace {

using safeguards::AgentAction;

// An address that does not parse counts as not being a web address.
bool is_web_address(std::string_view address) {
  auto parsed = url::Url::parse(address);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

// Gate for the addresses the model supplies: a "file:" or "javascript:" address becomes an error,
// which ends the run before anything is opened.
Result<std::string> web_address(const std::string& address) {
  if (!is_web_address(address))
    return Error(fmt::format("Refused to open {}: only http and https addresses are allowed", address));
  return address;
}

// The pointer leads into `observation` and is valid only as long as that is; null means that no
// element has this id.
const cdp::PageElement* find_element(const cdp::PageObservation& observation, std::uint64_t id) {
  for (const auto& element : observation.elements) {
    if (element.id == id) return &element;
  }
  return nullptr;
}

double centre_x(const safeguards::ElementRect& rect) { return rect.x + rect.width * 0.5; }
double centre_y(const safeguards::ElementRect& rect) { return rect.y + rect.height * 0.5; }

// Drives one run from the connection to its end. `run` connects and counts the steps, `run_step`
// does one round, and the small methods above it report to the sink. The request, the command
// queue, the stop flag and the sink are held by reference, so they must outlive the object.
class ActRun {
 public:
  ActRun(const AgentRunRequest& request, CommandReceiver& commands, const std::atomic<bool>& stop,
         const AgentEventSink& sink)
      : request_(request), commands_(commands), stop_(stop), sink_(sink) {}

  void run() {
    auto address = cdp::find_page_target_ws(request_.cdp_port, request_.target_id);
    if (!address) return fail(address.error());
    auto session = cdp::CdpSession::connect(*address);
    if (!session) return fail(session.error());
    // Points to the local `session`, so it is valid only inside `run`. It must be set before the
    // first step, because the step methods use it without a null test.
    session_ = &*session;

    conversation_.push_back(llm::ChatMessage::text("user", fmt::format("User goal: {}", request_.goal)));
    // The limit is at least 1 and `step` starts at 1, so the equality test in the loop is bound to
    // be reached. With a limit of 3, steps 1, 2 and 3 run and no fourth begins; a step whose
    // action was denied counts as well.
    const std::uint32_t limit = step_limit(request_.config.agent_max_steps);
    for (std::uint64_t step = 1;; ++step) {
      if (!run_step(step)) return;
      if (step == limit) {
        (void)session_->clear_highlight();
        return send(AgentEvent::Finished{fmt::format("Stopped after reaching {} steps.", limit)});
      }
    }
  }

 private:
  template <typename E>
  void send(E event) {
    sink_(TabAgentEvent{request_.tab_id, AgentEvent{std::move(event)}});
  }
  // The user's Stop, or the run's thread asked to end: the token is stopped before its
  // callbacks run, so a request it cut short is never taken for a failure.
  bool stop_asked() const { return stop_.load() || request_.stop.stop_requested(); }
  void log(std::uint64_t step, std::string text) { send(AgentEvent::StepLog{step, std::move(text)}); }
  void fail(const Error& error) {
    // After a stop the user no longer waits for this run; its errors stay unreported.
    if (!stop_asked()) send(AgentEvent::Failed{error.message()});
  }
  // Needs a connected session, so it is called only from within a step. A highlight that cannot be
  // cleared does not hold up the event.
  void stopped() {
    (void)session_->clear_highlight();
    send(AgentEvent::Stopped{});
  }
  // The instruction joins the conversation as a user message, so the model reads it with the next
  // request; the log shows it without the prefix.
  void steer(std::uint64_t step, std::string_view prefix, const std::string& text) {
    conversation_.push_back(llm::ChatMessage::text("user", fmt::format("{}{}", prefix, text)));
    log(step, fmt::format("Steered: {}", text));
  }

  // One step; false when the run has ended.
  bool run_step(std::uint64_t step) {
    if (stop_asked()) return stopped(), false;
    // Takes everything that is waiting without blocking, so several instructions are added in the
    // order they came, before the page is observed. A Stop ends the run at once and leaves later
    // commands unread.
    while (auto command = commands_.try_receive()) {
      if (std::holds_alternative<AgentCommand::Stop>(command->value)) return stopped(), false;
      if (const auto* steering = std::get_if<AgentCommand::Steer>(&command->value))
        steer(step, "User steering instruction: ", steering->text);
      // Approve and Deny with nothing pending are stale answers: dropped.
    }

    // The page is read anew in each step, since the last action may have changed it. The element
    // ids in the model's answer are looked up in this observation and no older one.
    auto page = session_->observe_page();
    if (!page) return fail(page.error()), false;
    observe(step, *page);

    // By now the conversation ends with the new observation. The stop token lets a stop cut the
    // request short; `fail` then stays silent.
    auto plan = llm::request_next_step(request_.config, conversation_, request_.stop);
    if (!plan) return fail(plan.error()), false;
    auto written = llm::to_compact_json(*plan);
    // The model's own answer is kept so that later requests show it what it has already tried. If
    // it cannot be written as JSON, an empty message takes its place and the run goes on.
    conversation_.push_back(llm::ChatMessage::text("assistant", written ? std::move(*written) : std::string()));
    if (!text::trim(plan->thought).empty()) log(step, plan->thought);

    auto action = resolve_action(plan->action, *page);
    if (!action) return fail(action.error()), false;
    // Handled before the safeguards, so finishing never asks for approval.
    if (const auto* done = std::get_if<AgentAction::Done>(&action->step)) {
      (void)session_->clear_highlight();
      return send(AgentEvent::Finished{done->summary}), false;
    }

    // A value here means the user must agree first; without one the action goes straight on to the
    // last stop test. The page's address and title are passed along with the action and the user's
    // settings.
    if (auto request = safeguards::classify_action(approval_id_, *action, page->url, page->title,
                                                   request_.config.safeguards)) {
      if (request->rect) (void)session_->highlight_target(*request->rect, fmt::format("Needs OK: {}", request->label));
      // Sent after the highlight was attempted, so the target is already marked when the question
      // appears.
      send(AgentEvent::ApprovalNeeded{*request});
      // Blocks until a command arrives, so the run rests here as long as the user takes. Getting
      // no command at all ends the run just like a Stop.
      auto answer = commands_.receive();
      if (!answer || std::holds_alternative<AgentCommand::Stop>(answer->value)) return stopped(), false;
      bool perform = true;
      // Approval may carry text edited by the user, which replaces the model's text when the
      // action is typing. For other actions such text is ignored.
      if (const auto* approve = std::get_if<AgentCommand::Approve>(&answer->value)) {
        if (auto* typing = std::get_if<AgentAction::Type>(&action->step); typing && approve->text)
          typing->text = *approve->text;
      } else if (std::holds_alternative<AgentCommand::Deny>(answer->value)) {
        // The model has to be told, because the conversation already holds its proposal and would
        // otherwise not show that it was never carried out.
        conversation_.push_back(llm::ChatMessage::text(
            "user", "User denied this action. Do not repeat it; choose a safe alternative or finish."));
        log(step, "Action denied by user");
        perform = false;
      } else if (const auto* steering = std::get_if<AgentCommand::Steer>(&answer->value)) {
        steer(step, "User cancelled pending approval and steered: ", steering->text);
        perform = false;
      }
      (void)session_->clear_highlight();
      // Raised after each answer that lets the run continue, so the next question has a new id.
      ++approval_id_;
      // The run continues with a fresh observation; the refused step is used up, and the pause is
      // skipped.
      if (!perform) return true;
    }

    // A stop that came while the model was asked or the user was approving wins over the step:
    // "Take over" must not be followed by a click, a keystroke or a new tab.
    if (stop_asked()) return stopped(), false;
    if (auto performed = perform(step, *action); !performed) return fail(performed.error()), false;
    // Gives the page time to react before the next step observes it.
    std::this_thread::sleep_for(kPauseAfterStep);
    return true;
  }

  void observe(std::uint64_t step, const cdp::PageObservation& page) {
    std::string text = observation_text(step, page);
    llm::ChatMessage message = llm::ChatMessage::text("user", std::move(text));
    if (request_.config.vision_enabled) {
      // A failed screenshot only means this step goes without a picture.
      if (auto jpeg = session_->capture_screenshot_jpeg(); jpeg && !jpeg->empty()) message.image = std::move(*jpeg);
    }
    // Only the newest observation carries a picture, so each request holds at most one.
    for (auto& earlier : conversation_) earlier.image.reset();
    // Added only after the earlier pictures are cleared; the other way round, the new picture
    // would be removed too.
    conversation_.push_back(std::move(message));
  }

  // Logs each action before it is attempted, so a failing one still appears in the log. Page
  // actions return the session's result, and an error ends the run. A new tab is not opened here
  // but requested through an event, so it counts as done once the event is sent.
  Result<void> perform(std::uint64_t step, const AgentAction& action) {
    return std::visit(
        [&](const auto& act) -> Result<void> {
          using T = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<T, AgentAction::Navigate>) {
            log(step, fmt::format("Navigate to {}", act.url));
            return session_->navigate(act.url);
          } else if constexpr (std::is_same_v<T, AgentAction::OpenTab>) {
            log(step, fmt::format("Open tab: {}", act.url));
            send(AgentEvent::OpenTabRequest{act.url});
            return {};
          } else if constexpr (std::is_same_v<T, AgentAction::Click>) {
            log(step, fmt::format("Click '{}'", act.label));
            // The click goes to a point, not to an element: a box at x 10 with width 40 is clicked
            // at x 30. The box comes from this step's observation and is not measured again.
            return session_->click_at(centre_x(act.rect), centre_y(act.rect));
          } else if constexpr (std::is_same_v<T, AgentAction::Type>) {
            log(step, fmt::format("Type into '{}'", act.label));
            return session_->type_text(act.text, act.press_enter, centre_x(act.rect), centre_y(act.rect));
          } else if constexpr (std::is_same_v<T, AgentAction::Scroll>) {
            log(step, fmt::format("Scroll {} {}px", act.direction, act.amount));
            return session_->scroll(act.direction, act.amount);
          } else {
            // Left for `Done`, which `run_step` handles before it gets here.
            return {};
          }
        },
        action.step);
  }

  const AgentRunRequest& request_;
  CommandReceiver& commands_;
  const std::atomic<bool>& stop_;
  const AgentEventSink& sink_;
  cdp::CdpSession* session_ = nullptr;
  // Grows over the whole run: the goal first, then an observation and an answer for each step,
  // with steering and denials in between. It is sent with each request to the model.
  std::vector<llm::ChatMessage> conversation_;
  std::uint64_t approval_id_ = 1;
};

}  // namespace

// A setting of 0 still allows one step, and a value above `kMaxAgentSteps` is cut to it.
std::uint32_t step_limit(std::uint32_t agent_max_steps) {
  return std::clamp<std::uint32_t>(agent_max_steps, 1, kMaxAgentSteps);
}

// Writes the page as the model sees it, one line per element, such as [3] link "Help" href=/help.
// The number in brackets is the id the model must name to click or type there; `href` is left out
// when empty.
std::string observation_text(std::uint64_t step, const cdp::PageObservation& observation) {
  std::string text = fmt::format("Step {} observation\nURL: {}\nTitle: {}\nInteractive elements:\n", step,
                                 observation.url, observation.title);
  for (const auto& element : observation.elements) {
    text += fmt::format("[{}] {} \"{}\"", element.id, element.role, element.label);
    if (!element.href.empty()) text += fmt::format(" href={}", element.href);
    text += '\n';
  }
  text += "\nVisible text excerpt:\n";
  text += observation.text_excerpt;
  return text;
}

// Turns the model's raw answer into an action that can be carried out. Addresses are checked and
// element ids are exchanged for the elements observed on the page. Either test can fail, and the
// run then ends instead of guessing.
Result<AgentAction> resolve_action(const llm::RawAgentAction& action, const cdp::PageObservation& observation) {
  using Raw = llm::RawAgentAction;
  return std::visit(
      [&](const auto& raw) -> Result<AgentAction> {
        using T = std::decay_t<decltype(raw)>;
        if constexpr (std::is_same_v<T, Raw::Navigate>) {
          auto url = OB_TRY(web_address(raw.url));
          return AgentAction{AgentAction::Navigate{std::move(url)}};
        } else if constexpr (std::is_same_v<T, Raw::OpenTab>) {
          auto url = OB_TRY(web_address(raw.url));
          return AgentAction{AgentAction::OpenTab{std::move(url)}};
        } else if constexpr (std::is_same_v<T, Raw::Scroll>) {
          return AgentAction{AgentAction::Scroll{raw.direction, raw.amount}};
        } else if constexpr (std::is_same_v<T, Raw::Done>) {
          return AgentAction{AgentAction::Done{raw.summary}};
        } else {
          // Click and Type share this lookup. Label and position come from the observation, not
          // from the model, so the approval question and the click refer to the same element.
          const auto* element = find_element(observation, raw.element_id);
          if (!element) return Error(fmt::format("Model referenced unknown element_id {}", raw.element_id));
          if constexpr (std::is_same_v<T, Raw::Click>) {
            return AgentAction{
                AgentAction::Click{element->label, element->selector, element->role, element->id, element->rect}};
          } else {
            return AgentAction{
                AgentAction::Type{element->label, raw.text, element->id, element->rect, raw.press_enter}};
          }
        }
      },
      action.step);
}

// Blocks until the run has ended. The run object lives only for this call, so the references it
// keeps stay valid throughout.
void run_act(const AgentRunRequest& request, CommandReceiver& commands, const std::atomic<bool>& stop,
             const AgentEventSink& sink) {
  ActRun(request, commands, stop, sink).run();
}

}  // namespace orbitnest::agent
