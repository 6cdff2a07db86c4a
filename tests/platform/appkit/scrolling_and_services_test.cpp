#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::appkit {
namespace {

using testing::make_flipped_view;

class ScrollingAndServices : public testing::AppKitTest {};

TEST_F(ScrollingAndServices, TheClipViewKeepsItsOffsetInsideTheDocumentAndItsInsets) {
  auto window = testing::make_key_window({400, 300});
  auto scroll = NSScrollView::create({0, 0, 200, 100});
  auto document = make_flipped_view({0, 0, 1000, 400});
  scroll->set_document_view(document);
  window->content_view()->add_subview(scroll);
  NSClipView& clip = scroll->content_view();
  auto origin = [&] { return NSPoint{clip.bounds().x, clip.bounds().y}; };

  struct Case {
    NSPoint asked;
    NSPoint expected;
  };
  for (const Case& c : {Case{{50, 30}, {50, 30}}, Case{{-20, -5}, {0, 0}}, Case{{5000, 5000}, {800, 300}}}) {
    clip.scroll_to_point(c.asked);
    EXPECT_EQ(origin(), c.expected) << c.asked.x << "," << c.asked.y;
  }
  // A document that shrinks under a scrolled view pulls the offset back.
  document->set_frame_size({500, 400});
  EXPECT_EQ(origin(), (NSPoint{300, 300}));
  document->set_frame_size({150, 50});
  EXPECT_EQ(origin(), (NSPoint{0, 0}));

  // Insets: the scroll view's while the clip view adjusts by itself, else the clip view's own.
  document->set_frame_size({1000, 400});
  scroll->content_insets = {10, 20, 0, 30};
  clip.scroll_to_point({-100, -100});
  EXPECT_EQ(origin(), (NSPoint{-20, -10}));
  clip.scroll_to_point({5000, 5000});
  EXPECT_EQ(origin(), (NSPoint{830, 300}));
  clip.automatically_adjusts_content_insets = false;
  clip.content_insets = {};
  clip.reconstrain();
  EXPECT_EQ(origin(), (NSPoint{800, 300}));
}

TEST_F(ScrollingAndServices, TheWheelScrollsTheDocumentUnderThePointer) {
  auto window = testing::make_key_window({400, 300});
  auto scroll = NSScrollView::create({0, 0, 200, 100});
  auto document = make_flipped_view({0, 0, 1000, 400});
  scroll->set_document_view(document);
  window->content_view()->add_subview(scroll);
  NSClipView& clip = scroll->content_view();
  const NSPoint inside = testing::window_point(*scroll);

  testing::scroll_gesture(*window, inside, -120, -60);  // fingers up and left: content moves on
  EXPECT_EQ(clip.bounds().x, 120);
  EXPECT_EQ(clip.bounds().y, 60);
  testing::scroll_wheel(*window, inside, 0, 3, NSEventPhase::none, /*precise=*/false);  // 3 lines back
  EXPECT_EQ(clip.bounds().y, 30);
  testing::scroll_gesture(*window, inside, 0, 1000);
  EXPECT_EQ(clip.bounds().y, 0);
}

TEST_F(ScrollingAndServices, AWheelTurnScrollsSidewaysWithShiftOrInADocumentOnlyWide) {
  auto window = testing::make_key_window({400, 300});
  auto scroll = NSScrollView::create({0, 0, 200, 100});
  auto document = make_flipped_view({0, 0, 1000, 400});
  scroll->set_document_view(document);
  window->content_view()->add_subview(scroll);
  NSClipView& clip = scroll->content_view();
  const NSPoint inside = testing::window_point(*scroll);
  const auto notch = [&](double lines, uint64_t modifiers) {
    testing::scroll_wheel(*window, inside, 0, lines, NSEventPhase::none, /*precise=*/false, modifiers);
    return clip.bounds().origin();
  };

  // Wide and tall: down without Shift, sideways with it.
  EXPECT_EQ(notch(-2, 0), (NSPoint{0, 20}));
  EXPECT_EQ(notch(-3, NSEventModifierFlagShift), (NSPoint{30, 20}));
  // Only wide: sideways either way. Only tall: down either way.
  document->set_frame_size({1000, 100});
  EXPECT_EQ(notch(-1, 0), (NSPoint{40, 0}));
  EXPECT_EQ(notch(2, 0), (NSPoint{20, 0}));
  document->set_frame_size({200, 400});
  EXPECT_EQ(notch(-1, NSEventModifierFlagShift), (NSPoint{0, 10}));
}

TEST_F(ScrollingAndServices, ARectangleIsScrolledIntoViewByTheLeastMove) {
  auto scroll = NSScrollView::create({0, 0, 200, 100});
  scroll->set_document_view(make_flipped_view({0, 0, 1000, 400}));
  NSClipView& clip = scroll->content_view();
  struct Case {
    NSPoint from;
    NSRect rect;
    NSPoint to;
    bool moved;
  };
  const Case cases[] = {
      {{0, 0}, {50, 20, 40, 30}, {0, 0}, false},          // already whole in view
      {{0, 0}, {180, 0, 40, 10}, {20, 0}, true},          // past the right edge: its right edge shows
      {{300, 200}, {100, 250, 40, 10}, {100, 200}, true},  // before the left edge: its left edge
      {{0, 0}, {0, 350, 10, 200}, {0, 300}, true},        // larger than the view, past the end
      {{0, 0}, {900, 0, 300, 10}, {800, 0}, true},        // larger: its leading edge, held in
  };
  for (const Case& c : cases) {
    clip.scroll_to_point(c.from);
    EXPECT_EQ(clip.scroll_rect_to_visible(c.rect), c.moved);
    EXPECT_EQ(clip.bounds().origin(), c.to);
  }
}

TEST_F(ScrollingAndServices, TheDocumentIsToldWhatOfItShowsAsItScrollsAndResizes) {
  struct Lazy : NSView {
    bool is_flipped() const override { return true; }
    void prepare_content_in_rect(NSRect rect) override {
      NSView::prepare_content_in_rect(rect);
      asked.push_back(rect);
    }
    std::vector<NSRect> asked;
  };
  auto window = testing::make_key_window({400, 300});
  auto scroll = NSScrollView::create({0, 0, 200, 100});
  auto document = std::make_shared<Lazy>();
  document->set_frame({0, 0, 200, 5000});
  scroll->set_document_view(document);
  window->content_view()->add_subview(scroll);
  EXPECT_EQ(document->prepared_content_rect(), (NSRect{0, 0, 200, 100}));

  // The wheel, a scroll past the end, a taller scroll view and a shorter document each tell.
  testing::scroll_wheel(*window, testing::window_point(*scroll), 0, -250);
  EXPECT_EQ(document->prepared_content_rect(), (NSRect{0, 250, 200, 100}));
  scroll->content_view().scroll_to_point({0, 99999});
  EXPECT_EQ(document->prepared_content_rect(), (NSRect{0, 4900, 200, 100}));
  scroll->set_frame({0, 0, 200, 300});
  scroll->content_view().set_frame({0, 0, 200, 300});
  EXPECT_EQ(document->prepared_content_rect(), (NSRect{0, 4700, 200, 300}));
  document->set_frame_size({200, 1000});
  EXPECT_EQ(document->prepared_content_rect(), (NSRect{0, 700, 200, 300}));
  EXPECT_GE(document->asked.size(), 5u);
}

TEST_F(ScrollingAndServices, ControlClickIsAContextClickWhereThereIsAMenu) {
  struct Clicks : NSView {
    bool is_flipped() const override { return true; }
    void mouse_down(const NSEvent&) override { ++downs; }
    int downs = 0;
  };
  auto window = testing::make_key_window();
  auto with_menu = std::make_shared<Clicks>();
  with_menu->set_frame({0, 0, 100, 100});
  with_menu->menu = NSMenu::create("Tab");
  auto item = NSMenuItem::create("Close Tab", "performClose:", "");
  item->set_target(window);
  with_menu->menu->add_item(item);
  auto plain = std::make_shared<Clicks>();
  plain->set_frame({200, 0, 100, 100});
  window->content_view()->add_subview(with_menu);
  window->content_view()->add_subview(plain);

  testing::answer_menu(std::nullopt);
  testing::control_click(*window, testing::window_point(*with_menu));
  EXPECT_EQ(script().shown_menus().size(), 1u);
  EXPECT_EQ(with_menu->downs, 0);
  testing::control_click(*window, testing::window_point(*plain));
  EXPECT_EQ(plain->downs, 1);
}

TEST_F(ScrollingAndServices, ScriptedMenusReachIntoSubmenusAndHeldKeysRepeat) {
  struct Target : NSObject {
    Target() {
      set_objc_class(runtime::ensure_class(
          {"orbitnest::test::SubmenuTarget0.1.0", "NSObject", {}, {"moveAction:"}, 0}));
    }
    void perform_action(const Selector&, NSObject* sender) override { tags.push_back(*tag_of(sender)); }
    std::vector<int64_t> tags;
  };
  auto target = std::make_shared<Target>();
  auto menu = NSMenu::create("Tab");
  auto move = NSMenuItem::create("Move to Space", std::nullopt, "");
  move->submenu = NSMenu::create("Spaces");
  for (int64_t tag : {1, 2}) {
    auto space = NSMenuItem::create(tag == 1 ? "Home" : "Work", "moveAction:", "");
    space->set_tag(tag);
    space->set_target(target);
    move->submenu->add_item(space);
  }
  menu->add_item(move);
  testing::answer_menu("Work");
  EXPECT_TRUE(menu->pop_up_menu_positioning_item(nullptr, {0, 0}, nullptr));
  testing::answer_menu_path({"Move to Space", "Home"});
  EXPECT_TRUE(menu->pop_up_menu_positioning_item(nullptr, {0, 0}, nullptr));
  EXPECT_EQ(target->tags, (std::vector<int64_t>{2, 1}));

  struct Keys : NSView {
    bool accepts_first_responder() const override { return true; }
    void key_down(const NSEvent& event) override { repeats.push_back(event.is_a_repeat); }
    std::vector<bool> repeats;
  };
  auto window = testing::make_key_window();
  auto keys = std::make_shared<Keys>();
  window->content_view()->add_subview(keys);
  window->make_first_responder(keys.get());
  testing::hold_key(NSKeyCode::down_arrow, 2);
  EXPECT_EQ(keys->repeats, (std::vector<bool>{false, true, true}));
}

TEST_F(ScrollingAndServices, SymbolsTheWindowsNameExist) {
  for (const char* name : {"archivebox", "cpu", "externaldrive", "internaldrive", "link", "paintbrush",
                           "pencil", "printer", "terminal", "xmark.square"}) {
    EXPECT_NE(NSImage::image_with_system_symbol_name(name, ""), nullptr) << name;
  }
}

TEST_F(ScrollingAndServices, TheWorkspaceHandsFilesToTheDesktopThroughItsLauncher) {
  NSWorkspace& workspace = NSWorkspace::shared_workspace();
  std::vector<std::vector<std::string>> launched;
  workspace.set_launcher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return true;
  });
  workspace.activate_file_viewer_selecting_urls({NSURL::file_url_with_path("/tmp/dl/a b.pdf")});
  EXPECT_TRUE(workspace.open_url(NSURL::file_url_with_path("/tmp/dl")));
  EXPECT_EQ(workspace.revealed_paths(), (std::vector<std::string>{"/tmp/dl/a b.pdf"}));
  EXPECT_EQ(workspace.opened_urls(), (std::vector<std::string>{"file:///tmp/dl"}));
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0].at(4), "file:///tmp/dl/a%20b.pdf");  // the file manager gets the URI
  EXPECT_EQ(launched[0].at(5), "/tmp/dl");                   // xdg-open the folder otherwise
  EXPECT_EQ(launched[1], (std::vector<std::string>{"xdg-open", "/tmp/dl"}));

  // The real launcher starts the program on its own and says when it could not.
  testing::TempDir dir;
  const auto marker = dir / "started";
  EXPECT_TRUE(NSWorkspace::launch_detached({"/bin/sh", "-c", "touch \"$0\"", marker.string()}));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(NSWorkspace::launch_detached({"/nonexistent/program"}));
  EXPECT_FALSE(NSWorkspace::launch_detached({}));
}

}  // namespace
}  // namespace orbitnest::appkit
