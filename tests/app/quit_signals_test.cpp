#include "app/quit_signals.h"

#include <csignal>
#include <future>

#include <gtest/gtest.h>

namespace orbitnest::app {
namespace {

std::atomic<int> g_previous_handler_calls{0};
void previous_handler(int) {
  ++g_previous_handler_calls;
}

TEST(QuitOnSignals, EachSignalBecomesAQuitRequestAndTheEarlierHandlersComeBack) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    g_previous_handler_calls = 0;
    std::signal(signal_number, previous_handler);
    {
      std::promise<void> asked;
      auto asked_future = asked.get_future();
      QuitOnSignals signals([&asked] { asked.set_value(); });
      EXPECT_FALSE(signals.requested());

      ASSERT_EQ(std::raise(signal_number), 0);
      ASSERT_EQ(asked_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_TRUE(signals.requested());
      EXPECT_EQ(g_previous_handler_calls, 0);
    }
    ASSERT_EQ(std::raise(signal_number), 0);
    EXPECT_EQ(g_previous_handler_calls, 1);
    std::signal(signal_number, SIG_DFL);
  }
}

}  // namespace
}  // namespace orbitnest::app
