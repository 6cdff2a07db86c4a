/*
 * Pins down the text contract between the model and the agent: the fixed system prompt, the
 * answers that become a step, the ones that are refused, and the JSON a step is written as. Raw
 * answers go through parse_agent_step and are compared as whole values with steps built by a small
 * helper. The last test closes the loop by parsing what to_compact_json wrote.
 */
#include "core/llm/agent_step.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"

namespace orbitnest::llm {
namespace {

// Takes both parts by value and moves them on, so a table row can state its expected step in one
// expression.
AgentPlanStep step(std::string thought, RawAgentAction action) { return {std::move(thought), std::move(action)}; }

TEST(AgentStepTest, SystemPromptIsTheFixedText) {
  // Counted in characters, not bytes. An edit that changes the prompt's length has to change this
  // number too.
  EXPECT_EQ(text::char_count(agent_system_prompt()), 925u);
  EXPECT_TRUE(agent_system_prompt().starts_with("You are the local browser agent inside orbitnest.\n"));
  EXPECT_TRUE(agent_system_prompt().ends_with("not observed on the page."));
}

TEST(AgentStepTest, ReadsEveryVariantWithItsDefaults) {
  // Optional members fall back to fixed values: no thought gives "", no press_enter gives false,
  // no amount gives 450. Members may come in any order and an unknown one such as "reason" is
  // skipped. The direction is kept as written, even "sideways". In the array forms position
  // replaces the name, so ["type",2,"hi"] is element 2, text "hi", and the missing last item takes
  // its default.
  struct Case {
    const char* text;
    AgentPlanStep expected;
  } cases[] = {
      {R"({"thought":"t","action":{"type":"navigate","url":"https://a.test/"}})",
       step("t", {RawAgentAction::Navigate{"https://a.test/"}})},
      {R"({"action":{"url":"https://b.test/","type":"open_tab"}})", step("", {RawAgentAction::OpenTab{"https://b.test/"}})},
      {R"({"action":{"type":"click","element_id":3,"reason":"ignored"}})", step("", {RawAgentAction::Click{3}})},
      {R"({"action":{"type":"type","element_id":4,"text":"x"}})", step("", {RawAgentAction::Type{4, "x", false}})},
      {R"({"action":{"type":"type","element_id":4,"text":"x","press_enter":true}})",
       step("", {RawAgentAction::Type{4, "x", true}})},
      {R"({"action":{"type":"scroll","direction":"up"}})", step("", {RawAgentAction::Scroll{"up", 450}})},
      {R"({"action":{"type":"scroll","direction":"sideways","amount":-2147483648}})",
       step("", {RawAgentAction::Scroll{"sideways", -2147483648}})},
      {R"({"action":{"type":"done","summary":"s"}})", step("", {RawAgentAction::Done{"s"}})},
      // The array forms.
      {R"(["think",["click",7]])", step("think", {RawAgentAction::Click{7}})},
      {R"(["",["type",2,"hi"]])", step("", {RawAgentAction::Type{2, "hi", false}})},
      {R"({"action":["scroll","down"]})", step("", {RawAgentAction::Scroll{"down", 450}})},
  };
  for (const auto& c : cases) {
    auto parsed = parse_agent_step(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(AgentStepTest, StrictTypesMakeTheAnswerInvalid) {
  // Nothing is converted: "4" is not 4, and 2147483648 is one more than a signed 32-bit amount can
  // hold. An explicit null is not the same as leaving the member out, so it gets no default. A
  // repeated member is refused even when both values agree, and so is an extra array item.
  const char* invalid[] = {
      R"({"action":{"type":"click","element_id":"4"}})",
      R"({"action":{"type":"click","element_id":-1}})",
      R"({"action":{"type":"click","element_id":1.5}})",
      R"({"action":{"type":"scroll","direction":"down","amount":2147483648}})",
      R"({"action":{"type":"scroll","direction":"down","amount":null}})",
      R"({"action":{"type":"type","element_id":1,"text":"x","press_enter":null}})",
      R"({"action":{"type":"type","element_id":1,"text":"x","press_enter":"yes"}})",
      R"({"action":{"type":"hover","element_id":1}})",
      R"({"action":{"element_id":1}})",
      R"({"thought":"no action"})",
      R"({"thought":null,"action":{"type":"done","summary":"s"}})",
      R"({"action":{"type":"done","summary":"a","summary":"b"}})",
      R"({"action":{"type":"click","type":"click","element_id":1}})",
      R"(["t",["click",1],"extra"])",
  };
  for (const char* text : invalid) {
    auto parsed = parse_agent_step(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().message().starts_with("model did not return valid agent JSON: ")) << text;
  }
}

TEST(AgentStepTest, FindsTheStepInsideProse) {
  const std::string object = R"({"thought":"t","action":{"type":"click","element_id":1}})";
  const auto expected = step("t", {RawAgentAction::Click{1}});
  // Each wrapping must yield the same step, whichever way of looking for the JSON finds it.
  const std::string texts[] = {
      "  \n" + object + "\n ",                                       // whole text
      "Here you go:\n```json\n" + object + "\n```\nGood luck.",     // fenced block
      "```\n" + object + "\n```",                                   // unlabelled fence
      "Here:\n```JSON\n" + object + "\n```",                        // label kept, braces read it
      "I will click. " + object + " That is all.",                  // braces
      "```json\n" + object + " trailing",                           // no closing fence: braces
  };
  for (const auto& text : texts) {
    auto parsed = parse_agent_step(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(AgentStepTest, FailureQuotesTheFirst200Characters) {
  // Two complete steps side by side are refused; the first one is not picked. The text is shorter
  // than 200 characters, so the message quotes it whole.
  const std::string two = R"({"action":{"type":"done","summary":"a"}} {"action":{"type":"done","summary":"b"}})";
  EXPECT_EQ(parse_agent_step(two).error().message(), "model did not return valid agent JSON: " + two);

  std::string long_text;
  // With the 100 x's this makes 250 characters in 400 bytes. The quote must hold 200 characters,
  // 150 accented and 50 x's, which is 350 bytes; a cut at 200 bytes would keep only 100
  // characters.
  for (int i = 0; i < 150; ++i) long_text += "\xC3\xA9";  // 150 characters, 300 bytes
  long_text += std::string(100, 'x');
  // The two leading blanks are trimmed before the cut, so they use up none of the 200.
  const auto message = parse_agent_step("  " + long_text).error().message();
  const std::string prefix = "model did not return valid agent JSON: ";
  ASSERT_TRUE(message.starts_with(prefix));
  EXPECT_EQ(message.substr(prefix.size()), std::string(text::first_chars(long_text, 200)));
  EXPECT_EQ(text::char_count(message.substr(prefix.size())), 200u);
}

TEST(AgentStepTest, WritesCompactJsonInTableOrder) {
  // Compared as text, so member order and the absence of spaces count. Values equal to the
  // defaults, such as press_enter false or amount 450, are still written out.
  EXPECT_EQ(*to_compact_json(step("brief reasoning for the next step", {RawAgentAction::Click{3}})),
            R"({"thought":"brief reasoning for the next step","action":{"type":"click","element_id":3}})");
  EXPECT_EQ(*to_compact_json(step("", {RawAgentAction::Type{2, "a\"b\n", false}})),
            R"({"thought":"","action":{"type":"type","element_id":2,"text":"a\"b\n","press_enter":false}})");
  EXPECT_EQ(*to_compact_json(step("", {RawAgentAction::Scroll{"down", 450}})),
            R"({"thought":"","action":{"type":"scroll","direction":"down","amount":450}})");
  // What is written reads back the same.
  const auto original = step("x", {RawAgentAction::Type{9, "hello", true}});
  // press_enter is true here because a lost member would read back as false and break the
  // equality.
  EXPECT_EQ(*parse_agent_step(*to_compact_json(original)), original);
}

}  // namespace
}  // namespace orbitnest::llm
