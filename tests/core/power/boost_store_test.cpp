#include "core/power/boost_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/persistence/store_file.h"
#include "core/power/js_string_literal.h"
#include "tests/support/node_script.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::power {
namespace {

TEST(BoostStoreTest, AddTrimsNameAndPatternAndKeepsCodeAsEntered) {
  BoostStore store;
  auto id = store.add("  Dark  ", "  example.com ", "  body { color: red }\n", "");
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(id->starts_with("boost_"));
  EXPECT_TRUE(id->ends_with("_1"));
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.entries[0].name, "Dark");
  EXPECT_EQ(store.entries[0].domain_pattern, "example.com");
  EXPECT_EQ(store.entries[0].css, "  body { color: red }\n");
  EXPECT_TRUE(store.entries[0].enabled);

  auto second = store.add("Two", "example.org", "", "alert(1)");
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->ends_with("_2"));
  EXPECT_EQ(store.entries[0].id, *second);  // newest first
}

TEST(BoostStoreTest, AddRefusesIncompleteInput) {
  BoostStore store;
  EXPECT_FALSE(store.add(" ", "example.com", "a{}", "").has_value());
  EXPECT_FALSE(store.add("Name", " \t", "a{}", "").has_value());
  EXPECT_FALSE(store.add("Name", "example.com", "  \n", " ").has_value());
  EXPECT_TRUE(store.entries.empty());
}

TEST(BoostStoreTest, ToggleRemoveAndMatching) {
  BoostStore store;
  const std::string old_id = *store.add("Old", "example.com", "a{}", "");
  const std::string new_id = *store.add("New", "*", "", "x()");
  EXPECT_EQ(store.matching_for_url("https://www.example.com/").size(), 2u);
  EXPECT_EQ(store.toggle(new_id), false);
  ASSERT_EQ(store.matching_for_url("https://www.example.com/").size(), 1u);
  EXPECT_EQ(store.matching_for_url("https://www.example.com/")[0]->id, old_id);
  EXPECT_FALSE(store.injection_js_for_url("https://other.org/").has_value());
  EXPECT_EQ(store.toggle("nope"), std::nullopt);
  EXPECT_TRUE(store.remove(old_id));
  EXPECT_FALSE(store.remove(old_id));
  EXPECT_EQ(store.entries.size(), 1u);
}

TEST(BoostStoreTest, InjectionPutsNewerBoostsFirstAndSkipsBlankParts) {
  BoostStore store;
  store.add("Old", "example.com", "", "old()");
  store.add("New", "example.com", "new{}", "  ");
  const auto script = store.injection_js_for_url("https://example.com/");
  ASSERT_TRUE(script.has_value());
  const auto new_css = script->find("new{}");
  const auto old_js = script->find("try {\nold()\n} catch (_e) {}\n");
  ASSERT_NE(new_css, std::string::npos);
  ASSERT_NE(old_js, std::string::npos);
  EXPECT_LT(new_css, old_js);
  EXPECT_EQ(script->find("try {", 0), old_js);  // the blank JavaScript adds no block
  EXPECT_TRUE(script->ends_with("\n"));
}

TEST(BoostStoreTest, JsStringLiteralEscapesWhatCouldEndAScript) {
  EXPECT_EQ(js_string_literal("a\"b\\c\n</script>\xE2\x80\xA8\xE2\x80\xA9\x01\xFF\xC3\xA9"),
            "\"a\\\"b\\\\c\\n\\u003c/script>\\u2028\\u2029\\u0001\xEF\xBF\xBD\xC3\xA9\"");
  // The literal is still JSON and reads back as the same text.
  const std::string text = "tab\tquote\" </style> \xE2\x80\xA8 \xF0\x9F\x98\x80";
  EXPECT_EQ(nlohmann::json::parse(js_string_literal(text)).get<std::string>(), text);
}

