// The pasteboard on an X server's CLIPBOARD selection (Xvfb of the test's own), with xclip as the
// other program: what we copy is read as every text target (and a URL as a link), what xclip
// copies is pasted, large data goes in pieces both ways (an owner pausing between them is waited
// for), a stopped owner costs a timeout and no hang, a server that goes away leaves the
// pasteboard in the process, and toolkit text fields copy and paste through it with Ctrl-C,
// Ctrl-V and Shift-Insert. Their selected text is the PRIMARY selection, which a middle click
// pastes.

#include "platform/appkit/draw/x11/x11_clipboard.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/x11/x11_display.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/clipboard_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"
#include "tests/support/xvfb.h"

namespace orbitnest::appkit {
namespace {

using namespace std::chrono_literals;

// An X server of the test's own, for xclip; false (with the reason) when there is none.
bool start_server(std::optional<testing::Xvfb>& server, std::string& why) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) {
    why = "xclip is not installed";
    return false;
  }
  auto started = testing::Xvfb::start(320, 240, why);
  if (!started) return false;
  server.emplace(std::move(*started));
  return true;
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!start_server(server, why)) GTEST_SKIP() << why;
    connect();
  }
  void connect(std::size_t piece_bytes = 0) {
    auto connected = draw::x11::X11Clipboard::connect(server->display(), piece_bytes);
    ASSERT_TRUE(connected) << connected.error().message();
    clipboard = *connected;
    pasteboard.set_desktop_clipboard(clipboard);
  }
  // What xclip reads from the clipboard as `target`.
  std::string xclip_reads(const std::string& target = "UTF8_STRING") {
    return server->run("timeout 10 xclip -selection clipboard -o -t '" + target + "' 2>/dev/null");
  }
  // xclip takes the clipboard with the bytes of `file` as `target`, and stays to serve them.
  void xclip_copies(const std::filesystem::path& file, const std::string& target = "UTF8_STRING") {
    server->run(fmt::format("xclip -selection clipboard -i -t '{}' '{}' >/dev/null 2>&1", target, file.string()));
  }
  void xclip_copies_text(const std::string& text, const std::string& target = "UTF8_STRING") {
    const auto file = dir / "copied";
    std::ofstream(file, std::ios::binary) << text;
    xclip_copies(file, target);
  }
  bool eventually(const std::function<bool()>& done) { return testing::poll_until(done, 10s, 20ms); }

  std::optional<testing::Xvfb> server;
  testing::TempDir dir;
  std::shared_ptr<draw::x11::X11Clipboard> clipboard;
  NSPasteboard pasteboard;
};

TEST_F(X11ClipboardTest, CopiedTextReachesOtherProgramsAsEveryTextTarget) {
  pasteboard.clear_contents();
  pasteboard.set_string("café — 42", NSPasteboardTypeString);
  EXPECT_TRUE(clipboard->holds_ours());
  struct Case {
    const char* target;
    std::string expected;
  };
  const Case cases[] = {
      {"UTF8_STRING", "café — 42"},
      {"text/plain;charset=utf-8", "café — 42"},
      {"text/plain", "café — 42"},
      {"TEXT", "café — 42"},
      // Latin-1, with "?" for what it cannot say.
      {"STRING", "caf\xE9 ? 42"},
      // Not a link, and nothing else is offered.
      {"text/uri-list", ""},
      {"image/png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(xclip_reads(c.target), c.expected);
  }
  const std::string targets = xclip_reads("TARGETS");
  for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"})
    EXPECT_NE(targets.find(target), std::string::npos) << targets;
  EXPECT_EQ(targets.find("text/uri-list"), std::string::npos) << targets;
  // When we took it: the server's time (xclip writes it as a C long).
  const std::string taken_at = xclip_reads("TIMESTAMP");
  EXPECT_GE(taken_at.size(), 4u);
  EXPECT_NE(taken_at.find_first_not_of('\0'), std::string::npos) << "no time";
  // Reading our own copy asks nobody.
  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), "café — 42");

  // A URL is a link as well; a later copy replaces the earlier one for every target.
  pasteboard.clear_contents();
  pasteboard.set_string("http://127.0.0.1:8080/a?b=c#d", NSPasteboardTypeString);
  EXPECT_EQ(xclip_reads("UTF8_STRING"), "http://127.0.0.1:8080/a?b=c#d");
  EXPECT_EQ(xclip_reads("text/uri-list"), "http://127.0.0.1:8080/a?b=c#d\r\n");
  EXPECT_NE(xclip_reads("TARGETS").find("text/uri-list"), std::string::npos);

  // A picture goes as image/png.
  pasteboard.clear_contents();
  pasteboard.set_data({0x89, 'P', 'N', 'G'}, NSPasteboardTypePNG);
  EXPECT_EQ(xclip_reads("image/png"), "\x89PNG");
  EXPECT_EQ(xclip_reads("UTF8_STRING"), "") << "the earlier text is gone";
}

