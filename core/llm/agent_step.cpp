/*
 * Asks the model for the next browser action and turns its answer into a checked AgentPlanStep.
 * request_next_step makes one blocking exchange without retry and extracts the answer text;
 * parse_agent_step finds the JSON in it and hands it to the read_json overloads. Those take
 * objects or positional arrays, while to_json writes only objects. The action types are listed in
 * the prompt, is_known_type, the unknown-variant error, read_action_members and to_json, which
 * must change together.
 */
#include "core/llm/agent_step.h"

#include <fmt/format.h>

#include "core/config/app_config.h"
#include "core/llm/chat_message.h"
#include "core/llm/provider.h"

#include "platform/base/text.h"
#include "platform/json/json.h"

namespace orbitnest::llm {
namespace {

// Shows the object form only, though the reader also takes arrays. A type or member name that
// differs from what read_action_members reads makes answers that follow the prompt fail.
constexpr std::string_view kAgentSystemPrompt =
    "You are the local browser agent inside orbitnest.\n"
    "Respond with ONLY a single JSON object matching this exact schema (no markdown commentary "
    "outside JSON):\n"
    "{\n"
    "  \"thought\": \"brief reasoning for the next step\",\n"
    "  \"action\": <one of:\n"
    "    {\"type\": \"navigate\", \"url\": \"https://...\"}\n"
    "    {\"type\": \"open_tab\", \"url\": \"https://...\"}\n"
    "    {\"type\": \"click\", \"element_id\": 1}\n"
    "    {\"type\": \"type\", \"element_id\": 2, \"text\": \"...\", \"press_enter\": true}\n"
    "    {\"type\": \"scroll\", \"direction\": \"down\", \"amount\": 500}\n"
    "    {\"type\": \"done\", \"summary\": \"concise factual answer based on observed page content\"}\n"
    "  >\n"
    "}\n"
    "Rules:\n"
    "- Use both the attached viewport screenshot (if provided) and interactive element list to "
    "identify targets accurately.\n"
    "- Only cite element_id values present in the current page observation.\n"
    "- When you already have enough evidence to answer the user's goal, choose \"done\".\n"
    "- Never fabricate facts or data not observed on the page.";

constexpr std::string_view kFence = "```";

// Reads the members of a variant from an array form: [type, member1, member2, ...], where
// missing trailing members keep their defaults and required ones fail.
class ArrayFields {
 public:
  explicit ArrayFields(const json::Value& array) : array_(array) {}

  template <typename T>
  Result<void> required(std::size_t index, std::string_view name, T& out) const {
    // The length counts the type name too: ["click"] fails for index 1 with "invalid length 1,
    // missing field "element_id"".
    if (index >= array_.size())
      return Error(fmt::format("invalid length {}, missing field \"{}\"", array_.size(), name));
    return field(index, name, out);
  }
  template <typename T>
  Result<void> optional(std::size_t index, std::string_view name, T& out) const {
    if (index >= array_.size()) return {};
    return field(index, name, out);
  }
  Result<void> no_more_than(std::size_t count) const {
    if (array_.size() > count)
      return Error(fmt::format("invalid length {}, expected at most {} elements", array_.size(), count));
    return {};
  }

