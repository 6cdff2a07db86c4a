/*
 * Decides whether a web request is blocked, using a filter engine built from the built-in rules,
 * the user's rules and the filter lists on disk. A request passes the cheap checks first
 * (override, switch, request type, allow-list) and reaches the engine last. Requests read the
 * engine and the allow-list under read locks while settings replace them under write locks; the
 * switch and the counter are atomics. Failures while deciding let the request through.
 */
#include "core/adblock/ad_blocker.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/adblock/builtin_rules.h"
#include "core/adblock/decision.h"
#include "core/adblock/shield_figures.h"
#include "core/persistence/store_file.h"
#include "platform/base/text.h"
#include "platform/files/read_file.h"
#include "platform/filters/filters.h"
#include "platform/url/url.h"

namespace orbitnest::adblock {
namespace {

// A rule source as text, or none when it is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_rule_source(const std::filesystem::path& path) {
  files::FileRead read = files::read_file_bytes(path);
  if (!read.ok() || !text::is_valid_utf8(read.bytes) || text::trim(read.bytes).empty()) return std::nullopt;
  return std::move(read.bytes);
}

// Adds to the set and to the count together, so that the count covers each source that went into
// the engine.
void add_source(filters::FilterSet& set, std::uint64_t& count, std::string_view source) {
  set.add_list(source);
  count += count_rules(source);
}

}  // namespace

std::optional<std::filesystem::path> user_rules_path() { return persistence::data_file_path("adblock_rules.txt"); }

std::optional<std::filesystem::path> filter_lists_dir() { return persistence::data_file_path("filter_lists"); }

// Reduces an address or a bare host to the lowercase host used as allow-list key, so both sides of
// a lookup have to pass through here. Empty when no host is left.
std::string extract_domain_lower(std::string_view input) {
  std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return {};
  std::string host;
  auto parsed = url::Url::parse(trimmed);
  if (parsed.has_value() && parsed->host().has_value() && !parsed->host()->empty()) {
    host = std::string(*parsed->host());
  } else {
    // Without a parsed host the text is cut by hand: scheme, then path, then port.
    // Example.com:8080/a shrinks to Example.com:8080 and then to Example.com, and is lowercased at
    // the end.
    std::string_view rest = trimmed;
    if (std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
      rest = rest.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find('/'));
    host = std::string(rest.substr(0, rest.find(':')));
  }
  while (host.ends_with('.')) host.pop_back();
  return text::to_ascii_lower(host);
}

CombinedRules load_combined_rules_with_extra(std::optional<std::string_view> extra, bool include_files) {
  filters::FilterSet set;
  std::uint64_t count = 0;
  add_source(set, count, kBuiltinRules);
  if (extra && !text::trim(*extra).empty()) add_source(set, count, *extra);
  if (include_files) {
    if (auto path = user_rules_path())
      if (auto rules = read_rule_source(*path)) add_source(set, count, *rules);
    if (auto folder = filter_lists_dir()) {
      std::error_code error;
      // A missing folder sets the error and ends the loop before its first turn; an error further
      // on ends it too, keeping the lists already added.
      for (std::filesystem::directory_iterator entry(*folder, error), end; !error && entry != end;
           entry.increment(error)) {
        if (entry->path().extension() != ".txt") continue;
        if (auto list = read_rule_source(entry->path())) add_source(set, count, *list);
      }
    }
  }
  // Building consumes the set, so every source has to be added before this point.
  CombinedRules rules{filters::Engine::build(std::move(set)), count};
  // Building leaves several MiB of freed parse memory that the allocator would keep.
  release_free_memory();
  return rules;
}

AdBlocker::AdBlocker() : engine_(load_combined_rules_with_extra(std::nullopt, true).engine) {}

AdBlocker::~AdBlocker() = default;