TEST_F(X11ClipboardTest, WhatAnotherProgramCopiedIsPastedUntilWeCopyAgain) {
  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), std::nullopt) << "nobody holds the clipboard";
  pasteboard.set_string("ours", NSPasteboardTypeString);
  const int64_t before = pasteboard.change_count();

  struct Case {
    const char* target;
    std::string copied;
    std::string pasted;
  };
  const Case cases[] = {
      {"UTF8_STRING", "from xclip ✓", "from xclip ✓"},
      {"text/plain;charset=utf-8", "plain ✓", "plain ✓"},
      // Latin-1 from an older program.
      {"STRING", "caf\xE9", "café"},
      // A file manager's copied files: their URIs without the list's comments.
      {"text/uri-list", "# copied\r\nfile:///tmp/a%20b\r\nfile:///tmp/c\r\n", "file:///tmp/a%20b\nfile:///tmp/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    xclip_copies_text(c.copied, c.target);
    ASSERT_TRUE(eventually([&] { return !clipboard->holds_ours(); })) << "we still think the clipboard ours";
    // xclip serves from a process of its own, which takes the clipboard from the last one soon.
    EXPECT_TRUE(eventually([&] { return pasteboard.string_for_type(NSPasteboardTypeString) == c.pasted; }))
        << pasteboard.string_for_type(NSPasteboardTypeString).value_or("(nothing)");
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{std::string(NSPasteboardTypeString)});
    EXPECT_EQ(pasteboard.data_for_type(NSPasteboardTypePNG), std::nullopt);
  }
  EXPECT_GE(pasteboard.change_count(), before + 1) << "another program's copy is a change";

  // Copying again takes the clipboard back, for us and for xclip.
  pasteboard.clear_contents();
  pasteboard.set_string("ours again", NSPasteboardTypeString);
  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), "ours again");
  EXPECT_EQ(xclip_reads(), "ours again");
}

TEST_F(X11ClipboardTest, LargeDataGoesInPiecesBothWays) {
  connect(64 * 1024);
  std::string big;
  for (int i = 0; big.size() < 6'000'000; ++i) big += fmt::format("line {} é\n", i);
  pasteboard.clear_contents();
  pasteboard.set_string(big, NSPasteboardTypeString);
  const auto expected = dir / "expected";
  std::ofstream(expected, std::ios::binary) << big;
  EXPECT_EQ(server->run(fmt::format("timeout {} xclip -selection clipboard -o | cmp - '{}' && echo same",
                                    testing::scaled(20s).count() / 1000, expected.string())),
            "same\n");

  // xclip sends what exceeds its requests in pieces too.
  big = "from xclip\n" + big;
  xclip_copies_text(big);
  ASSERT_TRUE(eventually([&] { return !clipboard->holds_ours(); }));
  // xclip serves from a process of its own, which may take the clipboard and answer late.
  std::optional<std::string> pasted;
  ASSERT_TRUE(eventually([&] { return (pasted = pasteboard.string_for_type(NSPasteboardTypeString)).has_value(); }));
  EXPECT_EQ(pasted->size(), big.size());
  EXPECT_TRUE(*pasted == big);
}

