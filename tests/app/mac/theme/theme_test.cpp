/*
 * Checks the colours and appearances that a theme mode leads to, from the palette values to what
 * ends up on layers, views and windows. Light and Dark map straight to a palette, while System is
 * first resolved from the application's appearance or, failing that, the system's. Tests steer
 * that step by setting appearances on the shared app() object before they call the theme
 * functions.
 */
#include "app/mac/theme/theme.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::theme {
namespace {

using namespace appkit;

class Theme : public testing::AppKitTest {};

TEST_F(Theme, PalettesHoldTheFourteenColoursInSlotOrder) {
  // The values are given by position, so this checks the order of the slots as well as the
  // colours.
  EXPECT_EQ(Palette::light(), (Palette{0xF6F5F2, 0xECEAE4, 0xFFFFFF, 0xE2DFD7, 0xDAD7CE, 0xD4D1C8,
                                       0x1A1B1D, 0x50545C, 0x9C4218, 0x9C4218, 0x873712, 0xFFFFFF,
                                       0x9C4218, 0xB3261E}));
  EXPECT_EQ(Palette::dark(), (Palette{0x121314, 0x18191B, 0x222427, 0x2A2D32, 0x2F3238, 0x2C2F35,
                                      0xF0F1F2, 0xA8ADB5, 0xF2A477, 0xF2A477, 0xF6B48C, 0x121314,
                                      0xD97745, 0xF08080}));
  // Addresses are compared, not values: for_mode hands out a reference to the shared palette, not
  // a copy.
  EXPECT_EQ(&Palette::for_mode(ThemeMode::Dark), &Palette::dark());
  EXPECT_EQ(&Palette::for_mode(ThemeMode::Light), &Palette::light());
  // The window backgrounds equal bg_window.
  EXPECT_EQ(window_background_color(ThemeMode::Light), ns_color(Palette::light().bg_window, 1.0));
  EXPECT_EQ(window_background_color(ThemeMode::Dark), ns_color(Palette::dark().bg_window, 1.0));
}

TEST_F(Theme, SystemFollowsTheAppearanceNameOnTheMainThreadOnly) {
  struct Case {
    const char* appearance;
    ThemeMode want;
  };
  const Case cases[] = {
      {"NSAppearanceNameDarkAqua", ThemeMode::Dark},
      {"NSAppearanceNameAccessibilityHighContrastDarkAqua", ThemeMode::Dark},
      {"NSAppearanceNameAqua", ThemeMode::Light},
      {"custom.dark.look", ThemeMode::Light},  // only "Dark" with a capital D counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearance);
    app().system_appearance = NSAppearance{c.appearance};
    EXPECT_EQ(resolve_effective_theme(ThemeMode::System), c.want);
    EXPECT_EQ(&Palette::for_mode(ThemeMode::System),
              c.want == ThemeMode::Dark ? &Palette::dark() : &Palette::light());
  }
  // The application's own appearance wins over the system's.
  app().appearance = NSAppearance::named(NSAppearanceNameDarkAqua);
  EXPECT_EQ(resolve_effective_theme(ThemeMode::System), ThemeMode::Dark);
  app().appearance.reset();

  app().system_appearance = NSAppearance{std::string(NSAppearanceNameAqua)};
  // The async policy forces a separate thread; a deferred call would run inside get() on the main
  // thread. The system is light at this point, so the Dark result shows that the appearance isn't
  // consulted off the main thread.
  auto off_main = std::async(std::launch::async, [] { return resolve_effective_theme(ThemeMode::System); });
  EXPECT_EQ(off_main.get(), ThemeMode::Dark);
  EXPECT_EQ(resolve_effective_theme(ThemeMode::Light), ThemeMode::Light);
  EXPECT_EQ(resolve_effective_theme(ThemeMode::Dark), ThemeMode::Dark);
}

TEST_F(Theme, NsColorSplitsTheChannels) {
  // The red, green and blue bytes 0x9C, 0x42 and 0x18 are 156, 66 and 24, each divided by 255.
  // Opacity is a separate argument, not part of the number.
  EXPECT_EQ(ns_color(0x9C4218, 1.0), NSColor::srgb(156 / 255.0, 66 / 255.0, 24 / 255.0, 1.0));
  EXPECT_EQ(ns_color(0xFFFFFF, 0.25), NSColor::srgb(1, 1, 1, 0.25));
}

TEST_F(Theme, StyleLayerPaintsAndLeavesWhatTheRulesKeep) {
  auto view = NSView::create({0, 0, 10, 10});
  style_layer(*view, Fill{0xFF0000, 0.5}, Border{0x00FF00, 1.0, 2.0}, 8);
  ASSERT_NE(view->layer(), nullptr);
  EXPECT_TRUE(view->wants_layer());
  // The reference is read again after the second style_layer call, so that call has to restyle
  // this same layer.
  const CALayer& layer = *view->layer();
  EXPECT_EQ(layer.background_color, (CGColor{1, 0, 0, 0.5}));
  EXPECT_EQ(layer.border_color, (CGColor{0, 1, 0, 1}));
  EXPECT_EQ(layer.border_width, 2.0);
  EXPECT_EQ(layer.corner_radius, 8.0);
  EXPECT_TRUE(layer.masks_to_bounds);

  // Leaving out the fill and border clears the background and sets the border width to zero, which
  // hides the border even though its colour is kept.
  style_layer(*view, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(layer.background_color, std::nullopt);
  EXPECT_EQ(layer.corner_radius, 0.0);
  EXPECT_TRUE(layer.masks_to_bounds);  // clipping stays on
  EXPECT_EQ(layer.border_width, 0.0);
  EXPECT_EQ(layer.border_color, (CGColor{0, 1, 0, 1}));  // the old colour stays
}

TEST_F(Theme, AppearancesOfWindowsAndViews) {
  auto window = NSWindow::create({0, 0, 100, 100}, NSWindowStyleMaskTitled);
  apply_window_appearance(*window, ThemeMode::Dark);
  EXPECT_EQ(window->appearance, NSAppearance::named(NSAppearanceNameDarkAqua));
  EXPECT_EQ(window->background_color, window_background_color(ThemeMode::Dark));

  app().system_appearance = *NSAppearance::named(NSAppearanceNameDarkAqua);
  // System removes the override that the Dark call set on the window, yet the background is still
  // a definite colour, resolved here from the dark system appearance.
  apply_window_appearance(*window, ThemeMode::System);
  EXPECT_EQ(window->appearance, std::nullopt);  // follows the system
  EXPECT_EQ(window->background_color, window_background_color(ThemeMode::Dark));
  EXPECT_EQ(window->effective_appearance().name, NSAppearanceNameDarkAqua);

  auto view = NSView::create({});
  apply_appearance_only(*view, ThemeMode::Light);
  EXPECT_EQ(view->appearance, NSAppearance::named(NSAppearanceNameAqua));
  // An object that takes no appearance is left alone.
  auto menu = NSMenu::create("m");
  apply_appearance_only(*menu, ThemeMode::Dark);
}

}  // namespace
}  // namespace orbitnest::mac::theme
