#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orbitnest {
namespace {

struct Entry {
  std::string url;
  std::string title;
  std::uint32_t visit_count = 1;
  std::optional<std::uint64_t> last_visit_ms;
  std::vector<std::string> tags;
};

Result<void> read_json(const json::Value& value, Entry& entry) {
  json::ObjectReader reader(value);
  reader.required("url", entry.url)
      .required("title", entry.title)
      .optional("visit_count", entry.visit_count)
      .optional("last_visit_ms", entry.last_visit_ms)
      .optional("tags", entry.tags);
  return reader.result();
}

struct Store {
  std::vector<Entry> entries;
};

Result<void> read_json(const json::Value& value, Store& store) {
  json::ObjectReader reader(value);
  reader.required("entries", store.entries);
  return reader.result();
}

TEST(JsonParseTest, RejectsWhatMakesAFileUnusable) {
  struct Case {
    const char* name;
    std::string text;
    const char* error_part;
  };
  const Case cases[] = {
      {"empty text", "", "parse error"},
      {"white space only", " \n\t\r", "parse error"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
      {"trailing character", "{} x", "parse error"},
      {"second value", "{}{}", "parse error"},
      {"trailing comma", "{\"a\":1,}", "parse error"},
      {"comment", "{} // note", "parse error"},
      {"duplicate key", "{\"a\":1,\"a\":2}", "duplicate field \"a\""},
      {"nested duplicate key", "{\"a\":[{\"b\":1,\"c\":2,\"b\":3}]}", "duplicate field \"b\""},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", "parse error"},
      {"lone surrogate escape", "{\"a\":\"\\ud800\"}", "parse error"},
      {"single quotes", "{'a':1}", "parse error"},
      {"leading zero", "[01]", "parse error"},
      {"nesting too deep", std::string(200, '[') + std::string(200, ']'), "nesting deeper than 128"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse_strict(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().to_string().find(c.error_part), std::string::npos)
        << c.name << ": " << parsed.error().to_string();
  }
}

TEST(JsonParseTest, AcceptsJsonWhiteSpaceAroundOneValue) {
  auto parsed = json::parse_strict(" \r\n\t{\"b\": 2, \"a\": [1, 2], \"s\": \"caf\xC3\xA9\"}\n ");
  ASSERT_TRUE(parsed) << parsed.error();
  // Members stay in file order.
  EXPECT_EQ(parsed->begin().key(), "b");
  EXPECT_EQ((*parsed)["s"], "caf\xC3\xA9");
  // Equal keys in different objects are fine.
  EXPECT_TRUE(json::parse_strict("[{\"a\":1},{\"a\":2}]"));
  EXPECT_TRUE(json::parse_strict(std::string(128, '[') + std::string(128, ']')));
}

TEST(JsonWriteTest, PrettyTextIsByteExact) {
  json::Value record = json::Value::object();
  record["entries"] = json::Value::array();
  json::Value entry = json::Value::object();
  entry["url"] = "https://example.com/\"q\"\\";
  entry["title"] = "caf\xC3\xA9 \x01";
  entry["visit_count"] = 3u;
  entry["ratio"] = 0.5;
  entry["tags"] = json::Value::array();
  entry["extra"] = json::Value::object();
  entry["none"] = nullptr;
  record["entries"].push_back(entry);
  record["big"] = std::uint64_t{18446744073709551615u};

  const std::string expected =
      "{\n"
      "  \"entries\": [\n"
      "    {\n"
      "      \"url\": \"https://example.com/\\\"q\\\"\\\\\",\n"
      "      \"title\": \"caf\xC3\xA9 \\u0001\",\n"
      "      \"visit_count\": 3,\n"
      "      \"ratio\": 0.5,\n"
      "      \"tags\": [],\n"
      "      \"extra\": {},\n"
      "      \"none\": null\n"
      "    }\n"
      "  ],\n"
      "  \"big\": 18446744073709551615\n"
      "}";
  auto text = json::to_pretty_text(record);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expected);
  EXPECT_EQ(*json::to_compact_text(record["entries"][0]["tags"]), "[]");
}

TEST(JsonWriteTest, InvalidUtf8IsAnErrorNotGarbage) {
  json::Value value = std::string("\xFF");
  EXPECT_FALSE(json::to_pretty_text(value));
}

TEST(JsonReadTest, ReadsRecordsAndSkipsUnknownKeys) {
  auto store = json::read_text_as<Store>(
      R"({"entries":[{"url":"a","title":"A","unknown":{"x":[1]},"last_visit_ms":null},)"
      R"({"url":"b","title":"B","visit_count":4,"last_visit_ms":17,"tags":["t"]}],"other":true})");
  ASSERT_TRUE(store) << store.error();
  ASSERT_EQ(store->entries.size(), 2u);
  EXPECT_EQ(store->entries[0].visit_count, 1u);  // default kept
  EXPECT_FALSE(store->entries[0].last_visit_ms);
  EXPECT_EQ(store->entries[1].visit_count, 4u);
  EXPECT_EQ(store->entries[1].last_visit_ms, 17u);
  EXPECT_EQ(store->entries[1].tags, std::vector<std::string>{"t"});
}

TEST(JsonReadTest, RejectsWrongShapes) {
  struct Case {
    const char* name;
    const char* entry;
    const char* error;
  };
  const Case cases[] = {
      {"missing required key", R"({"url":"a"})", "missing field \"title\""},
      {"null for a required string", R"({"url":null,"title":"A"})", "invalid type: null, expected a string"},
      {"null for a non-optional number", R"({"url":"a","title":"A","visit_count":null})", "expected u32"},
      {"number for a string", R"({"url":1,"title":"A"})", "expected a string"},
      {"negative for unsigned", R"({"url":"a","title":"A","visit_count":-1})", "invalid value: integer -1"},
      {"fraction for unsigned", R"({"url":"a","title":"A","visit_count":1.5})", "floating point"},
      {"float that looks whole", R"({"url":"a","title":"A","visit_count":2.0})", "floating point"},
      {"above the field's width", R"({"url":"a","title":"A","visit_count":4294967296})", "invalid value: integer 4294967296"},
      {"above u64", R"({"url":"a","title":"A","last_visit_ms":18446744073709551616})", "floating point"},
      {"string in a list", R"({"url":"a","title":"A","tags":[1]})", "element 0"},
      {"not an object", R"([])", "expected an object"},
  };
  for (const auto& c : cases) {
    auto entry = json::read_text_as<Entry>(c.entry);
    ASSERT_FALSE(entry) << c.name;
    EXPECT_NE(entry.error().to_string().find(c.error), std::string::npos)
        << c.name << ": " << entry.error().to_string();
  }
}

TEST(JsonReadTest, ErrorsSayWhereTheyHappened) {
  auto store = json::read_text_as<Store>(R"({"entries":[{"url":"a","title":"A"},{"url":"b","title":false}]})");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().to_string(),
            "field \"entries\": element 1: field \"title\": invalid type: boolean `false`, expected a string");
}

TEST(JsonReadTest, IntegerRangesPerWidth) {
  std::uint8_t u8 = 0;
  EXPECT_TRUE(json::read_json(json::Value(255), u8));
  EXPECT_EQ(u8, 255);
  EXPECT_FALSE(json::read_json(json::Value(256), u8));
  std::int32_t i32 = 0;
  EXPECT_TRUE(json::read_json(json::Value(-2147483648LL), i32));
  EXPECT_FALSE(json::read_json(json::Value(-2147483649LL), i32));
  EXPECT_FALSE(json::read_json(json::Value(2147483648LL), i32));
  std::uint64_t u64 = 0;
  EXPECT_TRUE(json::read_json(json::Value(std::uint64_t{18446744073709551615u}), u64));
  bool flag = false;
  EXPECT_FALSE(json::read_json(json::Value(1), flag));
  double f = 0;
  EXPECT_TRUE(json::read_json(json::Value(3), f));
  EXPECT_EQ(f, 3.0);
  std::map<std::string, std::string> keys;
  EXPECT_TRUE(json::read_json(json::Value{{"openai", "k"}}, keys));
  EXPECT_EQ(keys["openai"], "k");
}


std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Messages of other programs may nest as deep as they like: reading them stops at the limit,
// and a value deeper than writing allows is refused, never written by recursing level by level.
TEST(JsonMessageTest, NestingIsBoundedWhenReadingAndWriting) {
  for (const int depth : {1, 299, 300}) {
    auto read = json::parse_message(nested_arrays(depth), 300);
    ASSERT_TRUE(read) << depth << ": " << read.error().to_string();
    EXPECT_EQ(json::depth_of(*read), depth);
  }
  for (const int depth : {301, 20'000, 100'000}) {
    auto refused = json::parse_message(nested_arrays(depth), 300);
    ASSERT_FALSE(refused) << depth;
    EXPECT_EQ(refused.error().to_string(), "nesting deeper than 300 levels");
  }
  EXPECT_TRUE(json::parse_message(R"({"a":1,"a":2})"));
  EXPECT_FALSE(json::parse_message("{\"a\":"));

  // A value built deeper than any reading allows (here by a lax reading of our own).
  auto deep = json::parse_message(nested_arrays(100'000), 200'000);
  ASSERT_TRUE(deep);
  EXPECT_GT(json::depth_of(*deep), json::kMaxMessageDepth);
  for (const auto& written : {json::to_compact_text(*deep), json::to_pretty_text(*deep),
                              json::to_protocol_text(*deep)}) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().to_string(), "nesting deeper than 1000 levels");
  }
  auto at_limit = json::parse_message(nested_arrays(json::kMaxMessageDepth));
  ASSERT_TRUE(at_limit);
  EXPECT_TRUE(json::to_compact_text(*at_limit));
  // Text that is not UTF-8 is replaced in protocol text, and refused in a file's text.
  const json::Value bad_text = std::string("a\xC3\x28");
  EXPECT_FALSE(json::to_compact_text(bad_text));
  EXPECT_EQ(json::to_protocol_text(bad_text).value_or(""), "\"a\xEF\xBF\xBD(\"");
}

TEST(JsonMessageTest, FindsTheTopLevelMemberOfAMessageTooDeepToRead) {
  const std::string deep = R"({"params":{"id":5,"x":)" + nested_arrays(100'000) + R"(},"id":41})";
  EXPECT_EQ(json::top_level_member(deep, "id"), json::Value(41));
  EXPECT_EQ(json::top_level_member(R"({"id":"s","method":"M"})", "id"), json::Value("s"));
  // Only the top level's, only numbers and strings, and what came before a break in the text.
  for (const char* none : {R"({"params":{"id":5}})", R"([{"id":1}])", R"({"id":{"id":1}})",
                           R"({"id":null})", R"({"x":1)", "", R"({"x":)"}) {
    EXPECT_EQ(json::top_level_member(none, "id"), std::nullopt) << none;
  }
  EXPECT_EQ(json::top_level_member(R"({"id":3,"x":[}})", "id"), json::Value(3));
}

}  // namespace
}  // namespace orbitnest