// Another program that holds the clipboard with `text` and sends it in pieces of 4 KiB, standing
// still for `pause` before its third piece, as a program a busy machine holds up does.
class PausingOwner {
 public:
  PausingOwner(const std::string& display, std::string text, std::chrono::milliseconds pause)
      : text_(std::move(text)), pause_(pause) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    utf8_ = atom("UTF8_STRING");
    incr_ = atom("INCR");
    xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
    std::free(xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr));
    serving_ = std::thread([this] { serve(); });
  }
  ~PausingOwner() {
    stop_ = true;
    serving_.join();
    xcb_disconnect(conn_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }
  void serve() {
    while (!stop_) {
      xcb_generic_event_t* event = xcb_poll_for_event(conn_);
      if (event == nullptr) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST)
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (e->window == requestor_ && e->atom == property_ && e->state == XCB_PROPERTY_DELETE) next_piece();
      }
      std::free(event);
    }
  }
  void answer(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    if (request.target == targets_) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32, 1,
                          &utf8_);
    } else if (request.target == utf8_) {
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(conn_, request.requestor, XCB_CW_EVENT_MASK, &mask);
      const auto size = static_cast<uint32_t>(text_.size());
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1, &size);
      requestor_ = request.requestor;
      property_ = request.property;
      sent_ = 0;
      pieces_ = 0;
    } else {
      notify.property = XCB_ATOM_NONE;
    }
    xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(conn_);
  }
  void next_piece() {
    if (++pieces_ == 3) std::this_thread::sleep_for(pause_);
    const std::size_t size = std::min<std::size_t>(4096, text_.size() - sent_);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor_, property_, utf8_, 8, static_cast<uint32_t>(size),
                        text_.data() + sent_);
    sent_ += size;
    if (size == 0) requestor_ = XCB_WINDOW_NONE;
    xcb_flush(conn_);
  }

  std::string text_;
  std::chrono::milliseconds pause_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, utf8_ = 0, incr_ = 0;
  xcb_window_t requestor_ = XCB_WINDOW_NONE;
  xcb_atom_t property_ = 0;
  std::size_t sent_ = 0;
  int pieces_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread serving_;
};

// An owner that has begun sending in pieces is alive: a pause between two of them is the
// machine's, and costs a slower paste, not a lost one.
TEST_F(X11ClipboardTest, AnOwnerThatStandsStillBetweenPiecesIsWaitedFor) {
  std::string text;
  for (int i = 0; text.size() < 40'000; ++i) text += fmt::format("line {}\n", i);
  PausingOwner owner(server->display(), text, 3s);
  ASSERT_TRUE(eventually([&] { return !clipboard->holds_ours(); }));
  const std::optional<std::string> pasted = pasteboard.string_for_type(NSPasteboardTypeString);
  ASSERT_TRUE(pasted.has_value()) << "the paste was given up on";
  EXPECT_EQ(pasted->size(), text.size());
  EXPECT_TRUE(*pasted == text);
}

TEST_F(X11ClipboardTest, AnOwnerThatDoesNotAnswerCostsATimeoutNotAHang) {
  const auto file = dir / "copied";
  std::ofstream(file) << "stuck";
  const std::string pid = server->run(fmt::format(
      "xclip -selection clipboard -i -quiet '{}' >/dev/null 2>&1 & echo $!", file.string()));
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(eventually([&] { return pasteboard.string_for_type(NSPasteboardTypeString) == "stuck"; }));
  server->run("kill -STOP " + pid);
  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), std::nullopt);
  server->run("kill -CONT " + pid);
  EXPECT_TRUE(eventually([&] { return pasteboard.string_for_type(NSPasteboardTypeString) == "stuck"; }));
  // Ours is served whatever the earlier owner does.
  pasteboard.clear_contents();
  pasteboard.set_string("after", NSPasteboardTypeString);
  EXPECT_EQ(xclip_reads(), "after");
  server->run("kill " + pid);
}

