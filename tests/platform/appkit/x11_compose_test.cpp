// Dead keys and the Compose key without an X server: the locale whose table a person gets, a
// small Compose file read from text, and the system's table of en_US.UTF-8 (the one libX11 has).

#include "platform/appkit/draw/x11/x11_compose.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace orbitnest::appkit::draw::x11 {
namespace {

struct ContextUnref {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

class X11Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    ASSERT_NE(context, nullptr);
  }
  // What each key of a run types: "" for none, the text for a composed one, "plain" for a key
  // that types what it types.
  static std::vector<std::string> typed(KeyComposer& composer, const std::vector<std::pair<xkb_keysym_t, bool>>& keys) {
    std::vector<std::string> out;
    for (const auto& [sym, shortcut] : keys) {
      const ComposedKey key = composer.press(sym, shortcut);
      switch (key.kind) {
        case ComposedKey::Kind::plain:
          out.push_back("plain");
          break;
        case ComposedKey::Kind::swallowed:
          out.push_back("");
          break;
        case ComposedKey::Kind::composed:
          out.push_back(key.text);
          break;
      }
    }
    return out;
  }

  std::unique_ptr<xkb_context, ContextUnref> context;
};

void expect_composes(KeyComposer& composer);

TEST(X11ComposeLocale, TheFirstOfLcAllLcCtypeAndLangThatIsSetElseC) {
  EXPECT_EQ(compose_locale("de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"), "de_DE.UTF-8");
  EXPECT_EQ(compose_locale("", "fr_FR.UTF-8", "en_US.UTF-8"), "fr_FR.UTF-8");
  EXPECT_EQ(compose_locale(nullptr, "", "pt_BR.UTF-8"), "pt_BR.UTF-8");
  EXPECT_EQ(compose_locale(nullptr, nullptr, ""), "C");
  EXPECT_EQ(compose_locale(nullptr, nullptr, nullptr), "C");
}

