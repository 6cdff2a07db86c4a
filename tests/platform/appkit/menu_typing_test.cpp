// Finding a menu's item by typing the start of its title: which letters make one run is told by
// when the person typed them, not by when a busy machine got round to handling them.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/modal_sessions.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

// A key as the display hands it over: pressed at `at` seconds on the display's clock, handled
// after the toolkit's loop was held up for `held_up` (another task, a loaded machine).
struct TypedKey {
  std::string characters;
  double at = 0;
  std::chrono::milliseconds held_up{0};
  uint16_t key_code = 0;
};

// A display that hands the menu one key per turn of its loop.
class TypingDisplay : public draw::WindowPresenter {
 public:
  void present(NSWindow&, const draw::DisplayList&) override {}
  bool pump_input() override {
    if (keys.empty()) return true;
    const TypedKey key = keys.front();
    keys.pop_front();
    std::this_thread::sleep_for(key.held_up);
    NSEvent event;
    event.type = NSEventType::key_down;
    event.window = NSApplication::shared().key_window();
    event.key_code = key.key_code;
    event.characters = key.characters;
    event.characters_ignoring_modifiers = key.characters;
    event.timestamp = key.at;
    NSApplication::shared().send_event(event);
    return true;
  }
  bool wants_frame() override { return !keys.empty(); }

  std::deque<TypedKey> keys;
};

class MenuTyping : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    draw::answer_modal_sessions_on_display(display);
    script().strict = false;
    display.add_presenter(keyboard);
  }
  void TearDown() override {
    display.remove_presenter(keyboard.get());
    AppKitTest::TearDown();
  }

  std::shared_ptr<TypingDisplay> keyboard = std::make_shared<TypingDisplay>();
  draw::Display display;
};

TEST_F(MenuTyping, LettersJoinByWhenTheyWereTypedHoweverLateTheyAreHandled) {
  auto window = testing::make_key_window({300, 200});
  auto menu = NSMenu::create("");
  for (const char* title : {"Banana", "Blueberry", "Lime"})
    menu->add_item(NSMenuItem::create(title, std::nullopt, ""));
  for (const auto& item : menu->items())
    item->enabled = true;
  menu->popup_view = window->content_view();

  struct Case {
    const char* what;
    TypedKey first, second;
    const char* chosen;
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      {"typed together, handled together", {"b", 100.0}, {"l", 100.06}, "Blueberry"},
      // The loop held up between the keys: still one run, "bl".
      {"typed together, handled apart", {"b", 200.0}, {"l", 200.06, milliseconds(1300)}, "Blueberry"},
      // Both waited while the loop was held up: the pause between them still ends the run.
      {"typed apart, handled together", {"b", 300.0}, {"l", 302.0}, "Lime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyboard->keys = {c.first, c.second, {"\r", c.second.at + 0.1, milliseconds(0), NSKeyCode::return_key}};
    NSMenuItem* chosen = script().run_menu(*menu);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->title, c.chosen);
  }
}

}  // namespace
}  // namespace orbitnest::appkit
