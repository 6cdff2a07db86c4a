#pragma once

// What the agent sees of a page: its visible interactive elements, numbered, and its text.

#include <cstdint>
#include <string>
#include <vector>

#include "core/safeguards/safeguards.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::cdp {

inline constexpr std::size_t kMaxObservedElements = 60;
inline constexpr std::size_t kMaxObservedTextChars = 3500;

struct PageElement {
  std::uint64_t id = 0;  // 1-based position in this observation; actions name elements by it
  std::string tag;
  std::string role;
  std::string label;
  std::string href;
  std::string selector;
  safeguards::ElementRect rect;

  friend bool operator==(const PageElement&, const PageElement&) = default;
};

struct PageObservation {
  std::string url;
  std::string title;
  std::string text_excerpt;
  std::vector<PageElement> elements;

  friend bool operator==(const PageObservation&, const PageObservation&) = default;
};

// "id" and "rect" are required of an element; its other keys default to empty text.
Result<void> read_json(const json::Value& value, PageElement& element);
// All four keys are required.
Result<void> read_json(const json::Value& value, PageObservation& observation);

// A page's address, title and visible text, cut to a limit.
struct TextExcerpt {
  std::string url;
  std::string title;
  std::string excerpt;
};

}  // namespace orbitnest::cdp