// A hostile boost still gives one script that parses, adds each style sheet once (also when
// the page runs the script twice) with its text unchanged, and runs every boost's code even
// when one of them throws.
TEST(BoostStoreTest, InjectionScriptRunsInAScriptEngine) {
  const std::string hostile_css =
      "body::after { content: \"</script><script>alert('x')</script>\\\\\" }\n"
      "p { font-family: 'a\xE2\x80\xA8" "b\xE2\x80\xA9'; }";
  BoostStore store;
  const std::string first = *store.add("First", "example.com", "h1 { color: red }",
                                       "ran.push('first'); throw new Error('boom');");
  const std::string second =
      *store.add("Second", "*.example.com", hostile_css,
                 "ran.push(\"second \\\" \\\\ </script> \xE2\x80\xA8\"); // trailing comment");
  const std::string script = *store.injection_js_for_url("https://shop.example.com/");
  EXPECT_EQ(script.find("</script"), script.find("</script> \xE2\x80\xA8"))
      << "only the user's own JavaScript may hold a closing script tag";

  const std::string program = R"JS(
const elements = {};
const head = { children: [], appendChild(e) { this.children.push(e); elements[e.id] = e; } };
global.document = {
  head, documentElement: head,
  getElementById(id) { return elements[id] || null; },
  createElement(tag) { return { tagName: tag, id: "", textContent: "" }; },
};
global.ran = [];
const script = )JS" + nlohmann::json(script).dump() + R"JS(;
(0, eval)(script);
(0, eval)(script);
console.log(JSON.stringify({
  styles: head.children.map(e => ({ tag: e.tagName, id: e.id, text: e.textContent })),
  ran,
}));
)JS";
  const auto run = testing::run_node(program);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const auto result = nlohmann::json::parse(run.output);
  ASSERT_EQ(result["styles"].size(), 2u);
  EXPECT_EQ(result["styles"][0]["tag"], "style");
  EXPECT_EQ(result["styles"][0]["id"], "ob-boost-" + second);
  EXPECT_EQ(result["styles"][0]["text"], hostile_css);
  EXPECT_EQ(result["styles"][1]["id"], "ob-boost-" + first);
  EXPECT_EQ(result["styles"][1]["text"], "h1 { color: red }");
  const std::string second_ran = "second \" \\ </script> \xE2\x80\xA8";
  EXPECT_EQ(result["ran"], nlohmann::json({second_ran, "first", second_ran, "first"}));
}

TEST(BoostStoreTest, SavesAndLoadsItsFile) {
  BoostStore store;
  store.add("A", "a.com", "x{}", "y()");
  store.add("B", "b.com", "", "z()");
  store.toggle(store.entries[1].id);
  ASSERT_TRUE(store.save().has_value());
  const auto loaded = BoostStore::load();
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries[0].name, "B");
  EXPECT_FALSE(loaded.entries[1].enabled);
  EXPECT_EQ(loaded.entries[1].css, "x{}");

  const auto path = *persistence::data_file_path("boosts.json");
  const std::string text = testing::read_file(path);
  EXPECT_TRUE(text.starts_with("{\n  \"entries\": [\n    {\n      \"id\": "));
  EXPECT_LT(text.find("\"name\""), text.find("\"domain_pattern\""));
  EXPECT_LT(text.find("\"js\""), text.find("\"enabled\""));

  // One entry without "enabled" makes the whole file unreadable.
  testing::write_file(path, R"JSON({"entries": [{"id": "boost_1_1", "name": "A",
      "domain_pattern": "a.com", "css": "", "js": "x()"}]})JSON");
  EXPECT_TRUE(BoostStore::load().entries.empty());
  testing::write_file(path, R"({"other": 1})");
  EXPECT_TRUE(BoostStore::load().entries.empty());
  std::filesystem::remove(path);
  EXPECT_TRUE(BoostStore::load().entries.empty());
}

}  // namespace
}  // namespace orbitnest::power
