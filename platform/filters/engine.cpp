/*
 * Turns parsed filter lines into an index and decides from it whether a request is blocked.
 * FilterSet gathers the lines; Engine::build copies what checking needs into flat arrays and files
 * each filter under a host, a token, its sites or nothing. Engine::check makes a context for one
 * request, then asks it for a matching block and for an exception that undoes it. The indexes only
 * narrow the candidates: a filter found there still has its options tested. How the build lays out
 * hashes and offsets must therefore agree with how the context reads them.
 */
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "platform/base/text.h"
#include "platform/filters/filters.h"
#include "platform/filters/flat_index.h"
#include "platform/filters/parsed_filter.h"
#include "platform/filters/pattern_match.h"
#include "platform/filters/public_suffix.h"
#include "platform/filters/token_set.h"
#include "platform/filters/tokens.h"

namespace orbitnest::filters {
namespace {

constexpr std::uint32_t kNoRegex = std::numeric_limits<std::uint32_t>::max();

// What a check needs of one filter. Text, pattern and domains are held as offsets into the arrays
// of Impl, not as pointers, so those arrays may grow during the build and be shrunk after it.
struct CompiledFilter {
  // Another whole token the address must hold, checked before the pattern (0: none).
  std::uint64_t second_token = 0;
  std::uint32_t pattern_begin = 0;
  std::uint32_t pattern_size = 0;
  std::uint32_t text_begin = 0;
  std::uint32_t text_size = 0;
  // Start of the filter's run in domain_hashes: include_count hashes of included sites, then
  // exclude_count of excluded ones, each part sorted on its own.
  std::uint32_t domains_begin = 0;
  std::uint16_t include_count = 0;
  std::uint16_t exclude_count = 0;
  std::uint32_t regex = kNoRegex;
  std::uint16_t type_mask = 0;
  // 0 stands for no restriction on the method, unlike type_mask, where 0 would match no request.
  std::uint8_t method_mask = 0;
  Party party = Party::Any;
  bool important = false;
  bool match_case = false;
  bool has_entity = false;
  Anchors anchors;
};

bool is_host_char(char c) {
  unsigned char lower = ascii_lower(c);
  return (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || c == '.' || c == '-' || c == '_';
}

bool has_upper_case(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "||host^" and nothing else: decided by looking the request's host and its parents up.
bool is_pure_host_filter(const ParsedFilter& filter) {
  // Each of these asks for more than a host lookup can answer, such as a right anchor, which ties
  // the match to the end of the address.
  if (!filter.host_anchor || filter.regex || filter.match_case || filter.right_anchor) return false;
  std::string_view pattern = filter.pattern;
  if (!pattern.ends_with('^')) return false;
  std::string_view host = pattern.substr(0, pattern.size() - 1);
  return !host.empty() && !host.starts_with('.') && !host.ends_with('.') &&
         std::all_of(host.begin(), host.end(), is_host_char);
}

// One set of lookups, kept once for blocks and once for exceptions. The build files a filter in
// just one of the four members, though by_source_domain may hold it under several sites.
struct FilterGroup {
  FlatIndex by_host;
  FlatIndex by_token;
  // Filters without a usable token that only apply on listed sites, by site name.
  FlatIndex by_source_domain;
  // Filters that no lookup can narrow down; each is tried in turn when the other three find
  // nothing, so a long list here slows every request that is not blocked.
  std::vector<std::uint32_t> unindexed;
};

}  // namespace

struct Engine::Impl {
  std::vector<CompiledFilter> filters;
  // Every filter's text, and the lower-cased patterns that are not already part of it.
  std::string strings;
  std::vector<std::uint64_t> domain_hashes;
  // Held by pointer because an RE2 object can be neither copied nor moved, which a growing vector
  // would need.
  std::vector<std::unique_ptr<re2::RE2>> regexes;
  FilterGroup blocks;
  FilterGroup exceptions;

  std::string_view pattern_of(const CompiledFilter& filter) const {
    return std::string_view(strings).substr(filter.pattern_begin, filter.pattern_size);
  }
  std::string_view text_of(const CompiledFilter& filter) const {
    return std::string_view(strings).substr(filter.text_begin, filter.text_size);
  }
};

namespace {

// What one check works out about its request, each part only when a filter needs it.
class CheckContext {
 public:
  CheckContext(const Engine::Impl& engine, const Request& request)
      : engine_(engine),
        request_(request),
        type_bit_(type_bit(request.type())),
        method_bit_(method_bit(request.method())),
        host_end_(request.host_start() + request.host().size()),
        // Addresses hold about one token per six characters.
        tokens_(request.url().size() / 4) {
    collect_host_hashes(request.host(), host_hashes_, host_hash_count_);
    // One pass finds each token of the address and hashes it on the way.
    std::string_view address = request.url_lower();
    const auto* bytes = reinterpret_cast<const unsigned char*>(address.data());
    const std::size_t size = address.size();
    // Only whole runs of token characters enter the set, never pieces of one. A filter may thus be
    // filed only under text that is sure to be a complete token in any address it matches.
    for (std::size_t i = 0; i < size;) {
      if (!is_token_char(bytes[i])) {
        ++i;
        continue;
      }
      std::size_t start = i;
      std::uint64_t hash = 0;
      // The first byte is already known to be a token character, so the body runs before the
      // bounds are tested.
      do hash = token_hash_step(hash, bytes[i++]);
      while (i < size && is_token_char(bytes[i]));
      tokens_.insert(token_hash_finish(hash, i - start));
    }
  }

  // The first filter of the group that matches (only $important ones when `important_only`).
  const CompiledFilter* find(const FilterGroup& group, bool important_only) {
    // No pattern is tried here: the hash of the host or of a parent has already decided it. A
    // filter filed under ads.example.com is found for x.ads.example.com through the parent's hash,
    // and only its options remain to be tested.
    for (std::size_t i = 0; i < host_hash_count_; ++i)
      for (std::uint32_t number : group.by_host.find(host_hashes_[i]))
        if (const CompiledFilter& filter = engine_.filters[number];
            (!important_only || filter.important) && options_match(filter))
          return &filter;
    // A pass of its own ahead of the lookups: inside the loop below, each prefetch would come
    // right before its use and gain little.
    for (std::size_t t = 0; t < tokens_.size(); ++t) group.by_token.prefetch(tokens_[t]);
    for (std::size_t t = 0; t < tokens_.size(); ++t)
      for (std::uint32_t number : group.by_token.find(tokens_[t]))
        if (const CompiledFilter& filter = engine_.filters[number];
            (!important_only || filter.important) && has_token(filter.second_token) && matches(filter))
          return &filter;
    if (!group.by_source_domain.empty()) {
      // The source host is hashed only once the host and token lookups have found nothing and the
      // group has filters filed by site.
      ensure_source_hashes();
      for (std::size_t i = 0; i < source_hash_count_; ++i)
        for (std::uint32_t number : group.by_source_domain.find(source_hashes_[i]))
          if (const CompiledFilter& filter = engine_.filters[number];
              (!important_only || filter.important) && matches(filter))
            return &filter;
    }
    for (std::uint32_t number : group.unindexed)
      if (const CompiledFilter& filter = engine_.filters[number];
          (!important_only || filter.important) && matches(filter))
        return &filter;
    return nullptr;
  }

 private:
  static constexpr std::size_t kMaxLabels = 32;

  // Hashes of the host and of each parent.
  static void collect_host_hashes(std::string_view host, std::array<std::uint64_t, kMaxLabels>& hashes,
                                  std::size_t& count) {
    count = host_suffix_hashes(host, hashes.data(), hashes.size());
  }

  // Tests run roughly from cheap to dear. The two mask tests come first; an expression is run only
  // after the domains and the party agree, while a plain pattern is tried before them.
  bool matches(const CompiledFilter& filter) {
    if (!cheap_options_match(filter)) return false;
    if (filter.regex != kNoRegex) {
      // The address goes in with its case kept, since the expression was compiled with its own
      // case setting.
      return domains_match(filter) && party_matches(filter) &&
             re2::RE2::PartialMatch(request_.url(), *engine_.regexes[filter.regex]);
    }
    std::string_view address = filter.match_case ? request_.url() : request_.url_lower();
    // The host offsets are the same for both spellings of the address, so lower-casing must not
    // change its length.
    return pattern_matches(engine_.pattern_of(filter), filter.anchors, address, request_.host_start(), host_end_) &&
           domains_match(filter) && party_matches(filter);
  }

  bool options_match(const CompiledFilter& filter) {
    return cheap_options_match(filter) && domains_match(filter) && party_matches(filter);
  }

  bool cheap_options_match(const CompiledFilter& filter) const {
    if ((filter.type_mask & type_bit_) == 0) return false;
    return filter.method_mask == 0 || (filter.method_mask & method_bit_) != 0;
  }

  // Exclusion wins over inclusion, and a filter with exclusions alone applies everywhere else.
  // With example.com included and shop.example.com excluded, a request from a.shop.example.com
  // hits both lists through its parents and the filter does not apply.
  bool domains_match(const CompiledFilter& filter) {
    if (filter.include_count == 0 && filter.exclude_count == 0) return true;
    ensure_source_hashes();
    const std::uint64_t* includes = engine_.domain_hashes.data() + filter.domains_begin;
    const std::uint64_t* excludes = includes + filter.include_count;
    // The binary search relies on the build having sorted the included and the excluded hashes
    // separately; sorting them as one run would break both lookups.
    auto any_in = [](const std::uint64_t* sorted, std::size_t size, const auto& hashes, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i)
        if (std::binary_search(sorted, sorted + size, hashes[i])) return true;
      return false;
    };
    bool excluded = any_in(excludes, filter.exclude_count, source_hashes_, source_hash_count_);
    bool included = any_in(includes, filter.include_count, source_hashes_, source_hash_count_);
    // Only filters that name such a form pay for working out the public suffix.
    if (filter.has_entity) {
      if (!entity_ready_) collect_entity_hashes();
      excluded = excluded || any_in(excludes, filter.exclude_count, entity_hashes_, entity_hash_count_);
      included = included || any_in(includes, filter.include_count, entity_hashes_, entity_hash_count_);
    }
    if (excluded) return false;
    return included || filter.include_count == 0;
  }

  // "name.*" forms of the source host: its labels before the public suffix, with each parent.
  void collect_entity_hashes() {
    // A flag of its own, because a count of 0 may also mean that the host had no such forms.
    entity_ready_ = true;
    entity_hash_count_ = 0;
    std::string_view name = host_without_public_suffix(request_.source_host());
    std::size_t start = 0;
    while (start < name.size() && entity_hash_count_ < kMaxLabels) {
      std::string entity(name.substr(start));
      entity += ".*";
      entity_hashes_[entity_hash_count_++] = hash_host(entity);
      std::size_t dot = name.find('.', start);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }

  // The hashes outlive a single search, so the several searches one check may make share them.
  void ensure_source_hashes() {
    if (source_ready_) return;
    collect_host_hashes(request_.source_host(), source_hashes_, source_hash_count_);
    source_ready_ = true;
  }

  bool party_matches(const CompiledFilter& filter) {
    if (filter.party == Party::Any) return true;
    if (third_party_ < 0) {
      const std::string& source = request_.source_host();
      // A request without a source host counts as third-party.
      third_party_ = source.empty() || registrable_domain(request_.host()) != registrable_domain(source) ? 1 : 0;
    }
    // Any has been dealt with above, so a filter that is not ThirdOnly matches here only when the
    // request is first-party.
    return (filter.party == Party::ThirdOnly) == (third_party_ == 1);
  }

  const Engine::Impl& engine_;
  const Request& request_;
  std::uint16_t type_bit_;
  std::uint8_t method_bit_;
  std::size_t host_end_;
  std::array<std::uint64_t, kMaxLabels> host_hashes_{};
  std::size_t host_hash_count_ = 0;
  bool has_token(std::uint64_t token) const { return token == 0 || tokens_.contains(token); }

  TokenSet tokens_;
  bool source_ready_ = false;
  std::array<std::uint64_t, kMaxLabels> source_hashes_{};
  std::size_t source_hash_count_ = 0;
  bool entity_ready_ = false;
  std::array<std::uint64_t, kMaxLabels> entity_hashes_{};
  std::size_t entity_hash_count_ = 0;
  // -1 until a filter first asks, then 0 for first-party or 1 for third-party.
  int third_party_ = -1;
};

// Returns where the text starts, not a pointer to it, since later appends may move the whole
// arena.
std::uint32_t append(std::string& arena, std::string_view text) {
  auto begin = static_cast<std::uint32_t>(arena.size());
  arena.append(text);
  return begin;
}

// Gives null for an expression RE2 does not accept, and the build then leaves that filter out.
std::unique_ptr<re2::RE2> compile_regex(const ParsedFilter& filter) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(filter.match_case);
  // Only whether the expression matches is asked, so its parentheses need not record anything.
  options.set_never_capture(true);
  // Bounds the automaton memory of one expression; RE2 falls back to slower (still linear)
  // matching past it.
  options.set_max_mem(1 << 20);
  auto regex = std::make_unique<re2::RE2>(std::string(filter.pattern), options);
  if (!regex->ok()) return nullptr;
  return regex;
}

}  // namespace

FilterSet::FilterSet() = default;
FilterSet::~FilterSet() = default;
FilterSet::FilterSet(FilterSet&&) noexcept = default;
FilterSet& FilterSet::operator=(FilterSet&&) noexcept = default;

std::size_t FilterSet::add_list(std::string_view list) {
  // The kept copy is parsed rather than the caller's text, because parsed filters refer back to
  // the text they came from.
  std::string_view text = texts_.emplace_back(list);
  std::size_t added = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line break runs to the end of the text; start then lands past the end
    // and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    if (auto filter = parse_filter_line(text.substr(start, end - start))) {
      filters_.push_back(std::move(*filter));
      ++added;
    }
    start = end + 1;
  }
  return added;
}

