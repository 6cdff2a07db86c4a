/*
 * Checks how an argument list is split into program, switches and plain arguments, and how a
 * process learns from its switches whether to go on as the browser. The parsing tests fill a line
 * from a list and read it back; the others need no engine to have been started in this process.
 */
#include <gtest/gtest.h>

#include "platform/cef/app.h"

namespace orbitnest::cef {
namespace {

using Switches = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
  std::vector<std::string> argv;
  Switches switches;
  std::vector<std::string> arguments;
};

TEST(CommandLine, SplitsSwitchesFromArguments) {
  // A switch is cut at its first '=' only, so the url keeps "?q=1=2" whole. One dash works like
  // two, a switch may follow a plain word, and after "--" everything is an argument, even
  // "--not-a-switch". A lone "-" is an argument too.
  const ParseCase cases[] = {
      {{"/bin/ob"}, {}, {}},
      {{"/bin/ob", "--url=https://a.test/?q=1=2"}, {{"url", "https://a.test/?q=1=2"}}, {}},
      {{"/bin/ob", "--type=renderer", "-single", "page.html"},
       {{"type", "renderer"}, {"single", ""}},
       {"page.html"}},
      {{"/bin/ob", "--url=", "--", "--not-a-switch", "-"}, {{"url", ""}}, {"--not-a-switch", "-"}},
      {{"/bin/ob", "word", "--late"}, {{"late", ""}}, {"word"}},
  };
  for (const auto& c : cases) {
    CommandLine line;
    line.init_from_argv(c.argv);
    EXPECT_EQ(line.program(), c.argv.front());
    EXPECT_EQ(line.switches(), c.switches) << c.argv.back();
    EXPECT_EQ(line.arguments(), c.arguments) << c.argv.back();
  }
}

TEST(CommandLine, LaterValueWinsAndAppendedSwitchesKeepTheirOrder) {
  auto line = CommandLine::create();
  line->init_from_argv({"/bin/ob", "--url=first", "--url=second"});
  EXPECT_TRUE(line->has_switch("url"));
  EXPECT_EQ(line->get_switch_value("url"), "second");
  EXPECT_FALSE(line->has_switch("URL"));
  // A missing switch and one without a value both read as "", so only has_switch tells them apart.
  EXPECT_EQ(line->get_switch_value("missing"), "");

  line->append_switch("use-mock-keychain");
  line->append_switch_with_value("proxy-server", "127.0.0.1:8080");
  EXPECT_EQ(line->switches().back(),
            (std::pair<std::string, std::string>{"proxy-server", "127.0.0.1:8080"}));
  EXPECT_TRUE(line->has_switch("use-mock-keychain"));
  EXPECT_EQ(line->get_switch_value("use-mock-keychain"), "");

  // Reading a new argument list forgets the old one.
  line->init_from_argv({});
  EXPECT_TRUE(line->switches().empty());
  EXPECT_EQ(line->program(), "");
}

TEST(CommandLine, NoGlobalLineBeforeTheEngineStarts) {
  EXPECT_EQ(CommandLine::get_global(), nullptr);
}

TEST(ExecuteProcess, OnlyTheBrowserProcessContinues) {
  // -1 tells the caller to carry on as the browser; with a --type switch the result is an exit
  // code instead, here 0.
  EXPECT_EQ(execute_process(MainArgs{{"/bin/ob"}}, nullptr), -1);
  EXPECT_EQ(execute_process(MainArgs{{"/bin/ob", "--url=x"}}, nullptr), -1);
  EXPECT_EQ(execute_process(MainArgs{{"/bin/ob", "--type=gpu-process"}}, nullptr), 0);
}

}  // namespace
}  // namespace orbitnest::cef
