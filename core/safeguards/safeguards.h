#pragma once

// The rule that decides whether a step of an agent run needs the user's OK before it is
// performed in the page, and the records that describe such a step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::config {
struct SafeguardPolicy;
}

namespace orbitnest::safeguards {

// An element's box in CSS pixels relative to the viewport, as observed.
struct ElementRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const ElementRect&, const ElementRect&) = default;
};

// Reads {"x","y","width","height"} or an array of exactly four numbers.
Result<void> read_json(const json::Value& value, ElementRect& rect);
json::Value to_json(const ElementRect& rect);

// One step of an act run after its element was looked up in the page observation.
struct AgentAction {
  struct Navigate {
    std::string url;
    friend bool operator==(const Navigate&, const Navigate&) = default;
  };
  struct OpenTab {
    std::string url;
    friend bool operator==(const OpenTab&, const OpenTab&) = default;
  };
  struct Click {
    std::string label;
    std::string selector;
    std::string role;
    std::uint64_t element_id = 0;
    ElementRect rect;
    friend bool operator==(const Click&, const Click&) = default;
  };
  struct Type {
    std::string label;
    std::string text;
    std::uint64_t element_id = 0;
    ElementRect rect;
    bool press_enter = false;
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct Scroll {
    std::string direction;
    std::int32_t amount = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  struct Done {
    std::string summary;
    friend bool operator==(const Done&, const Done&) = default;
  };

  std::variant<Navigate, OpenTab, Click, Type, Scroll, Done> step;

  friend bool operator==(const AgentAction&, const AgentAction&) = default;
};

enum class ApprovalCategory : std::uint8_t {
  Payment = 0,
  Deletion = 1,
  Message = 2,
  AmbiguousClick = 3,
};

// A step waiting for the user's answer.
struct ApprovalRequest {
  std::optional<ElementRect> rect;
  std::string title;
  std::string domain;
  std::string detail;
  std::string label;
  std::optional<std::string> typed_text;
  AgentAction action;
  std::uint64_t id = 0;
  ApprovalCategory category = ApprovalCategory::Payment;

  friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

// Whether `action` needs approval on the page at `page_address` titled `page_title`, under the
// user's switches; the request to show when it does. Pure.
std::optional<ApprovalRequest> classify_action(std::uint64_t approval_id, const AgentAction& action,
                                               std::string_view page_address,
                                               std::string_view page_title,
                                               const config::SafeguardPolicy& policy);

// The label trimmed, or "(unlabeled element)" when nothing remains.
std::string display_label(std::string_view label);

// The host of the address, or "current page" when it does not parse or has no host.
std::string extract_domain(std::string_view address);

}  // namespace orbitnest::safeguards
