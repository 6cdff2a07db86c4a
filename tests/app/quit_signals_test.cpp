#include "app/quit_signals.h"

#include <csignal>
#include <future>

#include <gtest/gtest.h>

namespace orbitnest::app {
namespace {

std::atomic<int> g_earlier_handler_calls{0};
void earlier_handler(int) {
  ++g_earlier_handler_calls;
}

std::atomic<int> g_later_handler_calls{0};
void later_handler(int) {
  ++g_later_handler_calls;
}

TEST(QuitOnSignals, EachSignalBecomesAQuitRequestAndTheEarlierHandlersComeBack) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    // Another handler installed while ours are in place (as the engine does while it runs)
    // gives way to ours again on `take_over`.
    for (bool handler_installed_since : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "signal " << signal_number
                                        << ", handler installed since " << handler_installed_since);
      g_earlier_handler_calls = 0;
      g_later_handler_calls = 0;
      std::signal(signal_number, earlier_handler);
      {
        std::promise<void> asked;
        auto asked_future = asked.get_future();
        QuitOnSignals signals([&asked] { asked.set_value(); });
        EXPECT_FALSE(signals.requested());
        if (handler_installed_since) {
          std::signal(signal_number, later_handler);
          signals.take_over();
        }

        ASSERT_EQ(std::raise(signal_number), 0);
        ASSERT_EQ(asked_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(signals.requested());
        EXPECT_EQ(g_earlier_handler_calls, 0);
        EXPECT_EQ(g_later_handler_calls, 0);
      }
      ASSERT_EQ(std::raise(signal_number), 0);
      EXPECT_EQ(g_earlier_handler_calls, 1);
      std::signal(signal_number, SIG_DFL);
    }
  }
}

}  // namespace
}  // namespace orbitnest::app
