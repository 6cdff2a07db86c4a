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

}  // namespace orbitnest::cef
