/*
 * Holds the rule text built into the program and the counter for the rules in such a text. The
 * rules form one string with a line break after each rule, the layout the counter expects, so a
 * built-in text and one read from a file can be counted the same way.
 */
#include "core/adblock/builtin_rules.h"

#include "platform/base/text.h"

namespace orbitnest::adblock {

// Neighbouring literals join into a single string, so each rule needs its own "\n"; without it two
// rules would fuse into one line. In filter syntax "||doubleclick.net^" covers the host and its
// subdomains.
const std::string_view kBuiltinRules =
    // Advertising networks and ad exchanges.
    "||doubleclick.net^\n"
    "||googlesyndication.com^\n"
    "||googleadservices.com^\n"
    "||adnxs.com^\n"
    "||criteo.com^\n"
    "||criteo.net^\n"
    "||taboola.com^\n"
    "||outbrain.com^\n"
    "||pubmatic.com^\n"
    "||rubiconproject.com^\n"
    "||openx.net^\n"
    "||casalemedia.com^\n"
    "||adsrvr.org^\n"
    "||moatads.com^\n"
    // Advertising and tag services of large web platforms.
    "||amazon-adsystem.com^\n"
    "||googletagservices.com^\n"
    "||adservice.google.com^\n"
    "||ads-twitter.com^\n"
    "||ads.linkedin.com^\n"
    "||ads.yahoo.com^\n"
    // Analytics and tag managers.
    "||google-analytics.com^\n"
    "||googletagmanager.com^\n"
    "||scorecardresearch.com^\n"
    "||quantserve.com^\n"
    "||chartbeat.com^\n"
    "||mixpanel.com^\n"
    // Social-network tracking pixels.
    "||connect.facebook.net^\n"
    "||analytics.twitter.com^\n"
    "||analytics.tiktok.com^\n"
    "||ct.pinterest.com^\n"
    "||facebook.com/tr^\n"
    "||google.com/ads/ga-audiences^\n"
    // Session recording and heat maps.
    "||hotjar.com^\n"
    "||mouseflow.com^\n"
    "||fullstory.com^\n"
    "||clarity.ms^\n"
    "||crazyegg.com^\n"
    // Error reporting and customer data.
    "||sentry-cdn.com^\n"
    "||segment.io^\n"
    "||cdn.segment.com^\n"
    // Mobile attribution.
    "||app-measurement.com^\n"
    "||appsflyer.com^\n"
    "||adjust.com^\n";

// Walks the text line by line without copying it. "a\n\n! note\nb" gives 2: the blank line and the
// comment are passed over, and the last line counts although no line break ends it.
std::uint64_t count_rules(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text::trim(text.substr(start, end - start));
    if (!line.empty() && !line.starts_with('!')) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace orbitnest::adblock
