#pragma once

// A page reduced to an article for the reading list's offline copies.

#include <string>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::cdp {

inline constexpr std::size_t kMaxArticleBlocks = 260;
inline constexpr std::size_t kMaxArticleFallbackChars = 12000;
inline constexpr std::size_t kMaxArticleExcerptChars = 220;

struct ClippedArticle {
  std::string url;
  std::string title;
  std::string excerpt;
  std::string markdown;

  friend bool operator==(const ClippedArticle&, const ClippedArticle&) = default;
};

// All four keys are required.
Result<void> read_json(const json::Value& value, ClippedArticle& article);

}  // namespace orbitnest::cdp