TEST_F(X11ClipboardTest, WithoutItsServerThePasteboardKeepsToTheProcess) {
  pasteboard.set_string("kept", NSPasteboardTypeString);
  server->kill_server();
  EXPECT_TRUE(eventually([&] { return clipboard->holds_ours(); }));
  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), "kept");
  pasteboard.clear_contents();
  pasteboard.set_string("later", NSPasteboardTypeString);
  EXPECT_EQ(pasteboard.string_for_type(NSPasteboardTypeString), "later");

  auto refused = draw::x11::X11Clipboard::connect(":" + std::to_string(9000 + ::getpid() % 1000));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("cannot connect to the X server"), std::string::npos);
}

TEST_F(X11ClipboardTest, AtTheEndWhatWeHoldIsHandedToTheDesktopsClipboardManager) {
  // Without a manager nobody is asked, and nothing waits.
  pasteboard.set_string("nobody keeps this", NSPasteboardTypeString);
  clipboard->hand_to_clipboard_manager();

  testing::ClipboardManager manager(server->display());
  pasteboard.clear_contents();
  pasteboard.set_string("kept after the end", NSPasteboardTypeString);
  clipboard->hand_to_clipboard_manager();
  EXPECT_EQ(manager.kept(), "kept after the end");
}

TEST(X11ClipboardUrls, OnlyALoneUrlIsOfferedAsALink) {
  struct Case {
    const char* text;
    bool url;
  };
  const Case cases[] = {
      {"https://example.test/a", true},  {"file:///tmp/x", true},     {"mailto:a@b.test", true},
      {"chrome-extension://abc/", true}, {"3000", false},             {"localhost:8080", false},
      {"two words http://x.test", false}, {"http://a.test\nhttp://b.test", false}, {"://x", false},
      {"http://", false},                {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(draw::x11::is_lone_url(c.text), c.url) << c.text;
}

// The desktop's display shares the general pasteboard with the desktop while it lives: toolkit
// text fields copy to and paste from other programs.
class X11PasteboardFields : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    std::string why;
    if (!start_server(server, why)) GTEST_SKIP() << why;
    auto connected = draw::x11::X11Display::connect(server->display());
    ASSERT_TRUE(connected) << connected.error().message();
    x11 = *connected;
    display.add_presenter(x11);
  }
  void TearDown() override {
    if (x11) display.remove_presenter(x11.get());
    x11.reset();
    AppKitTest::TearDown();
  }
  bool frames_until(const std::function<bool()>& done) {
    return testing::poll_until(
        [&] {
          display.pump_input();
          display.display_pass();
          return done();
        },
        10s, 10ms);
  }
  std::string xdotool(const std::string& arguments) { return server->run("xdotool " + arguments); }
  bool eventually(const std::function<bool()>& done) { return testing::poll_until(done, 10s, 20ms); }

  std::optional<testing::Xvfb> server;
  testing::TempDir dir;
  std::shared_ptr<draw::x11::X11Display> x11;
  draw::Display display;
};

