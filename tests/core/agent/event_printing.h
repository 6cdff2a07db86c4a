/*
 * Turns agent events and commands into short text for GoogleTest's failure messages. GoogleTest
 * finds a `PrintTo` by argument-dependent lookup, so the overloads must stay in the namespace of
 * the types they print. Each one visits the variant in `value` and writes straight to the given
 * stream.
 */
#pragma once

// Readable agent events and commands in test failures.

#include <ostream>

#include "core/agent/agent_events.h"

namespace orbitnest::agent {

inline void PrintTo(const AgentEvent& event, std::ostream* out) {
  std::visit(
      [out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // `if constexpr` drops the branches for other types, so a branch may name members that its
        // own alternative alone has. A new alternative needs its own branch, as the last `else`
        // prints whatever is left as `Stopped`.
        if constexpr (std::is_same_v<T, AgentEvent::Started>) *out << "Started{" << value.goal << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::StepLog>)
          *out << "StepLog{" << value.step << ", " << value.text << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::AnswerChunk>) *out << "AnswerChunk{" << value.text << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::AnswerDone>) *out << "AnswerDone{" << value.text << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::ApprovalNeeded>)
          *out << "ApprovalNeeded{" << value.request.id << ", " << value.request.title << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::OpenTabRequest>) *out << "OpenTabRequest{" << value.url << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::Finished>) *out << "Finished{" << value.summary << "}";
        else if constexpr (std::is_same_v<T, AgentEvent::Failed>) *out << "Failed{" << value.message << "}";
        else *out << "Stopped";
      },
      event.value);
}

inline void PrintTo(const TabAgentEvent& event, std::ostream* out) {
  *out << "tab " << event.tab_id << ": ";
  // A stopped run in tab 3 reads `tab 3: Stopped`.
  PrintTo(event.event, out);
}

inline void PrintTo(const AgentCommand& command, std::ostream* out) {
  std::visit(
      [out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // An approval without a text prints as `Approve{}`.
        if constexpr (std::is_same_v<T, AgentCommand::Approve>) *out << "Approve{" << value.text.value_or("") << "}";
        else if constexpr (std::is_same_v<T, AgentCommand::Deny>) *out << "Deny";
        else if constexpr (std::is_same_v<T, AgentCommand::Stop>) *out << "Stop";
        else *out << "Steer{" << value.text << "}";
      },
      command.value);
}

}  // namespace orbitnest::agent
