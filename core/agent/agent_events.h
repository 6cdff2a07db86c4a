#pragma once

// What the window and a running agent tell each other: commands go to the run over its channel,
// events come back through the run's sink, each paired with the run's tab.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/safeguards/safeguards.h"

namespace orbitnest::agent {

struct AgentCommand {
  // The approval card's OK; the text replaces what a pending typing step would type.
  struct Approve {
    std::optional<std::string> text;
    friend bool operator==(const Approve&, const Approve&) = default;
  };
  struct Deny {
    friend bool operator==(const Deny&, const Deny&) = default;
  };
  struct Stop {
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  // A prompt submitted while the tab's act run goes on.
  struct Steer {
    std::string text;
    friend bool operator==(const Steer&, const Steer&) = default;
  };

  std::variant<Approve, Deny, Stop, Steer> value;

  friend bool operator==(const AgentCommand&, const AgentCommand&) = default;
};

struct AgentEvent {
  // The first event of every run that AI is allowed to make.
  struct Started {
    std::string goal;
    friend bool operator==(const Started&, const Started&) = default;
  };
  // One line of an act run's log for one step.
  struct StepLog {
    std::uint64_t step = 0;
    std::string text;
    friend bool operator==(const StepLog&, const StepLog&) = default;
  };
  struct AnswerChunk {
    std::string text;
    friend bool operator==(const AnswerChunk&, const AnswerChunk&) = default;
  };
  // The whole answer once the stream has ended.
  struct AnswerDone {
    std::string text;
    friend bool operator==(const AnswerDone&, const AnswerDone&) = default;
  };
  struct ApprovalNeeded {
    safeguards::ApprovalRequest request;
    friend bool operator==(const ApprovalNeeded&, const ApprovalNeeded&) = default;
  };
  // The model asked for a new tab; the window opens it.
  struct OpenTabRequest {
    std::string url;
    friend bool operator==(const OpenTabRequest&, const OpenTabRequest&) = default;
  };
  struct Finished {
    std::string summary;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };

  std::variant<Started, StepLog, AnswerChunk, AnswerDone, ApprovalNeeded, OpenTabRequest, Finished,
               Failed, Stopped>
      value;

  friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
};

struct TabAgentEvent {
  std::uint64_t tab_id = 0;
  AgentEvent event;

  friend bool operator==(const TabAgentEvent&, const TabAgentEvent&) = default;
};

// Takes every event of one run, called only from that run's thread, in order. The window's sink
// posts each event to the UI thread as a task of its own; it must be safe to call from any
// thread.
using AgentEventSink = std::function<void(TabAgentEvent)>;

}  // namespace orbitnest::agent
