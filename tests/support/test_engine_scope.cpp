#include "tests/support/test_engine_scope.h"

#include <stdexcept>

namespace orbitnest::testing {

TestEngineScope::TestEngineScope() : TestEngineScope(cef::testing::TestEngine::Options{}) {}

TestEngineScope::TestEngineScope(cef::testing::TestEngine::Options options)
    : engine_(std::make_unique<cef::testing::TestEngine>(options)) {}

TestEngineScope::~TestEngineScope() = default;

cef::testing::TestEngine& test_engine() {
  auto* engine = cef::testing::TestEngine::current();
  if (!engine)
    throw std::logic_error("no test engine runs: make a TestEngineScope first");
  return *engine;
}

void run_until_idle() {
  test_engine().run_until_idle();
}

void advance_clock(std::int64_t ms) {
  test_engine().advance_clock(ms);
}

std::vector<std::shared_ptr<cef::Browser>> created_browsers() {
  return test_engine().created_browsers();
}

void complete_pending_creations() {
  test_engine().complete_pending_creations();
}

std::vector<std::string> recorded_calls(const std::shared_ptr<cef::Browser>& browser) {
  return test_engine().calls(browser);
}

void fire_navigation(const std::shared_ptr<cef::Browser>& browser,
                     const std::string& url,
                     int status,
                     const std::string& title) {
  test_engine().fire_navigation(browser, url, status, title);
}

void fire_load_end(const std::shared_ptr<cef::Browser>& browser, int status) {
  test_engine().fire_load_end(browser, status);
}

void fire_title(const std::shared_ptr<cef::Browser>& browser, const std::string& title) {
  test_engine().fire_title(browser, title);
}

void fire_address(const std::shared_ptr<cef::Browser>& browser, const std::string& url) {
  test_engine().fire_address(browser, url);
}

void fire_close(const std::shared_ptr<cef::Browser>& browser) {
  test_engine().fire_close(browser);
}

}  // namespace orbitnest::testing
