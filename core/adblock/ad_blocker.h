#pragma once

// The shield: the filter engine with the browser's additions around it (built-in rules, the
// user's rules file, downloaded filter lists, the per-site allow-list shown as "Shield
// exceptions", the global switch, per-tab overrides and the blocked-request counter).
//
// One AdBlocker exists per process, shared by reference count. `should_block_with_override`
// runs on the engine's network threads for every request; everything else on the UI thread.
// Lock order: a decision takes the allow-list's read lock and releases it before it takes the
// engine's read lock; no operation holds both.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/rw_guarded.h"

namespace orbitnest::filters {
class Engine;
}

namespace orbitnest::adblock {

// The data folder joined with "adblock_rules.txt" / "filter_lists"; none without a data folder.
std::optional<std::filesystem::path> user_rules_path();
std::optional<std::filesystem::path> filter_lists_dir();

// The lower-case host of an address or of a typed host, trailing dots removed. Unlike
// `privacy::normalize_domain_host` it keeps a leading "www." and does not cut at "?" or "#".
std::string extract_domain_lower(std::string_view text);

struct CombinedRules {
  std::shared_ptr<const filters::Engine> engine;
  // Rule lines over all sources (see `count_rules`).
  std::uint64_t rule_count = 0;
};

// Builds an engine from the built-in rules, then `extra` when it is not blank, then (with
// `include_files`) the user's rules file and every exactly-".txt" file of the filter-list
// folder. Unreadable or blank sources are skipped without a word.
CombinedRules load_combined_rules_with_extra(std::optional<std::string_view> extra, bool include_files);

class AdBlocker {
 public:
  // Engine from every source, empty allow-list, counter 0, switch on. Reads files: make it at
  // start-up.
  AdBlocker();
  ~AdBlocker();
  AdBlocker(const AdBlocker&) = delete;
  AdBlocker& operator=(const AdBlocker&) = delete;

  // Whether to cancel one request. `source_url` is the issuing frame's address (empty
  // without a frame); `shield_override` the tab's override (true on, false off, none: follow
  // the global switch). Every doubtful case ends in false. Any thread.
  bool should_block_with_override(std::string_view url, std::string_view source_url, std::string_view resource_type,
                                  std::optional<bool> shield_override);

  void set_enabled(bool enabled);
  bool enabled() const;
  std::uint64_t total_blocked() const;

  // Whether the shield is paused on this host or on one of its parents.
  bool is_domain_whitelisted(std::string_view url_or_host) const;
  // Replaces the allow-list with the hosts of these texts, dropping those without one.
  void set_whitelisted_domains(const std::vector<std::string>& entries);
  // Adds the host (true) or removes it when present (false); no host: false, no change.
  bool toggle_domain_whitelist(std::string_view url_or_host);
  // Sorted by byte order.
  std::vector<std::string> list_whitelisted_domains() const;

  // Rebuilds the engine from every source without holding a lock, swaps it in and returns
  // the new rule count. Requests in flight finish on the engine they started with.
  std::uint64_t reload_engine();

 private:
  RwGuarded<std::set<std::string, std::less<>>> whitelisted_domains_;
  RwGuarded<std::shared_ptr<const filters::Engine>> engine_;
  std::atomic<std::uint64_t> blocked_count_{0};
  std::atomic<bool> enabled_{true};
};

}  // namespace orbitnest::adblock
