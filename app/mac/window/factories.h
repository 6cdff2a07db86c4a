#pragma once

// The factories every chrome view is assembled from: they fix the settings all views share
// (fonts and weights, colours from 0xRRGGBB, layer fills, symbol images, scrollers), so a view
// only gives frames, texts, colours and actions. Also the browser window itself and title
// truncation. Main thread only; each returns a new object owned by the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/mac/theme/theme.h"
#include "app/mac/window/hover_button.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac::window {

using appkit::NSFontWeight;
using appkit::NSRect;
using appkit::Ref;

// A label: not editable or selectable, no bezel or background; semibold or regular system font.
Ref<appkit::NSTextField> make_label(NSRect frame, std::string_view text, uint32_t color,
                                    bool semibold, double font_size);
// A plain view filled with the colour (1-pt lines).
Ref<appkit::NSView> make_divider(NSRect frame, uint32_t color);
// No background, a vertical scroller that hides itself, no horizontal one.
Ref<appkit::NSScrollView> make_scroll_view(NSRect frame);
// A hover button with a medium system font of the size, tinted, text centred.
Ref<ObHoverButton> make_hover_button(NSRect frame, std::string_view title,
                                     const Ref<appkit::NSObject>& target,
                                     std::optional<appkit::Selector> action, int64_t tag,
                                     uint32_t tint, double font_size);
// A hover button showing a system symbol, or the fallback title when the symbol is missing.
Ref<ObHoverButton> make_symbol_button(NSRect frame, std::string_view symbol_name,
                                      std::string_view fallback_title,
                                      const Ref<appkit::NSObject>& target,
                                      std::optional<appkit::Selector> action, int64_t tag,
                                      double point_size, NSFontWeight weight, uint32_t tint);
// The symbol alone (no title) when the system has it; else no image and the fallback title in a
// medium system font of the point size.
void set_button_symbol(appkit::NSButton& button, std::string_view symbol_name,
                       std::string_view fallback_title, double point_size, NSFontWeight weight);
// An image view with the symbol centred (empty when the symbol is missing), tinted.
Ref<appkit::NSImageView> make_symbol_image_view(NSRect frame, std::string_view symbol_name,
                                                uint32_t tint, double point_size,
                                                NSFontWeight weight);
// The system symbol at that point size, weight and scale, as a template image; none when the
// system has no such symbol.
Ref<appkit::NSImage> sf_symbol(std::string_view symbol_name, appkit::NSImageSymbolScale scale,
                               double point_size, NSFontWeight weight);
// The view that holds the engine's pages: sizes with its superview, filled with `bg_window`.
Ref<appkit::NSView> make_web_container(NSRect frame, const theme::Palette& palette);
// A mini indeterminate spinner, hidden when stopped, already spinning.
Ref<appkit::NSProgressIndicator> make_loading_spinner(NSRect frame);
// Trimmed; "New Tab" when empty; longer than `max_chars` characters: the first max − 1 and "…".
std::string truncate_title(std::string_view text, std::size_t max_chars);
// The browser window: content 1380 × 860, titled, closable, miniaturizable, resizable, with a
// full-size content view; minimum 880 × 580; transparent title bar, hidden title "orbitnest";
// kept when closed; centred; in the appearance of the theme mode.
Ref<appkit::NSWindow> create_main_window(theme::ThemeMode mode);

}  // namespace orbitnest::mac::window
