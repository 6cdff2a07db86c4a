#pragma once

// The contract of one "act" step: the model answers with one JSON object holding a thought and
// exactly one action. This file holds the two records, their strict JSON reading (object or
// array form) and compact writing, the system prompt that states the format, and the tolerant
// reading of a model's whole answer text.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::config {
struct AppConfig;
}

namespace orbitnest::llm {

struct ChatMessage;

// The action as the model wrote it, before its element id is looked up in the observation.
struct RawAgentAction {
  struct Navigate {
    std::string url;
    friend bool operator==(const Navigate&, const Navigate&) = default;
  };
  struct OpenTab {
    std::string url;
    friend bool operator==(const OpenTab&, const OpenTab&) = default;
  };
  struct Click {
    std::uint64_t element_id = 0;
    friend bool operator==(const Click&, const Click&) = default;
  };
  struct Type {
    std::uint64_t element_id = 0;
    std::string text;
    bool press_enter = false;
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct Scroll {
    std::string direction;
    std::int32_t amount = 450;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  struct Done {
    std::string summary;
    friend bool operator==(const Done&, const Done&) = default;
  };

  std::variant<Navigate, OpenTab, Click, Type, Scroll, Done> step;

  friend bool operator==(const RawAgentAction&, const RawAgentAction&) = default;
};

struct AgentPlanStep {
  std::string thought;
  RawAgentAction action;

  friend bool operator==(const AgentPlanStep&, const AgentPlanStep&) = default;
};

// The fixed system prompt of act runs (925 characters).
std::string_view agent_system_prompt();

Result<void> read_json(const json::Value& value, RawAgentAction& action);
Result<void> read_json(const json::Value& value, AgentPlanStep& step);
json::Value to_json(const RawAgentAction& action);
json::Value to_json(const AgentPlanStep& step);
// {"thought":"...","action":{"type":"click","element_id":3}}
Result<std::string> to_compact_json(const AgentPlanStep& step);

// Reads the model's answer: the whole text, else the first fenced block, else the text between
// the first "{" and the last "}".
Result<AgentPlanStep> parse_agent_step(std::string_view model_text);

// Asks the configured provider for the next step of an act run; a stop request of `stop` ends
// the request at once.
Result<AgentPlanStep> request_next_step(const config::AppConfig& config,
                                        const std::vector<ChatMessage>& messages,
                                        const std::stop_token& stop = {});

}  // namespace orbitnest::llm