// A table of three sequences read from text: keys type along a sequence as it goes, a broken
// sequence types nothing (nor does the key that broke it), shortcuts pass and end a sequence.
TEST_F(X11Compose, SequencesComposeBrokenOnesTypeNothingAndShortcutsPass) {
  const std::string text =
      "<dead_acute> <e> : \"é\" eacute\n"
      "<Multi_key> <apostrophe> <e> : \"é\" eacute\n"
      "<Multi_key> <o> <c> : \"©\" copyright\n";
  auto table = compose_table_from_text(context.get(), text, "en_US.UTF-8");
  ASSERT_TRUE(table) << table.error().message();
  KeyComposer composer(std::move(*table));

  const struct {
    const char* what;
    std::vector<std::pair<xkb_keysym_t, bool>> keys;
    std::vector<std::string> typed;
  } cases[] = {
      {"dead key", {{XKB_KEY_dead_acute, false}, {XKB_KEY_e, false}, {XKB_KEY_e, false}}, {"", "é", "plain"}},
      {"compose key", {{XKB_KEY_Multi_key, false}, {XKB_KEY_apostrophe, false}, {XKB_KEY_e, false}}, {"", "", "é"}},
      {"another sequence", {{XKB_KEY_Multi_key, false}, {XKB_KEY_o, false}, {XKB_KEY_c, false}}, {"", "", "©"}},
      {"broken by a key", {{XKB_KEY_dead_acute, false}, {XKB_KEY_x, false}, {XKB_KEY_x, false}}, {"", "", "plain"}},
      {"broken by a function key", {{XKB_KEY_Multi_key, false}, {XKB_KEY_Return, false}, {XKB_KEY_Return, false}},
       {"", "", "plain"}},
      // Shift or a layout key in the middle of a sequence is no part of it.
      {"modifier", {{XKB_KEY_Multi_key, false}, {XKB_KEY_Shift_L, false}, {XKB_KEY_apostrophe, false}, {XKB_KEY_e, false}},
       {"", "plain", "", "é"}},
      // Ctrl+T in a sequence opens its tab and the sequence is over.
      {"shortcut", {{XKB_KEY_dead_acute, false}, {XKB_KEY_t, true}, {XKB_KEY_e, false}}, {"", "plain", "plain"}},
      {"plain keys", {{XKB_KEY_a, false}, {XKB_KEY_BackSpace, false}, {XKB_KEY_a, true}}, {"plain", "plain", "plain"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(typed(composer, c.keys), c.typed);
    EXPECT_FALSE(composer.composing());
  }

  // The keyboard going elsewhere forgets the sequence under way.
  EXPECT_EQ(typed(composer, {{XKB_KEY_dead_acute, false}}), std::vector<std::string>{""});
  EXPECT_TRUE(composer.composing());
  composer.reset();
  EXPECT_EQ(typed(composer, {{XKB_KEY_e, false}}), std::vector<std::string>{"plain"});
}

// The system's table: the dead keys of us intl, de and fr, and the Compose key's sequences, in
// an English locale and in the "C" one a person without a locale has.
TEST_F(X11Compose, TheSystemTableOfTheLocaleComposesDeadKeysAndComposeSequences) {
  for (const char* locale : {"en_US.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    auto table = compose_table_for_locale(context.get(), locale);
    if (!table) GTEST_SKIP() << table.error().message();
    KeyComposer composer(std::move(*table));
    expect_composes(composer);
  }
}

void expect_composes(KeyComposer& composer) {
  const struct {
    std::vector<xkb_keysym_t> keys;
    const char* text;
  } cases[] = {
      {{XKB_KEY_dead_acute, XKB_KEY_e}, "é"},
      {{XKB_KEY_dead_grave, XKB_KEY_a}, "à"},
      {{XKB_KEY_dead_circumflex, XKB_KEY_o}, "ô"},
      {{XKB_KEY_dead_diaeresis, XKB_KEY_U}, "Ü"},
      {{XKB_KEY_dead_tilde, XKB_KEY_n}, "ñ"},
      {{XKB_KEY_dead_cedilla, XKB_KEY_c}, "ç"},
      // The dead key twice, or before a space, types the accent itself.
      {{XKB_KEY_dead_acute, XKB_KEY_space}, "'"},
      {{XKB_KEY_dead_diaeresis, XKB_KEY_space}, "\""},
      {{XKB_KEY_Multi_key, XKB_KEY_apostrophe, XKB_KEY_e}, "é"},
      {{XKB_KEY_Multi_key, XKB_KEY_o, XKB_KEY_c}, "©"},
      {{XKB_KEY_Multi_key, XKB_KEY_s, XKB_KEY_s}, "ß"},
      {{XKB_KEY_Multi_key, XKB_KEY_equal, XKB_KEY_e}, "€"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ComposedKey last;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      last = composer.press(c.keys[i], false);
      if (i + 1 < c.keys.size()) {
        EXPECT_EQ(last.kind, ComposedKey::Kind::swallowed);
      }
    }
    EXPECT_EQ(last.kind, ComposedKey::Kind::composed);
    EXPECT_EQ(last.text, c.text);
  }
}

TEST_F(X11Compose, ALocaleWithoutATableIsAnErrorAndItsKeysArePlain) {
  auto none = compose_table_for_locale(context.get(), "xx_NOWHERE.UTF-8");
  // xkbcommon falls back on no table for a locale it does not know.
  if (none) GTEST_SKIP() << "this xkbcommon gives a table for any locale";
  EXPECT_NE(none.error().message().find("xx_NOWHERE.UTF-8"), std::string::npos) << none.error().message();
  // Without a table every key is plain, dead keys too.
  KeyComposer composer;
  EXPECT_EQ(composer.press(XKB_KEY_dead_acute, false).kind, ComposedKey::Kind::plain);
}

}  // namespace
}  // namespace orbitnest::appkit::draw::x11