 private:
  template <typename T>
  Result<void> field(std::size_t index, std::string_view name, T& out) const {
    using json::read_json;
    // The json overloads come from the using-declaration above; the one for RawAgentAction is
    // found by argument-dependent lookup, which lets AgentPlanStep read its action through this
    // same method.
    auto r = read_json(array_[index], out);
    if (!r) return std::move(r).error().context(fmt::format("field \"{}\"", name));
    return {};
  }
  const json::Value& array_;
};

// Expects a type that is_known_type accepted and a value that is an object or a non-empty array;
// read_json checks both first. The array form stores the step only after its checks, but the
// object form stores it before reader.result() is looked at, so action must not be used after a
// failure.
Result<void> read_action_members(const json::Value& value, std::string_view type, RawAgentAction& action) {
  // Members in the order of the array form; the object form reads them by name.
  if (value.is_array()) {
    ArrayFields fields(value);
    // Index 0 holds the type name, so members start at 1 and the limit is the member count plus
    // one.
    if (type == "navigate" || type == "open_tab") {
      std::string url;
      OB_TRY(fields.required(1, "url", url));
      OB_TRY(fields.no_more_than(2));
      if (type == "navigate") action.step = RawAgentAction::Navigate{std::move(url)};
      else action.step = RawAgentAction::OpenTab{std::move(url)};
    } else if (type == "click") {
      RawAgentAction::Click click;
      OB_TRY(fields.required(1, "element_id", click.element_id));
      OB_TRY(fields.no_more_than(2));
      action.step = click;
    } else if (type == "type") {
      RawAgentAction::Type typing;
      OB_TRY(fields.required(1, "element_id", typing.element_id));
      OB_TRY(fields.required(2, "text", typing.text));
      OB_TRY(fields.optional(3, "press_enter", typing.press_enter));
      OB_TRY(fields.no_more_than(4));
      action.step = std::move(typing);
    } else if (type == "scroll") {
      RawAgentAction::Scroll scroll;
      OB_TRY(fields.required(1, "direction", scroll.direction));
      OB_TRY(fields.optional(2, "amount", scroll.amount));
      OB_TRY(fields.no_more_than(3));
      action.step = std::move(scroll);
    } else {
      // The last branch takes whatever is left as "done": a name added to is_known_type without a
      // branch of its own would be read as a summary.
      RawAgentAction::Done done;
      OB_TRY(fields.required(1, "summary", done.summary));
      OB_TRY(fields.no_more_than(2));
      action.step = std::move(done);
    }
    return {};
  }

  // Failures surface in reader.result() at the end, so the calls in between are not checked one by
  // one.
  json::ObjectReader reader(value);
  if (type == "navigate" || type == "open_tab") {
    std::string url;
    reader.required("url", url);
    if (type == "navigate") action.step = RawAgentAction::Navigate{std::move(url)};
    else action.step = RawAgentAction::OpenTab{std::move(url)};
  } else if (type == "click") {
    RawAgentAction::Click click;
    reader.required("element_id", click.element_id);
    action.step = click;
  } else if (type == "type") {
    RawAgentAction::Type typing;
    reader.required("element_id", typing.element_id).required("text", typing.text).optional("press_enter", typing.press_enter);
    action.step = std::move(typing);
  } else if (type == "scroll") {
    RawAgentAction::Scroll scroll;
    reader.required("direction", scroll.direction).optional("amount", scroll.amount);
    action.step = std::move(scroll);
  } else {
    RawAgentAction::Done done;
    reader.required("summary", done.summary);
    action.step = std::move(done);
  }
  return reader.result();
}

bool is_known_type(std::string_view type) {
  return type == "navigate" || type == "open_tab" || type == "click" || type == "type" ||
         type == "scroll" || type == "done";
}

// Any failure, bad JSON or a bad step, becomes an empty result, so parse_agent_step can go on to
// its next candidate; the detailed reason is dropped.
std::optional<AgentPlanStep> read_step_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::nullopt;
  AgentPlanStep step;
  if (!read_json(*parsed, step)) return std::nullopt;
  return step;
}

}  // namespace

std::string_view agent_system_prompt() { return kAgentSystemPrompt; }

// Finds the type name first, at index 0 of an array or under "type" in an object, and rejects an
// unknown one before the members are read. Thus ["click", 3] and {"type":"click","element_id":3}
// give the same action.
Result<void> read_json(const json::Value& value, RawAgentAction& action) {
  const json::Value* type_value = nullptr;
  if (value.is_array()) {
    if (value.empty()) return Error("invalid length 0, missing the action type");
    type_value = &value[0];
  } else if (value.is_object()) {
    json::ObjectReader reader(value);
    type_value = reader.find("type");
    if (!type_value) return Error("missing field \"type\"");
  } else {
    return Error("invalid type: " + json::describe_type(value) + ", expected an action");
  }
  if (!type_value->is_string())
    return Error("invalid type: " + json::describe_type(*type_value) + ", expected an action type name");
  const auto& type = type_value->get_ref<const std::string&>();
  if (!is_known_type(type))
    return Error(fmt::format(
        "unknown variant `{}`, expected one of `navigate`, `open_tab`, `click`, `type`, `scroll`, `done`", type));
  return read_action_members(value, type, action);
}

Result<void> read_json(const json::Value& value, AgentPlanStep& step) {
  if (value.is_array()) {
    ArrayFields fields(value);
    // Position 0 is the thought, so it cannot be skipped in this form; being optional matters only
    // for an empty array, which then fails at the action with length 0.
    OB_TRY(fields.optional(0, "thought", step.thought));
    OB_TRY(fields.required(1, "action", step.action));
    return fields.no_more_than(2);
  }
  json::ObjectReader reader(value);
  reader.optional("thought", step.thought).required("action", step.action);
  return reader.result();
}

