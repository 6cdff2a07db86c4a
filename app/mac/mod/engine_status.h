#pragma once

// Whether the page engine still answers, asked when a page closes without anybody asking it to
// (the page closed itself, or the whole engine went away), and what the windows show while it is
// gone. UI thread only.

#include <cstdint>
#include <functional>
#include <string_view>

namespace orbitnest::appkit {
class NSTextField;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

inline constexpr std::string_view kEngineStoppedMessage =
    "The page engine stopped. It is starting again, and your tabs load again as you show them.";

inline constexpr std::string_view kEngineFailedMessage =
    "The page engine stopped and could not be started again. Quit orbitnest and open it again to "
    "see your tabs.";

// False once the engine went away by itself, until it runs again.
bool engine_is_running();

// Replaces the question (tests); an empty function restores it.
void set_engine_probe_for_testing(std::function<bool()> probe);

// The word in a window's page area (the view its pages show in) that the engine went away: a
// label across its middle, in `color`, until a page is back. Shown once however often asked.
void show_engine_notice(appkit::NSView& page_area, std::uint32_t color);
// The same word that no engine comes back: it takes the place of the notice above, which never
// takes its place again.
void show_engine_failed_notice(appkit::NSView& page_area, std::uint32_t color);
void hide_engine_notice(appkit::NSView& page_area);
// The notice the page area shows; none when it shows none.
appkit::NSTextField* engine_notice_in(const appkit::NSView& page_area);

}  // namespace orbitnest::mac
