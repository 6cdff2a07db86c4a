#include "platform/cef/windows/hidden_page_pictures.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/task.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// Each page going out of sight starts the wait again: only the last one's wait asks.
std::atomic<std::uint64_t> g_hidings{0};

}  // namespace

void release_hidden_pictures_soon() {
  const std::uint64_t hiding = ++g_hidings;
  io_loop().post(std::make_shared<FunctionTask>([hiding] {
                   if (g_hidings.load() != hiding)
                     return;
                   auto pipe = connection();
                   if (!pipe)
                     return;
                   // The mildest level: the pictures of the pages hidden longest go.
                   pipe->send("Memory.simulatePressureNotification", {{"level", "moderate"}}, {},
                              nullptr);
                 }),
                 std::chrono::duration_cast<std::chrono::milliseconds>(kHiddenPicturesDelay));
}

}  // namespace orbitnest::cef::detail
