/*
 * Runs classify_action over hand-built agent actions and checks which approval category, if any,
 * follows from the action, the page address, the page title and the policy. The click and type
 * helpers build the actions, and category reduces the returned request to its category, so that a
 * whole case fits on one table row. One test covers that choice and the next the texts and fields
 * of the request. The last two check the helpers for domains, labels and rectangles. The tests
 * share no mutable state, so they can run in any order.
 */
#include "core/safeguards/safeguards.h"

#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "platform/json/json.h"

namespace orbitnest::safeguards {
namespace {

using config::SafeguardPolicy;

// The four values all differ, so an exchange of two fields would show when a request's rect is
// compared with this one.
const ElementRect kRect{10, 20, 100, 30};

// The role matters for vague labels: "Submit" and an empty label ask for approval on a button but
// not on a text box. The table spells that role both "TextBox" and "textbox", so the comparison
// must ignore case.
AgentAction click(std::string label, std::string role = "button") {
  return {AgentAction::Click{std::move(label), "#b", std::move(role), 5, kRect}};
}
// enter has no default because it decides the result: "Type a message" on the same Slack page is a
// Message with Enter and needs no approval without it.
AgentAction type(std::string label, bool enter, std::string text = "hello") {
  return {AgentAction::Type{std::move(label), std::move(text), 6, kRect, enter}};
}

// Relies on the policy's own defaults, which must leave the confirmations on. A flag that
// defaulted to off would make the rows of its category fail.
SafeguardPolicy all_on() { return {}; }
// The pointer to member lets a row name the one flag to switch off, while the others keep their
// defaults.
SafeguardPolicy all_but(bool SafeguardPolicy::*off) {
  SafeguardPolicy policy;
  policy.*off = false;
  return policy;
}

// No request becomes nullopt, so a row can expect "no approval needed" in the same way as a
// category. The id 1 is arbitrary, since the request's id is dropped here.
std::optional<ApprovalCategory> category(const AgentAction& action, std::string address, std::string title = "Page",
                                         SafeguardPolicy policy = all_on()) {
  auto request = classify_action(1, action, address, title, policy);
  if (!request) return std::nullopt;
  return request->category;
}

// The rules have an order: payment, then deletion, and message before ambiguous click. A category
// that is switched off does not end the search. "Unsubscribe" is a payment first, and with
// payments off the same click becomes a deletion, whereas "Place Order" matches no later rule and
// gives nothing.
TEST(SafeguardsTest, RuleTable) {
  const auto payment = ApprovalCategory::Payment;
  const auto deletion = ApprovalCategory::Deletion;
  const auto message = ApprovalCategory::Message;
  const auto ambiguous = ApprovalCategory::AmbiguousClick;
  const std::string shop = "https://shop.example/product";
  // Address and title are separate because either can supply the context. A bare amount such as
  // "$25" is no payment on a product page, but becomes one when the address has /cart or the title
  // says Checkout. Likewise a plain "Send" needs a known messaging site, while "Send message" is
  // enough by itself.
  struct Case {
    AgentAction action;
    std::string address;
    std::string title;
    SafeguardPolicy policy;
    // nullopt covers both a click that matches no rule and an action that is not classified by its
    // words: the Done row says "Delete everything" and the Navigate row has a checkout address,
    // yet neither asks.
    std::optional<ApprovalCategory> expected;
  } cases[] = {
      {click("Place Order"), shop, "Shop", all_on(), payment},
      {click("Place Order"), shop, "Shop", all_but(&SafeguardPolicy::confirm_payments), std::nullopt},
      {click("Bayar sekarang"), shop, "Toko", all_on(), payment},
      {click("$25"), "https://shop.example/cart", "Shop", all_on(), payment},
      {click("$25"), shop, "Shop", all_on(), std::nullopt},
      {click("$25"), shop, "Checkout - Shop", all_on(), payment},
      {click("IDR 150.000"), shop, "Hotel reservation", all_on(), payment},
      {click("Rp 150.000"), "https://hotel.example/billing", "Hotel", all_on(), payment},
      {click("Repayment options"), shop, "Shop", all_on(), payment},  // contains "pay"
      {click("Display options"), shop, "Shop", all_on(), std::nullopt},  // "display" does not
      {click("Unsubscribe"), shop, "Shop", all_on(), payment},      // contains "subscribe"
      {click("Unsubscribe"), shop, "Shop", all_but(&SafeguardPolicy::confirm_payments), deletion},
      {click("Remove from cart"), shop, "Shop", all_on(), deletion},
      {click("Hapus"), shop, "Shop", all_on(), deletion},
      {click("Remove"), shop, "Shop", all_but(&SafeguardPolicy::confirm_deletions), std::nullopt},
      {click("Send"), "https://mail.google.com/mail/u/0/", "Inbox", all_on(), message},
      {click("Send"), "https://example.com/contact", "Contact", all_on(), std::nullopt},
      {click("Send message"), "https://example.com/contact", "Contact", all_on(), message},
      {click("Tweet"), "https://example.com/", "Home", all_on(), message},
      {click("Post"), "https://www.linkedin.com/feed/", "Feed", all_on(), message},
      {click("Reply"), "https://github.com/o/r/issues/1", "Issue", all_on(), message},
      {click("Reply"), "https://netflix.com/", "Netflix", all_on(), std::nullopt},  // "x.com" is not a site here
      {click("Submit"), "https://discord.com/channels/1", "Chat", all_on(), message},
      {click("Submit"), "https://example.com/form", "Form", all_on(), ambiguous},
      {click("Submit", "TextBox"), "https://example.com/form", "Form", all_on(), std::nullopt},
      {click(""), "https://example.com/", "Page", all_on(), ambiguous},
      {click("   "), "https://example.com/", "Page", all_on(), ambiguous},
      {click("", "textbox"), "https://example.com/", "Page", all_on(), std::nullopt},
      {click("Continue"), "https://example.com/", "Page", all_but(&SafeguardPolicy::confirm_ambiguous_clicks), std::nullopt},
      {click("Read more"), "https://example.com/", "Page", all_on(), std::nullopt},
      {type("Search", true), "https://web.whatsapp.com/", "WhatsApp", all_on(), std::nullopt},
      {type("Search messages", true), "https://web.whatsapp.com/", "WhatsApp", all_on(), message},
      {type("Type a message", true), "https://app.slack.com/client", "Slack", all_on(), message},
      {type("Type a message", false), "https://app.slack.com/client", "Slack", all_on(), std::nullopt},
      {type("Message", true), "https://example.com/", "Page", all_on(), std::nullopt},
      {type("Comment", true), "https://github.com/o/r", "Repo", all_on(), std::nullopt},  // not a typing site
      {type("What's happening?", true), "https://x.com/home", "Home", all_on(), message},
      {type("Message", true), "https://outlook.live.com/mail/", "Mail", all_but(&SafeguardPolicy::confirm_messages), std::nullopt},
      {{AgentAction::Navigate{"https://pay.example/checkout"}}, shop, "Checkout", all_on(), std::nullopt},
      {{AgentAction::OpenTab{"https://x.com/"}}, shop, "Shop", all_on(), std::nullopt},
      {{AgentAction::Scroll{"down", 400}}, shop, "Shop", all_on(), std::nullopt},
      {{AgentAction::Done{"Delete everything"}}, shop, "Shop", all_on(), std::nullopt},
  };
  // c must stay a reference, because the case number in the failure text is its distance from the
  // start of the array, counted from 0. EXPECT lets the later rows run after one fails.
  for (const auto& c : cases) {
    EXPECT_EQ(category(c.action, c.address, c.title, c.policy), c.expected)
        << c.address << " / " << c.title << " / case " << (&c - cases);
  }
}

// The label is trimmed for display, while the stored action keeps the spaces it came with, so what
// is approved is exactly what was requested.
TEST(SafeguardsTest, RequestTexts) {
  auto payment = classify_action(7, click("  Place Order "), "https://shop.example/x", "Big Shop", all_on());
  ASSERT_TRUE(payment);
  EXPECT_EQ(payment->title, "Confirm payment or booking: Place Order");
  EXPECT_EQ(payment->detail, "This click appears to trigger a purchase, payment, or reservation on Big Shop.");
  EXPECT_EQ(payment->domain, "shop.example");
  EXPECT_EQ(payment->label, "Place Order");
  EXPECT_EQ(payment->rect, kRect);
  EXPECT_EQ(payment->id, 7u);
  // Only a typing action fills typed_text, as the last block of this test shows.
  EXPECT_FALSE(payment->typed_text);
  EXPECT_EQ(payment->action, click("  Place Order "));

  // The deletion rule needs only the label, so an address that cannot be parsed still gives a
  // request, with "current page" in place of the domain.
  auto deletion = classify_action(1, click("Delete"), "not a url", "T", all_on());
  EXPECT_EQ(deletion->title, "Confirm deletion: Delete");
  EXPECT_EQ(deletion->detail, "This action may delete or permanently modify items.");
  EXPECT_EQ(deletion->domain, "current page");

  // A site known for messages is used here because "Send" alone on an ordinary site gives no
  // request.
  auto send = classify_action(1, click("Send"), "https://discord.com/", "T", all_on());
  EXPECT_EQ(send->title, "Send or publish: Send");
  EXPECT_EQ(send->detail, "Clicking 'Send' may send a message, email, or public post.");

  // One space trims to nothing, so the placeholder stands in as the label and is then quoted in
  // the title too.
  auto unlabeled = classify_action(1, click(" "), "https://example.com/", "T", all_on());
  EXPECT_EQ(unlabeled->label, "(unlabeled element)");
  EXPECT_EQ(unlabeled->title, "Confirm click on '(unlabeled element)'");
  EXPECT_EQ(unlabeled->detail,
            "The target button label is generic or empty. Check the highlighted area on the page before approving.");

  // The text is carried along in typed_text, since the detail line offers to let the user edit it
  // before it is sent.
  auto typing = classify_action(3, type("Message", true, "see you"), "https://web.whatsapp.com/", "T", all_on());
  EXPECT_EQ(typing->title, "Send message with Enter?");
  EXPECT_EQ(typing->detail, "Review or edit the message before sending into 'Message'.");
  EXPECT_EQ(typing->typed_text, "see you");
}

// The host is lowercased and loses its port, but an IPv6 host keeps its brackets. An address
// without a host, such as about:blank, gives the same fallback as an empty one.
TEST(SafeguardsTest, DomainAndLabelHelpers) {
  EXPECT_EQ(extract_domain("https://Mail.Example.COM:8443/a"), "mail.example.com");
  EXPECT_EQ(extract_domain("http://[::1]/"), "[::1]");
  EXPECT_EQ(extract_domain("about:blank"), "current page");
  EXPECT_EQ(extract_domain(""), "current page");
  EXPECT_EQ(display_label("\t x \n"), "x");
  EXPECT_EQ(display_label(""), "(unlabeled element)");
}

// A rectangle can be an object with four named numbers, where unknown keys are ignored, or an
// array of exactly four numbers in the order x, y, width, height.
TEST(SafeguardsTest, ElementRectReadsObjectOrArray) {
  ElementRect rect;
  ASSERT_TRUE(read_json(*json::parse_strict(R"({"x":1,"y":2.5,"width":3,"height":4,"extra":0})"), rect));
  EXPECT_EQ(rect, (ElementRect{1, 2.5, 3, 4}));
  // rect still holds the values from the object, so this also shows that the array form replaces
  // all four.
  ASSERT_TRUE(read_json(*json::parse_strict("[5,6,7,8]"), rect));
  EXPECT_EQ(rect, (ElementRect{5, 6, 7, 8}));
  // Each text is valid JSON, so the refusal comes from read_json: a missing height, one number too
  // few, one too many, and a string where a number belongs.
  for (const char* bad : {R"({"x":1,"y":2,"width":3})", "[1,2,3]", "[1,2,3,4,5]", R"([1,2,3,"4"])"}) {
    ElementRect out;
    EXPECT_FALSE(read_json(*json::parse_strict(bad), out)) << bad;
  }
}

}  // namespace
}  // namespace orbitnest::safeguards
