/*
 * Turns one question into one streamed model answer. Both run functions take the same path: gather
 * page content over the DevTools port, check for a stop, format the content and the question into
 * one user message, append it to the trimmed history and pass the list to QueryEvents::answer. A
 * step that fails on the way returns early through QueryEvents::fail. Everything happens on the
 * calling thread, so events reach the sink in the order they are produced.
 */
#include "core/agent/answer_query.h"

#include <fmt/format.h>

#include "core/agent/agent_run.h"
#include "core/cdp/session.h"
#include "core/cdp/targets.h"
#include "core/llm/stream.h"

namespace orbitnest::agent {
namespace {

// The screenshot is mentioned conditionally because run_ask_query also sends questions without
// one.
constexpr std::string_view kAskSystemPrompt =
    "You are the page reading assistant inside orbitnest.\n"
    "Answer the user's question concisely using strictly the provided active tab content and screenshot (if "
    "attached).\n"
    "Do not output JSON wrappers; write clear, helpful prose or structured bullets. Never fabricate details not "
    "present on the page.";

// The titles the model is told to cite come from the heading line that multitab_message_text
// writes for each tab.
constexpr std::string_view kMultitabSystemPrompt =
    "You are the multi-tab research assistant inside orbitnest.\n"
    "Synthesize, compare, or extract information strictly across the provided open tabs in the user's active "
    "Space.\n"
    "Cite tab titles or domains accurately when comparing items, and never invent content not present in the "
    "provided tab summaries.";

class QueryEvents {
 public:
  QueryEvents(const AgentRunRequest& request, const std::atomic<bool>& stop, const AgentEventSink& sink)
      : tab_id_(request.tab_id), stop_(stop), stop_token_(request.stop), sink_(sink) {}

  // The token is stopped before its callbacks run, so a request it cut short is never taken for
  // a failure.
  bool stopped() const { return stop_.load() || stop_token_.stop_requested(); }
  void fail(const Error& error) const {
    // Once the user stopped the run, its errors are of no interest to them.
    if (!stopped()) sink_(TabAgentEvent{tab_id_, AgentEvent{AgentEvent::Failed{error.message()}}});
  }
  // E must be one of the alternatives of AgentEvent::value; the inner braces wrap it into that
  // variant.
  template <typename E>
  void send(E event) const {
    sink_(TabAgentEvent{tab_id_, AgentEvent{std::move(event)}});
  }

  // Streams the answer; ends the run with its last event.
  void answer(const AgentRunRequest& request, std::string_view system_prompt,
              const std::vector<llm::ChatMessage>& messages) const {
    // Only request.stop is handed to the request and can cut it short. The shared flag is not, so
    // raising it alone just mutes the chunks that still arrive.
    auto whole = llm::stream_chat_completion(
        request.config, system_prompt, messages,
        [this](const std::string& piece) {
          if (!stopped()) send(AgentEvent::AnswerChunk{piece});
        },
        request.stop);
    if (!whole) return fail(whole.error());
    // A stop wins over a complete answer: even when the whole text has arrived, Stopped is sent in
    // place of AnswerDone.
    if (stopped()) return send(AgentEvent::Stopped{});
    send(AgentEvent::AnswerDone{std::move(*whole)});
  }

 private:
  std::uint64_t tab_id_;
  // This and the sink are references to the run function's arguments, so the object must stay a
  // local of that call.
  const std::atomic<bool>& stop_;
  std::stop_token stop_token_;
  const AgentEventSink& sink_;
};

}  // namespace

std::string_view ask_system_prompt() { return kAskSystemPrompt; }
std::string_view multitab_system_prompt() { return kMultitabSystemPrompt; }

// Braces in page text come out verbatim, since fmt parses only the literal pattern and not its
// arguments.
std::string ask_message_text(std::string_view url, std::string_view title, std::string_view text_excerpt,
                             std::string_view question) {
  return fmt::format("Page URL: {}\nPage Title: {}\n\nVisible content:\n{}\n\nQuestion: {}", url, title,
                     text_excerpt, question);
}

// Numbers start at 1 and follow the order of the summaries. A second tab titled B with an empty
// excerpt becomes "[Tab 2] B (url)" with "(no readable body text)" on the next line, so it keeps
// its place in the list.
std::string multitab_message_text(const std::vector<cdp::TabContextSummary>& summaries,
                                  std::string_view question) {
  std::string text = "Open tabs in active Space:\n\n";
  std::size_t number = 1;
  for (const auto& summary : summaries) {
    const std::string_view excerpt =
        summary.text_excerpt.empty() ? std::string_view("(no readable body text)") : summary.text_excerpt;
    text += fmt::format("[Tab {}] {} ({})\n{}\n\n", number++, summary.title, summary.url, excerpt);
  }
  text += fmt::format("User question: {}", question);
  return text;
}

std::vector<llm::ChatMessage> query_messages(const std::vector<llm::ChatMessage>& history,
                                             llm::ChatMessage question) {
  // The window keeps the chat short already; a longer history is cut here too, so that no run
  // sends more than the newest few turns.
  const std::size_t skip = history.size() > kMaxHistoryMessages ? history.size() - kMaxHistoryMessages : 0;
  // With 11 earlier messages skip is 3: indexes 3 to 10 are copied, and the question makes nine.
  // With 8 or fewer skip is 0; comparing before subtracting keeps the unsigned difference from
  // wrapping around.
  std::vector<llm::ChatMessage> messages(history.begin() + static_cast<std::ptrdiff_t>(skip), history.end());
  messages.push_back(std::move(question));
  return messages;
}

void run_ask_query(const AgentRunRequest& request, const std::atomic<bool>& stop, const AgentEventSink& sink) {
  const QueryEvents events(request, stop, sink);
  auto address = cdp::find_page_target_ws(request.cdp_port, request.target_id);
  if (!address) return events.fail(address.error());
  auto session = cdp::CdpSession::connect(*address);
  if (!session) return events.fail(session.error());
  auto page = session->observe_page();
  if (!page) return events.fail(page.error());

  std::string screenshot;
  if (request.config.vision_enabled) {
    // Without a picture the question still goes out, as text alone.
    if (auto jpeg = session->capture_screenshot_jpeg()) screenshot = std::move(*jpeg);
  }
  // The DevTools calls above are given neither the flag nor the token, so a stop raised while they
  // succeed takes effect here, before any model request is made.
  if (events.stopped()) return events.send(AgentEvent::Stopped{});

  // The screenshot is still empty here when vision is off or the capture failed.
  auto question = llm::ChatMessage::with_image(
      "user", ask_message_text(page->url, page->title, page->text_excerpt, request.goal), std::move(screenshot));
  events.answer(request, kAskSystemPrompt, query_messages(request.history, std::move(question)));
}

void run_multitab_query(const AgentRunRequest& request, const std::atomic<bool>& stop,
                        const AgentEventSink& sink) {
  const QueryEvents events(request, stop, sink);
  // This mode works from text alone: it takes no screenshot and ignores target_id, while tab_id
  // still labels its events.
  const auto summaries = cdp::collect_space_tab_contexts(request.cdp_port, request.tabs);
  // With no summaries the run ends before the model is asked, because the prompt confines the
  // answer to the tabs provided.
  if (summaries.empty()) return events.fail(Error("No live tabs available to inspect in this Space."));
  if (events.stopped()) return events.send(AgentEvent::Stopped{});

  auto question = llm::ChatMessage::text("user", multitab_message_text(summaries, request.goal));
  events.answer(request, kMultitabSystemPrompt, query_messages(request.history, std::move(question)));
}

}  // namespace orbitnest::agent
