#pragma once

// An engine that went away by itself (it crashed, was killed, or another client of its DevTools
// port closed it) is started again, with the same switches and profile. Its browsers closed with
// it, without anybody having wanted their pages gone: `engine_lost` (app.h) holds from the moment
// it is known to be going until the new engine runs.

#include <functional>

namespace orbitnest::cef {

// Called on the UI thread each time a new engine runs in place of one that went away by itself,
// with none of the old engine's browsers, so that the application can make its pages again.
// Replaces the handler set before; an empty function removes it.
void set_engine_restarted_handler(std::function<void()> handler);

// A new engine is started after a pause that grows with each failure, until it failed to start,
// or went away soon after it started, a few times in a row: then no more is started, and this is
// called on the UI thread, once; the engine stays lost until the browser starts again. Replaces
// the handler set before; an empty function removes it.
void set_engine_given_up_handler(std::function<void()> handler);

}  // namespace orbitnest::cef