bool FilterSet::add_filter(std::string_view line) {
  // The first parse only decides, so that a refused line leaves no text behind; the second runs on
  // the kept copy, which the stored filter refers to.
  if (!parse_filter_line(line)) return false;
  filters_.push_back(*parse_filter_line(texts_.emplace_back(line)));
  return true;
}

std::size_t FilterSet::size() const { return filters_.size(); }

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;

std::size_t Engine::filter_count() const { return impl_->filters.size(); }

// Works in two passes: the first compiles the filters and gathers their tokens, the second files
// them, since how rare a token is can be told only once all are known. The set is held by value,
// so the parsed filters that sources points to stay in place until the end.
std::shared_ptr<const Engine> Engine::build(FilterSet set) {
  auto impl = std::make_unique<Impl>();
  const std::vector<ParsedFilter>& parsed = set.filters_;
  impl->filters.reserve(parsed.size());

  // Compile every filter and note its whole tokens, all in flat arrays so that building
  // leaves few small blocks behind.
  std::vector<std::uint64_t> tokens;
  std::vector<std::uint32_t> tokens_begin;
  std::vector<const ParsedFilter*> sources;
  std::vector<bool> pure_host;
  tokens_begin.reserve(parsed.size() + 1);
  sources.reserve(parsed.size());
  pure_host.reserve(parsed.size());
  for (const ParsedFilter& filter : parsed) {
    CompiledFilter compiled;
    if (filter.regex) {
      auto regex = compile_regex(filter);
      // Leaving before anything is added to filters keeps filters, sources, pure_host and
      // tokens_begin in step, so one number serves all four. The engine may then count fewer
      // filters than the set.
      if (!regex) continue;
      compiled.regex = static_cast<std::uint32_t>(impl->regexes.size());
      impl->regexes.push_back(std::move(regex));
    }
    // The counts are stored in 16 bits; a filter with more than 65535 names on one side is left
    // out rather than given a count cut short.
    if (filter.include_domains.size() > 0xFFFF || filter.exclude_domains.size() > 0xFFFF) continue;
    compiled.text_begin = append(impl->strings, filter.text);
    compiled.text_size = static_cast<std::uint32_t>(filter.text.size());
    // A pattern that ignores case is compared with the lower-cased address, so its capitals would
    // never match. A copy is made only when it has some.
    if (!filter.regex && !filter.match_case && has_upper_case(filter.pattern)) {
      compiled.pattern_begin = append(impl->strings, text::to_ascii_lower(filter.pattern));
    } else {
      // The pattern is part of the filter's text.
      compiled.pattern_begin = compiled.text_begin + static_cast<std::uint32_t>(filter.pattern.data() - filter.text.data());
    }
    compiled.pattern_size = static_cast<std::uint32_t>(filter.pattern.size());
    compiled.domains_begin = static_cast<std::uint32_t>(impl->domain_hashes.size());
    // Included names must come first, as domains_match finds the excluded ones right after
    // include_count hashes.
    for (const auto* names : {&filter.include_domains, &filter.exclude_domains}) {
      std::size_t first = impl->domain_hashes.size();
      for (std::string_view name : *names) {
        impl->domain_hashes.push_back(hash_host(name));
        compiled.has_entity = compiled.has_entity || name.ends_with(".*");
      }
      std::sort(impl->domain_hashes.begin() + static_cast<std::ptrdiff_t>(first), impl->domain_hashes.end());
    }
    compiled.include_count = static_cast<std::uint16_t>(filter.include_domains.size());
    compiled.exclude_count = static_cast<std::uint16_t>(filter.exclude_domains.size());
    compiled.type_mask = filter.type_mask;
    compiled.method_mask = filter.method_mask;
    compiled.party = filter.party;
    compiled.important = filter.important;
    compiled.match_case = filter.match_case;
    compiled.anchors = Anchors{filter.host_anchor, filter.left_anchor, filter.right_anchor};
    impl->filters.push_back(compiled);
    bool host_only = is_pure_host_filter(filter);
    pure_host.push_back(host_only);
    // Noted before the filter's tokens are added, so filter n owns the tokens from tokens_begin[n]
    // up to tokens_begin[n + 1]; a host-only filter adds none and owns an empty range.
    tokens_begin.push_back(static_cast<std::uint32_t>(tokens.size()));
    if (!host_only) add_whole_tokens(filter, tokens);
    sources.push_back(&filter);
  }
  // The closing entry gives the last filter an end to read.
  tokens_begin.push_back(static_cast<std::uint32_t>(tokens.size()));

  // Each filter is filed under its rarest whole token, so that the buckets stay small;
  // tokens common in addresses count as rarer than none.
  std::vector<std::uint64_t> sorted_tokens = tokens;
  // A sorted copy serves for counting; tokens itself must keep its order, which tokens_begin
  // describes.
  std::sort(sorted_tokens.begin(), sorted_tokens.end());
  auto score = [&](std::uint64_t token) {
    auto [first, last] = std::equal_range(sorted_tokens.begin(), sorted_tokens.end(), token);
    std::size_t count = static_cast<std::size_t>(last - first);
    // The added 2^32 puts common tokens behind the others: an uncommon token seen 500 times scores
    // 500 and beats a common one seen 3 times, which scores 4294967299. A common token is still
    // used when the filter has no other.
    return common_token_hashes().contains(token) ? count + (std::size_t{1} << 32) : count;
  };

  struct Entries {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_host, by_token, by_source_domain;
    std::vector<std::uint32_t> unindexed;
  };
  Entries entries[2];
  for (std::uint32_t number = 0; number < impl->filters.size(); ++number) {
    const ParsedFilter& filter = *sources[number];
    CompiledFilter& compiled = impl->filters[number];
    Entries& group = filter.exception ? entries[1] : entries[0];
    if (pure_host[number]) {
      // The closing ^ is cut off so that the hash is that of the bare host, as it is for a
      // request's host.
      group.by_host.emplace_back(hash_host(filter.pattern.substr(0, filter.pattern.size() - 1)), number);
      continue;
    }
    std::uint32_t begin = tokens_begin[number];
    std::uint32_t end = tokens_begin[number + 1];
    if (begin == end) {
      // Filters with a name.* site are kept out of the site index, because that lookup uses only
      // the hashes of the source host and its parents and would never find them.
      if (compiled.include_count > 0 && !compiled.has_entity) {
        for (std::uint32_t i = 0; i < compiled.include_count; ++i)
          group.by_source_domain.emplace_back(impl->domain_hashes[compiled.domains_begin + i], number);
      } else {
        group.unindexed.push_back(number);
      }
      continue;
    }
    // The rarest token files the filter; the next rarest is checked against the address's
    // tokens before the pattern is tried.
    std::uint64_t best = 0, second = 0;
    std::size_t best_score = SIZE_MAX, second_score = SIZE_MAX;
    for (std::uint32_t i = begin; i < end; ++i) {
      std::uint64_t token = tokens[i];
      // A token the filter holds twice must not become its own second choice, where testing it
      // would rule nothing out.
      if (token == best || token == second) continue;
      std::size_t candidate = score(token);
      // With scores 40, 7 and 12 in that order, 40 leads first, 7 then pushes it to second place,
      // and 12 takes that place from 40.
      if (candidate < best_score) {
        second = best;
        second_score = best_score;
        best = token;
        best_score = candidate;
      } else if (candidate < second_score) {
        second = token;
        second_score = candidate;
      }
    }
    // Stays 0 when the filter has a single distinct token, which has_token lets through.
    compiled.second_token = second;
    group.by_token.emplace_back(best, number);
  }
  FilterGroup* groups[2] = {&impl->blocks, &impl->exceptions};
  for (int i = 0; i < 2; ++i) {
    groups[i]->by_host.build(std::move(entries[i].by_host));
    groups[i]->by_token.build(std::move(entries[i].by_token));
    groups[i]->by_source_domain.build(std::move(entries[i].by_source_domain));
    groups[i]->unindexed = std::move(entries[i].unindexed);
  }
  impl->strings.shrink_to_fit();
  impl->domain_hashes.shrink_to_fit();
  impl->filters.shrink_to_fit();
  return std::shared_ptr<const Engine>(new Engine(std::move(impl)));
}

CheckResult Engine::check(const Request& request) const {
  CheckResult result;
  // Everything worked out for the request lives in this context and is reused by each search
  // below, while the engine itself stays unchanged.
  CheckContext context(*impl_, request);
  const CompiledFilter* block = context.find(impl_->blocks, false);
  if (!block) return result;
  result.filter = impl_->text_of(*block);
  // An $important block yields only to an $important exception, so the search is narrowed when the
  // first block found is one.
  const CompiledFilter* exception = context.find(impl_->exceptions, block->important);
  if (exception && !block->important) {
    // Excepted, unless an $important block matches too: only an $important exception
    // undoes that.
    if (const CompiledFilter* important = context.find(impl_->blocks, true)) {
      result.filter = impl_->text_of(*important);
      // The exception found before may be a plain one, which does not undo an $important block, so
      // it is searched for again and may come back null.
      exception = context.find(impl_->exceptions, true);
    }
  }
  // An excepted request reports both texts while matched is left as it was, so a filled-in filter
  // alone does not mean blocked.
  if (exception) {
    result.exception = impl_->text_of(*exception);
    return result;
  }
  result.matched = true;
  return result;
}

}  // namespace orbitnest::filters
