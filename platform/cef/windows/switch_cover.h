#pragma once

// When the cover put over an engine window switching pages goes: once the page switched to is
// drawn, or once it is seen not to draw. A page whose renderer gets no time to run (a machine
// busy with other work) is drawn late, never bare; one that runs without drawing (its script
// busy for ever) shows what the engine has of it after a while of running. Internal to
// platform/cef.

#include <chrono>
#include <functional>
#include <memory>

namespace orbitnest::cef {
struct BrowserState;
}

namespace orbitnest::cef::detail {

// How long a switch waits before it asks whether the page switched to runs at all.
inline constexpr std::chrono::milliseconds kSwitchCoverLimit{2000};

// The frames the engine's window waits for a page shown in it to draw, before it shows what it
// has without the page: as long as a switch waits before asking, at the engine's 60 frames a
// second.
inline constexpr long kSwitchFramesWaited = kSwitchCoverLimit.count() * 60 / 1000;

// Calls `uncover` once (on any thread) when the page of `state`, just made the one its window
// shows, is on the screen, or will not be.
void end_cover_when_drawn(const std::shared_ptr<BrowserState>& state, std::function<void()> uncover);

}  // namespace orbitnest::cef::detail
