/*
 * Decides whether a click or a typing step of an agent needs the user's approval, and builds the
 * request that describes it. classify_action gathers the page facts once and hands them to the
 * classifier for the kind of step. The classifiers compare lower-cased labels, addresses and
 * titles with fixed word lists, under the switches of the policy, and an empty result means no
 * approval is asked for. The first rule that matches sets the category, so the order of the checks
 * matters. The JSON functions for the element rectangle stand apart from this.
 */
#include "core/safeguards/safeguards.h"

#include <array>
#include <fmt/format.h>

#include "core/config/app_config.h"
#include "platform/base/text.h"
#include "platform/json/json.h"
#include "platform/url/url.h"

namespace orbitnest::safeguards {
namespace {

using text::contains;

// Found anywhere in the label, so "pay" also covers "Payment" and "Pay now". Entries in these
// lists must be lower case, because the text they are compared with has been lower-cased.
constexpr std::array<std::string_view, 12> kPaymentTerms = {
    "pay",      "bayar",     "checkout",  "place order",          "buy now", "beli sekarang",
    "purchase", "complete reservation", "book now", "subscribe", "confirm order", "charge"};
// Too weak alone: an amount in a label counts only on a page that looks like a payment page. The
// space in "rp " keeps it from matching inside words such as "corporate".
constexpr std::array<std::string_view, 3> kMoneySigns = {"$", "rp ", "idr"};
constexpr std::array<std::string_view, 4> kPaymentAddressWords = {"checkout", "payment", "billing", "cart"};
constexpr std::array<std::string_view, 2> kPaymentTitleWords = {"checkout", "payment"};
constexpr std::array<std::string_view, 11> kDeletionTerms = {
    "delete", "hapus", "remove", "trash", "move to bin", "empty bin",
    "purge",  "unsubscribe", "close account", "deactivate", "revoke"};
constexpr std::array<std::string_view, 7> kSendTerms = {
    "send email", "send message", "kirim pesan", "publish", "post comment", "post reply", "tweet"};
// Compared with the whole label and only on the listed sites, since as parts of longer labels they
// would match too much, "post" in "postpone" for one.
constexpr std::array<std::string_view, 6> kShortSendLabels = {"send", "post", "kirim", "reply", "submit", "comment"};
// Must be compared for equality: the empty entry stands for an element without a label, and in a
// substring search it would match every label.
constexpr std::array<std::string_view, 8> kGenericLabels = {"",        "ok",      "yes",     "button",
                                                            "submit",  "confirm", "proceed", "continue"};
constexpr std::array<std::string_view, 6> kMessageWords = {"message", "pesan", "reply", "chat", "dm", "email"};

// Messaging and publishing sites, matched in the lower-cased page address. The first seven
// (mail, messenger, chat and microblogging) also guard typing with Enter. Patterns carry the
// "//" of the authority where a bare host would match unrelated sites ("x.com" in
// "netflix.com").
constexpr std::array<std::string_view, 9> kSitePatterns = {
    "mail.google.com", "//outlook.", "web.whatsapp.com", "discord.com", "slack.com",
    "twitter.com",     "//x.com/",   "linkedin.com",     "github.com"};
// Counts from the front of kSitePatterns, leaving out "linkedin.com" and "github.com". A pattern
// added or moved within the first seven changes which sites guard typing, so keep this number in
// step.
constexpr std::size_t kTypingSitePatternCount = 7;

template <std::size_t N>
bool contains_any(std::string_view haystack, const std::array<std::string_view, N>& needles) {
  for (auto needle : needles) {
    if (contains(haystack, needle)) return true;
  }
  return false;
}

template <std::size_t N>
bool equals_any(std::string_view value, const std::array<std::string_view, N>& candidates) {
  for (auto candidate : candidates) {
    if (value == candidate) return true;
  }
  return false;
}

// Checks only the first `pattern_count` patterns, which must not exceed the size of kSitePatterns.
// `address` must already be lower case.
bool on_listed_site(std::string_view address, std::size_t pattern_count) {
  for (std::size_t i = 0; i < pattern_count; ++i) {
    if (contains(address, kSitePatterns[i])) return true;
  }
  return false;
}

// `original_title` views the caller's string, so these facts must not outlive the classify_action
// call. It keeps the title's own capitals for the text shown to the user, while the lower-cased
// copies serve matching.
struct PageFacts {
  std::string domain;
  std::string address;  // lower-cased
  std::string title;    // lower-cased
  std::string_view original_title;
};

// Fills the parts common to all requests. The title, detail and category are left to the caller,
// as is the typed text. `rect` is passed separately because clicks and typing steps each carry
// their own.
ApprovalRequest make_request(std::uint64_t id, const AgentAction& action, const ElementRect& rect,
                             const PageFacts& page, std::string label) {
  ApprovalRequest request;
  request.rect = rect;
  request.domain = page.domain;
  request.label = std::move(label);
  request.action = action;
  request.id = id;
  return request;
}

std::optional<ApprovalRequest> classify_click(std::uint64_t id, const AgentAction& action,
                                              const AgentAction::Click& click, const PageFacts& page,
                                              const config::SafeguardPolicy& policy) {
  // Two forms of one label: `label` is for matching and may be empty, `shown` is for the user and
  // has a placeholder when there is no text.
  const std::string label = text::to_ascii_lower(text::trim(click.label));
  const std::string shown = display_label(text::trim(click.label));

  if (policy.confirm_payments) {
    const bool payment_page = contains_any(page.address, kPaymentAddressWords) ||
                              contains_any(page.title, kPaymentTitleWords) ||
                              contains(page.title, "reservation");
    // "Pay $20" asks on any page because of "pay". A bare "$20" asks when the address contains
    // "cart", but on an ordinary product page it falls through to the checks below.
    if (contains_any(label, kPaymentTerms) || (contains_any(label, kMoneySigns) && payment_page)) {
      auto request = make_request(id, action, click.rect, page, shown);
      request.title = fmt::format("Confirm payment or booking: {}", shown);
      request.detail = fmt::format(
          "This click appears to trigger a purchase, payment, or reservation on {}.", page.original_title);
      request.category = ApprovalCategory::Payment;
      return request;
    }
  }
  if (policy.confirm_deletions && contains_any(label, kDeletionTerms)) {
    auto request = make_request(id, action, click.rect, page, shown);
    request.title = fmt::format("Confirm deletion: {}", shown);
    request.detail = "This action may delete or permanently modify items.";
    request.category = ApprovalCategory::Deletion;
    return request;
  }
  // Stands before the generic check because "submit" is in both lists: on a listed site it is a
  // message, elsewhere an ambiguous click. With message approval off, it can still be caught as
  // ambiguous on a listed site.
  if (policy.confirm_messages &&
      (contains_any(label, kSendTerms) ||
       (equals_any(label, kShortSendLabels) && on_listed_site(page.address, kSitePatterns.size())))) {
    auto request = make_request(id, action, click.rect, page, shown);
    request.title = fmt::format("Send or publish: {}", shown);
    request.detail = fmt::format("Clicking '{}' may send a message, email, or public post.", shown);
    request.category = ApprovalCategory::Message;
    return request;
  }
  // Text boxes are exempt, since clicking one usually just places the cursor and many have no
  // label.
  if (policy.confirm_ambiguous_clicks && equals_any(label, kGenericLabels) &&
      !text::equals_ignore_ascii_case(click.role, "textbox")) {
    auto request = make_request(id, action, click.rect, page, shown);
    request.title = fmt::format("Confirm click on '{}'", shown);
    request.detail =
        "The target button label is generic or empty. Check the highlighted area on the page before "
        "approving.";
    request.category = ApprovalCategory::AmbiguousClick;
    return request;
  }
  return std::nullopt;
}

std::optional<ApprovalRequest> classify_typing(std::uint64_t id, const AgentAction& action,
                                               const AgentAction::Type& type, const PageFacts& page,
                                               const config::SafeguardPolicy& policy) {
  // Text typed without Enter passes without approval, as it is the Enter key that may send it.
  if (!policy.confirm_messages || !type.press_enter) return std::nullopt;
  const std::string label = text::to_ascii_lower(type.label);
  if (!on_listed_site(page.address, kTypingSitePatternCount)) return std::nullopt;
  // Lets search fields on messaging sites through, unless the label also has a message word:
  // "Search" passes, "Search messages" asks. An empty label asks too, since it does not contain
  // "search".
  if (!contains_any(label, kMessageWords) && contains(label, "search")) return std::nullopt;

  const std::string shown = display_label(type.label);
  auto request = make_request(id, action, type.rect, page, shown);
  request.title = "Send message with Enter?";
  request.detail = fmt::format("Review or edit the message before sending into '{}'.", shown);
  request.category = ApprovalCategory::Message;
  // Carried along so that the message itself can be reviewed with the request.
  request.typed_text = type.text;
  return request;
}

}  // namespace

std::optional<ApprovalRequest> classify_action(std::uint64_t approval_id, const AgentAction& action,
                                               std::string_view page_address,
                                               std::string_view page_title,
                                               const config::SafeguardPolicy& policy) {
  // The initializers follow the member order of PageFacts, where three neighbours are strings, so
  // a swap would still compile.
  const PageFacts page{extract_domain(page_address), text::to_ascii_lower(page_address),
                       text::to_ascii_lower(page_title), page_title};
  if (const auto* click = std::get_if<AgentAction::Click>(&action.step))
    return classify_click(approval_id, action, *click, page, policy);
  if (const auto* type = std::get_if<AgentAction::Type>(&action.step))
    return classify_typing(approval_id, action, *type, page, policy);
  // Steps other than clicks and typing need no approval here, whatever the policy says.
  return std::nullopt;
}

std::string display_label(std::string_view label) {
  const auto trimmed = text::trim(label);
  if (trimmed.empty()) return "(unlabeled element)";
  return std::string(trimmed);
}

// Gives a phrase instead of an error when the address does not parse or has no host, as with
// "about:blank". The result only fills the request's domain; the site rules match against the full
// address.
std::string extract_domain(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return "current page";
  const auto host = parsed->host();
  if (!host || host->empty()) return "current page";
  return std::string(*host);
}

// Accepts [x, y, width, height] as well as an object with those names. When an array element fails
// to read, the fields before it have already been changed, so `rect` should not be used after an
// error.
Result<void> read_json(const json::Value& value, ElementRect& rect) {
  if (value.is_array()) {
    if (value.size() != 4)
      return Error(fmt::format("invalid length {}, expected an array of 4 numbers", value.size()));
    // Follows the element order of the array form; changing it would silently swap coordinates.
    double* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (std::size_t i = 0; i < 4; ++i) {
      if (auto r = json::read_json(value[i], *fields[i]); !r) return r;
    }
    return {};
  }
  json::ObjectReader reader(value);
  reader.required("x", rect.x).required("y", rect.y).required("width", rect.width).required("height", rect.height);
  return reader.result();
}

// Writes only the object form, with the same names read_json requires, so a written rectangle can
// be read back.
json::Value to_json(const ElementRect& rect) {
  json::Value value = json::Value::object();
  value["x"] = rect.x;
  value["y"] = rect.y;
  value["width"] = rect.width;
  value["height"] = rect.height;
  return value;
}

}  // namespace orbitnest::safeguards
