#pragma once

// The two answering modes of a run: "ask" answers about the run's tab, "multi_tab" across the
// live tabs of the active space. Both stream the answer back piece by piece and read only the
// stop flag, never the command channel.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/agent/agent_events.h"
#include "core/cdp/tab_context.h"
#include "core/llm/chat_message.h"

namespace orbitnest::agent {

struct AgentRunRequest;

// The chat context sent along: at most this many earlier messages, the newest ones.
inline constexpr std::size_t kMaxHistoryMessages = 8;

std::string_view ask_system_prompt();
std::string_view multitab_system_prompt();

std::string ask_message_text(std::string_view url, std::string_view title, std::string_view text_excerpt,
                             std::string_view question);
std::string multitab_message_text(const std::vector<cdp::TabContextSummary>& summaries,
                                  std::string_view question);

// The history copy followed by the new question.
std::vector<llm::ChatMessage> query_messages(const std::vector<llm::ChatMessage>& history,
                                             llm::ChatMessage question);

void run_ask_query(const AgentRunRequest& request, const std::atomic<bool>& stop, const AgentEventSink& sink);
void run_multitab_query(const AgentRunRequest& request, const std::atomic<bool>& stop,
                        const AgentEventSink& sink);

}  // namespace orbitnest::agent