json::Value to_json(const RawAgentAction& action) {
  json::Value value = json::Value::object();
  // The branches need if constexpr: with a plain if, step.url would not compile for a Click.
  // Members are written even at their defaults, so a scroll read without an amount comes out with
  // 450.
  std::visit(
      [&value](const auto& step) {
        using T = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<T, RawAgentAction::Navigate>) {
          value["type"] = "navigate";
          value["url"] = step.url;
        } else if constexpr (std::is_same_v<T, RawAgentAction::OpenTab>) {
          value["type"] = "open_tab";
          value["url"] = step.url;
        } else if constexpr (std::is_same_v<T, RawAgentAction::Click>) {
          value["type"] = "click";
          value["element_id"] = step.element_id;
        } else if constexpr (std::is_same_v<T, RawAgentAction::Type>) {
          value["type"] = "type";
          value["element_id"] = step.element_id;
          value["text"] = step.text;
          value["press_enter"] = step.press_enter;
        } else if constexpr (std::is_same_v<T, RawAgentAction::Scroll>) {
          value["type"] = "scroll";
          value["direction"] = step.direction;
          value["amount"] = step.amount;
        } else {
          value["type"] = "done";
          value["summary"] = step.summary;
        }
      },
      action.step);
  return value;
}

json::Value to_json(const AgentPlanStep& step) {
  json::Value value = json::Value::object();
  value["thought"] = step.thought;
  value["action"] = to_json(step.action);
  return value;
}

Result<std::string> to_compact_json(const AgentPlanStep& step) { return json::to_compact_text(to_json(step)); }

// Tries the candidates from strictest to loosest and returns the first that reads as a full step.
// JSON that parses but is not a step counts as a miss too.
Result<AgentPlanStep> parse_agent_step(std::string_view model_text) {
  const std::string_view trimmed = text::trim(model_text);

  if (auto step = read_step_text(trimmed)) return *step;

  if (auto open = trimmed.find(kFence); open != std::string_view::npos) {
    std::string_view rest = trimmed.substr(open + kFence.size());
    if (rest.starts_with("json")) rest.remove_prefix(4);
    rest = text::trim_start(rest);
    // A fence inside a string value cuts the block short; the strict parse then fails and the
    // braces below get their turn.
    if (auto close = rest.find(kFence); close != std::string_view::npos) {
      if (auto step = read_step_text(text::trim(rest.substr(0, close)))) return *step;
    }
  }

  const auto first_brace = trimmed.find('{');
  const auto last_brace = trimmed.rfind('}');
  // Covers prose around the object, as in "Next: {...} ok". The order test keeps the unsigned
  // length from wrapping for text like "} {". Two separate objects fall into one span, which is
  // not valid JSON, and end in the error.
  if (first_brace != std::string_view::npos && last_brace != std::string_view::npos &&
      first_brace < last_brace) {
    if (auto step = read_step_text(trimmed.substr(first_brace, last_brace - first_brace + 1))) return *step;
  }

  return Error(fmt::format("model did not return valid agent JSON: {}", text::first_chars(trimmed, 200)));
}

}  // namespace orbitnest::llm

namespace orbitnest::llm {

Result<AgentPlanStep> request_next_step(const config::AppConfig& config,
                                        const std::vector<ChatMessage>& messages,
                                        const std::stop_token& stop) {
  // Streaming stays off because the reply is parsed below as one JSON document.
  const auto payload = build_chat_payload(config, agent_system_prompt(), messages, /*stream=*/false);
  auto reply = read_provider_reply(config, payload, stop);
  if (!reply) return std::move(reply).error();
  // The status is checked before the parse: an error page that is not JSON would otherwise hide
  // the HTTP status behind "non-JSON response".
  if (auto status = check_reply_status(config.active_provider, reply->status, reply->body); !status)
    return status.error();
  auto value = json::parse_strict(reply->body);
  if (!value) return std::move(value).error().context("model endpoint returned non-JSON response");
  auto answer = extract_completion_text(config.active_provider, *value);
  if (!answer) return std::move(answer).error();
  return parse_agent_step(*answer);
}

}  // namespace orbitnest::llm
