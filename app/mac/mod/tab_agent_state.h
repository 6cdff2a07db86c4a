#pragma once

// The agent state a window keeps for one tab: the run's handle while it goes on, its status, the
// drawer's transcript, the answer being streamed and the tab's conversation. Nothing here is
// stored on disk.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/agent/agent_mode.h"
#include "core/agent/agent_run.h"
#include "core/llm/chat_message.h"
#include "core/safeguards/safeguards.h"

namespace orbitnest::mac {

struct TabAgentStatus {
  struct Idle {};
  struct Running {
    std::uint32_t step = 1;
  };
  struct AwaitingApproval {
    safeguards::ApprovalRequest request;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Idle, Running, AwaitingApproval, Failed> value;

  // A running run or one that waits for an approval.
  bool busy() const {
    return std::holds_alternative<Running>(value) || std::holds_alternative<AwaitingApproval>(value);
  }
};

struct TabAgentState {
  std::optional<agent::AgentHandle> handle;
  // Which launch the handle belongs to, so that late events of a stopped run leave a newer run
  // of the tab alone.
  std::uint64_t run_id = 0;
  TabAgentStatus status;
  std::vector<std::string> transcript;
  std::string partial_answer;
  std::vector<llm::ChatMessage> history;
  agent::AgentMode mode = agent::AgentMode::Act;

  // A streamed answer that will not be finished stays in the transcript as it came.
  void keep_partial_answer() {
    if (!partial_answer.empty())
      transcript.push_back(std::move(partial_answer));
    partial_answer.clear();
  }
};

}  // namespace orbitnest::mac
