/*
 * Keeps boosts, each a style sheet and a script bound to a domain pattern, and builds the
 * JavaScript that applies them to a page. New entries go to the front, and matching and script
 * building follow that order. Only enabled entries take part.
 */
#include "core/power/boost_store.h"

#include <algorithm>

#include "core/persistence/entry_ids.h"
#include "core/power/domain_pattern.h"
#include "core/power/js_string_literal.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::power {
namespace {

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// Adds the boost's style sheet once per document: a second run on the same page finds the
// element by its id and leaves it alone.
std::string style_statement(const BoostEntry& boost) {
  // The same literal serves the lookup and the new element's id; if they differed, a second run
  // would add the sheet again. The root element stands in while the document has no head.
  const std::string id = js_string_literal("ob-boost-" + boost.id);
  return "(function(){if(document.getElementById(" + id +
         "))return;var s=document.createElement(\"style\");s.id=" + id +
         ";s.textContent=" + js_string_literal(boost.css) +
         ";(document.head||document.documentElement).appendChild(s);})();\n";
}

}  // namespace

std::optional<std::string> BoostStore::add(std::string_view name, std::string_view domain_pattern,
                                           std::string_view css, std::string_view js) {
  const std::string_view trimmed_name = text::trim(name);
  const std::string_view trimmed_pattern = text::trim(domain_pattern);
  if (trimmed_name.empty() || trimmed_pattern.empty() || (is_blank(css) && is_blank(js)))
    return std::nullopt;
  BoostEntry entry;
  // The id is chosen against the current entries, so this must come before the insertion.
  entry.id = persistence::unused_entry_id("boost_", state::now_unix_ms(), entries);
  entry.name = trimmed_name;
  entry.domain_pattern = trimmed_pattern;
  entry.css = css;
  entry.js = js;
  entry.enabled = true;
  entries.insert(entries.begin(), entry);
  return entry.id;
}

bool BoostStore::remove(std::string_view id) {
  return std::erase_if(entries, [&](const BoostEntry& e) { return e.id == id; }) > 0;
}

// Gives the new state, so an inner false means switched off, while no value means an unknown id.
std::optional<bool> BoostStore::toggle(std::string_view id) {
  for (auto& entry : entries) {
    if (entry.id == id) {
      entry.enabled = !entry.enabled;
      return entry.enabled;
    }
  }
  return std::nullopt;
}

// The pointers lead into `entries` and are valid only until that vector changes.
std::vector<const BoostEntry*> BoostStore::matching_for_url(std::string_view url) const {
  std::vector<const BoostEntry*> matching;
  for (const auto& entry : entries) {
    if (entry.enabled && domain_matches_pattern(url, entry.domain_pattern))
      matching.push_back(&entry);
  }
  return matching;
}

std::optional<std::string> BoostStore::injection_js_for_url(std::string_view url) const {
  const auto matching = matching_for_url(url);
  if (matching.empty()) return std::nullopt;
  std::string script;
  for (const BoostEntry* boost : matching) {
    if (!is_blank(boost->css)) script += style_statement(*boost);
    if (!is_blank(boost->js)) {
      // The block keeps an exception in one boost from stopping the next, and its let and const
      // names apart. The newline before the closing brace ends a trailing line comment in the
      // boost's script.
      script += "try {\n";
      script += boost->js;
      script += "\n} catch (_e) {}\n";
    }
  }
  return script;
}

}  // namespace orbitnest::power