TEST_F(X11PasteboardFields, FieldsCopyAndPasteThroughTheDesktopClipboard) {
  ASSERT_NE(NSPasteboard::general_pasteboard().desktop_clipboard(), nullptr);
  auto menu = NSMenu::create("Main");
  auto edit = NSMenuItem::create("Edit", std::nullopt, "");
  edit->submenu = NSMenu::create("Edit");
  edit->submenu->add_item(NSMenuItem::create("Copy", "copy:", "c"));
  edit->submenu->add_item(NSMenuItem::create("Paste", "paste:", "v"));
  edit->submenu->add_item(NSMenuItem::create("Select All", "selectAll:", "a"));
  menu->add_item(edit);
  app().main_menu = menu;
  auto window = NSWindow::create({20, 240 - 20 - 60, 280, 60}, NSWindowStyleMaskTitled);
  window->title = "Fields";
  window->set_content_view(testing::make_flipped_view({}));
  auto field = NSTextField::text_field_with_string("");
  field->set_frame({10, 10, 260, 24});
  window->content_view()->add_subview(field);
  window->make_key_and_order_front();
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Fields").empty(); }));
  window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] { return field->current_editor() != nullptr; }));

  // Ctrl-V and Shift-Insert paste what xclip copied.
  const auto copies = [&](const std::string& text) {
    std::ofstream(dir / "copied", std::ios::binary) << text;
    server->run("xclip -selection clipboard -i '" + (dir / "copied").string() + "' >/dev/null 2>&1");
    ASSERT_TRUE(eventually([&] { return server->run("xclip -selection clipboard -o 2>/dev/null") == text; }));
  };
  copies("from xclip");
  xdotool("key ctrl+v");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "from xclip"; })) << field->string_value();
  copies(" and more");
  xdotool("key shift+Insert");
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "from xclip and more"; }))
      << field->string_value();

  // Ctrl-C gives xclip the selected text.
  xdotool("key ctrl+a ctrl+c");
  EXPECT_TRUE(frames_until([&] {
    return server->run("timeout 5 xclip -selection clipboard -o 2>/dev/null") == "from xclip and more";
  }));

  // With the display gone, the pasteboard is the process's again.
  display.remove_presenter(x11.get());
  window->order_out();
  x11.reset();
  EXPECT_EQ(NSPasteboard::general_pasteboard().desktop_clipboard(), nullptr);
}

TEST_F(X11PasteboardFields, SelectedTextIsThePrimarySelectionAndAMiddleClickPastesIt) {
  ASSERT_NE(NSPasteboard::selection_pasteboard().desktop_clipboard(), nullptr);
  auto menu = NSMenu::create("Main");
  auto edit = NSMenuItem::create("Edit", std::nullopt, "");
  edit->submenu = NSMenu::create("Edit");
  edit->submenu->add_item(NSMenuItem::create("Select All", "selectAll:", "a"));
  menu->add_item(edit);
  app().main_menu = menu;
  // Content top left at (20, 20) of the screen; the field's at (30, 30).
  auto window = NSWindow::create({20, 240 - 20 - 60, 280, 60}, NSWindowStyleMaskTitled);
  window->title = "Primary";
  window->set_content_view(testing::make_flipped_view({}));
  auto field = NSTextField::text_field_with_string("hello world");
  field->set_frame({10, 10, 260, 24});
  window->content_view()->add_subview(field);
  window->make_key_and_order_front();
  ASSERT_TRUE(frames_until([&] { return !xdotool("search --name Primary").empty(); }));
  window->make_first_responder(field.get());
  ASSERT_TRUE(frames_until([&] {
    return field->current_editor() != nullptr && !field->current_editor()->drawn_line.edges.empty();
  }));

  // Text the person selects is what another program reads as the primary selection.
  xdotool("key ctrl+a");
  EXPECT_TRUE(frames_until([&] {
    return server->run("timeout 5 xclip -selection primary -o 2>/dev/null") == "hello world";
  }));

  // What another program selected goes in where a middle click falls: between "hello " and "world".
  std::ofstream(dir / "selected", std::ios::binary) << "big ";
  server->run("xclip -selection primary -i '" + (dir / "selected").string() + "' >/dev/null 2>&1");
  ASSERT_TRUE(eventually([&] { return server->run("xclip -selection primary -o 2>/dev/null") == "big "; }));
  const std::vector<double>& edges = field->current_editor()->drawn_line.edges;
  ASSERT_GT(edges.size(), 7u);
  const int x = 30 + static_cast<int>(edges[6] + (edges[7] - edges[6]) * 0.3);
  xdotool(fmt::format("mousemove --sync {} 42 click 2", x));
  EXPECT_TRUE(frames_until([&] { return field->string_value() == "hello big world"; })) << field->string_value();
  EXPECT_EQ(server->run("timeout 5 xclip -selection clipboard -o 2>/dev/null"), "")
      << "the clipboard is not what a middle click pastes, nor what it changes";
}

}  // namespace
}  // namespace orbitnest::appkit
