// The input method's parts that need no X server: which one $XMODIFIERS names, and the text it
// composes as its draw notices change it.

#include "platform/appkit/draw/x11/x11_input_method.h"

#include <gtest/gtest.h>

namespace orbitnest::appkit::draw::x11 {
namespace {

TEST(X11InputMethod, XmodifiersNamesTheInputMethodOrNone) {
  EXPECT_EQ(input_method_named("@im=ibus"), "ibus");
  EXPECT_EQ(input_method_named("@im=fcitx"), "fcitx");
  EXPECT_EQ(input_method_named("@im=SCIM@other=x"), "SCIM");
  EXPECT_EQ(input_method_named(nullptr), std::nullopt);
  EXPECT_EQ(input_method_named(""), std::nullopt);
  EXPECT_EQ(input_method_named("@im="), std::nullopt);
  EXPECT_EQ(input_method_named("@im=none"), std::nullopt);
  EXPECT_EQ(input_method_named("ibus"), std::nullopt);
}

TEST(X11InputMethod, DrawNoticesChangeRunsOfTheComposedText) {
  PreeditText preedit;
  preedit.change(0, 0, "vie", 3);
  EXPECT_EQ(preedit.utf8(), "vie");
  // "ee" becomes "ê": the last character is replaced.
  preedit.change(2, 1, "ê", 3);
  EXPECT_EQ(preedit.utf8(), "viê");
  EXPECT_EQ(preedit.caret, 3u);
  preedit.change(3, 0, "t", 4);
  EXPECT_EQ(preedit.utf8(), "viêt");
  // Out of range runs and carets are clamped, not trusted.
  preedit.change(10, 5, "", 99);
  EXPECT_EQ(preedit.utf8(), "viêt");
  EXPECT_EQ(preedit.caret, 4u);
  preedit.change(0, 99, "", 0);
  EXPECT_EQ(preedit.utf8(), "");
}

}  // namespace
}  // namespace orbitnest::appkit::draw::x11
