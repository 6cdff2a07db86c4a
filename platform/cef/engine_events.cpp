#include "platform/cef/devtools_pipe.h"
#include "platform/cef/engine_state.h"

namespace orbitnest::cef::detail {

void on_engine_started(DevToolsPipe& /*pipe*/) {}
void on_engine_event(const DevToolsEvent& /*event*/) {}
void on_engine_stopping(DevToolsPipe& /*pipe*/) {}

}  // namespace orbitnest::cef::detail
