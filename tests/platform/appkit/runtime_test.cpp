#include "platform/appkit/runtime.h"

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"

namespace orbitnest::appkit {
namespace {

TEST(Runtime, ClassIsRegisteredOnceAndTheFirstDefinitionStays) {
  const runtime::ClassInfo& first = runtime::ensure_class(
      {"orbitnest::test::ObOnce0.1.0", "NSView", {"NSObject", "NoSuchProtocol"}, {"isFlipped"}, 8});
  const runtime::ClassInfo& again =
      runtime::ensure_class({"orbitnest::test::ObOnce0.1.0", "NSButton", {}, {"other"}, 0});
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(runtime::find_class("orbitnest::test::ObOnce0.1.0"), &first);
  EXPECT_EQ(first.superclass->name, "NSView");
  EXPECT_EQ(first.selectors, std::vector<Selector>{"isFlipped"});
  // Only protocols the run time knows are adopted.
  EXPECT_EQ(first.protocols, std::vector<std::string>{"NSObject"});
  EXPECT_TRUE(first.is_subclass_of("NSResponder"));
  EXPECT_FALSE(first.is_subclass_of("NSControl"));
}

TEST(Runtime, ProtocolsAreAdoptedOnceRegistered) {
  EXPECT_FALSE(runtime::protocol_exists("ObTestEngineProtocol"));
  runtime::register_protocol("ObTestEngineProtocol");
  const auto& cls = runtime::ensure_class(
      {"orbitnest::test::ObAdopts0.1.0", "NSApplication", {"ObTestEngineProtocol"}, {}, 1});
  EXPECT_TRUE(cls.conforms_to("ObTestEngineProtocol"));
}

TEST(Runtime, UnknownClassesAndSuperclasses) {
  EXPECT_EQ(runtime::find_class("NoSuchClass"), nullptr);
  EXPECT_THROW(runtime::ensure_class({"orbitnest::test::Orphan", "NoSuchClass", {}, {}, 0}),
               std::logic_error);
}

TEST(Runtime, ToolkitObjectsKnowTheirClassAndActions) {
  auto field = NSSecureTextField::create({});
  EXPECT_EQ(field->class_name(), "NSSecureTextField");
  EXPECT_TRUE(field->is_kind_of_class("NSControl"));
  EXPECT_FALSE(field->is_kind_of_class("NSButton"));
  auto editor = NSTextView::create({});
  EXPECT_TRUE(editor->responds_to_selector("paste:"));
  EXPECT_FALSE(editor->responds_to_selector("newTabAction:"));
  EXPECT_TRUE(NSApplication::shared().responds_to_selector("terminate:"));
}

}  // namespace
}  // namespace orbitnest::appkit