// An override of false lets the request through at once, true skips the global switch, and none
// follows the switch. The allow-list applies even when the override is true.
bool AdBlocker::should_block_with_override(std::string_view url, std::string_view source_url,
                                           std::string_view resource_type, std::optional<bool> shield_override) {
  try {
    if (shield_override == false) return false;
    if (!shield_override && !enabled_.load(std::memory_order_relaxed)) return false;
    if (!is_checked_request(url, resource_type)) return false;
    std::string_view source = request_source(url, source_url);
    if (is_domain_whitelisted(source)) return false;

    auto request = filters::Request::make(url, source, resource_type, "GET");
    if (!request.has_value()) return false;
    // The read lock is held for the whole check, so the engine cannot be swapped during it. A
    // filter hit without an exception blocks even if matched is not set; with an exception,
    // matched alone decides.
    bool blocked = engine_.with_read([&](const std::shared_ptr<const filters::Engine>& engine) {
      if (!engine) return false;
      filters::CheckResult answer = engine->check(*request);
      return answer.matched || (answer.filter.has_value() && !answer.exception.has_value());
    });
    // Relaxed order is enough because the counter guards no other data.
    if (blocked) blocked_count_.fetch_add(1, std::memory_order_relaxed);
    return blocked;
  } catch (...) {
    // Out of memory or a failed lock: the request goes through.
    return false;
  }
}

void AdBlocker::set_enabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

bool AdBlocker::enabled() const { return enabled_.load(std::memory_order_relaxed); }

std::uint64_t AdBlocker::total_blocked() const { return blocked_count_.load(std::memory_order_relaxed); }

// A lock that cannot be taken (or memory that runs out) leaves the allow-list as it was and
// answers as if nothing were paused: the shield errs towards doing its job.
bool AdBlocker::is_domain_whitelisted(std::string_view url_or_host) const {
  try {
    // Most of the time nothing is paused: spare every request the address parse.
    if (whitelisted_domains_.with_read([](const auto& hosts) { return hosts.empty(); })) return false;
    std::string host = extract_domain_lower(url_or_host);
    if (host.empty()) return false;
    // Tries the host and then each parent: for a.example.com that is a.example.com, example.com
    // and com. An entry therefore covers its subdomains, but an entry for a subdomain does not
    // cover its parent.
    return whitelisted_domains_.with_read([&](const auto& hosts) {
      std::string_view candidate = host;
      for (;;) {
        if (hosts.contains(candidate)) return true;
        std::size_t dot = candidate.find('.');
        if (dot == std::string_view::npos) return false;
        candidate.remove_prefix(dot + 1);
      }
    });
  } catch (...) {
    return false;
  }
}

// Replaces the whole list. The new set is built before the lock is taken, so requests do not wait
// for the parsing; duplicates merge and entries without a host are dropped.
void AdBlocker::set_whitelisted_domains(const std::vector<std::string>& entries) {
  try {
    std::set<std::string, std::less<>> hosts;
    for (const std::string& entry : entries)
      if (std::string host = extract_domain_lower(entry); !host.empty()) hosts.insert(std::move(host));
    whitelisted_domains_.with_write([&](auto& current) { current = std::move(hosts); });
  } catch (...) {
  }
}

// True means the host was added; false covers removal, input without a host and failure. Only the
// exact host is looked up, so toggling a.example.com while example.com is listed adds a second
// entry.
bool AdBlocker::toggle_domain_whitelist(std::string_view url_or_host) {
  try {
    std::string host = extract_domain_lower(url_or_host);
    if (host.empty()) return false;
    // Lookup and change share one write lock, so two simultaneous toggles cannot act on the same
    // old state.
    return whitelisted_domains_.with_write([&](auto& hosts) {
      if (auto found = hosts.find(host); found != hosts.end()) {
        hosts.erase(found);
        return false;
      }
      hosts.insert(std::move(host));
      return true;
    });
  } catch (...) {
    return false;
  }
}

// Returns a copy in the set's sorted order, which stays valid after the lock is released.
std::vector<std::string> AdBlocker::list_whitelisted_domains() const {
  try {
    return whitelisted_domains_.with_read(
        [](const auto& hosts) { return std::vector<std::string>(hosts.begin(), hosts.end()); });
  } catch (...) {
    return {};
  }
}

// Reads and builds before taking the lock, so requests keep using the old engine and wait only for
// the pointer swap. The switch, the allow-list and the blocked count are left alone.
std::uint64_t AdBlocker::reload_engine() {
  CombinedRules rules = load_combined_rules_with_extra(std::nullopt, true);
  // The old engine is freed after the lock is released, unless a request still holds it.
  std::shared_ptr<const filters::Engine> old;
  try {
    engine_.with_write([&](std::shared_ptr<const filters::Engine>& engine) { old = std::exchange(engine, rules.engine); });
  } catch (const std::system_error&) {
    // The lock could not be taken: the old engine stays, the new one is dropped.
  }
  return rules.rule_count;
}

}  // namespace orbitnest::adblock
