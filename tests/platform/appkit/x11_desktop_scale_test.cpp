// The desktop's scale as the toolkit reads it: how the settings combine, the settings manager's
// wire format and the resource text read by hand, and the watch on a real X server (Xvfb) whose
// resources xrdb sets and whose settings manager is the test's own window.

#include "platform/appkit/draw/x11/x11_desktop_scale.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "tests/support/wait_scale.h"
#include "tests/support/xvfb.h"

namespace orbitnest::appkit::draw::x11 {
namespace {

using namespace std::chrono_literals;

// Settings in the wire format a settings manager writes, little- or big-endian.
struct SettingsWriter {
  // Sets the first byte of the output and the order of each 16- and 32-bit value after it.
  bool big_endian = false;
  std::vector<std::pair<std::string, int32_t>> integers;
  std::vector<std::pair<std::string, std::string>> strings;
  // Adds one colour record, ahead of the texts and integers, so a reader has to step over it to
  // reach them.
  bool with_colour = false;

  // Builds a 12-byte header (order byte, three zeros, serial 3, record count), then the records:
  // colour, strings, integers. The tests that cut or overwrite bytes depend on this layout and on
  // the integers coming last.
  std::string bytes() const {
    std::string out;
    const auto u8 = [&](uint8_t v) { out.push_back(static_cast<char>(v)); };
    const auto u16 = [&](uint16_t v) { big_endian ? (u8(v >> 8), u8(v & 0xFF)) : (u8(v & 0xFF), u8(v >> 8)); };
    // Built from u16 halves, so both levels follow big_endian: 196608 is 0x00030000 and comes out
    // as 00 03 00 00 big-endian, 00 00 03 00 little-endian.
    const auto u32 = [&](uint32_t v) { big_endian ? (u16(v >> 16), u16(v & 0xFFFF)) : (u16(v & 0xFFFF), u16(v >> 16)); };
    // Pads by the length of the whole output, which works because every record starts on a
    // multiple of 4. The 7 bytes of "Xft/DPI" get one zero, the 13 of "Net/ThemeName" three.
    const auto pad = [&] { while (out.size() % 4 != 0) u8(0); };
    const auto head = [&](uint8_t type, const std::string& name) {
      u8(type);
      u8(0);
      u16(static_cast<uint16_t>(name.size()));
      out += name;
      pad();
      u32(7);  // the serial of its last change
    };
    u8(big_endian ? 1 : 0);
    u8(0), u8(0), u8(0);
    u32(3);
    // Has to equal the number of records written below, the colour included.
    u32(static_cast<uint32_t>(integers.size() + strings.size() + (with_colour ? 1 : 0)));
    if (with_colour) {
      head(2, "Gtk/ColorScheme");
      // Four 16-bit channels make 8 bytes, so no padding is needed before the next record.
      u16(1), u16(2), u16(3), u16(4);
    }
    for (const auto& [name, text] : strings) {
      head(1, name);
      u32(static_cast<uint32_t>(text.size()));
      out += text;
      pad();
    }
    for (const auto& [name, value] : integers) {
      head(0, name);
      // The cast keeps the bit pattern, so -1 is written as FF FF FF FF and the reader has to
      // restore the sign.
      u32(static_cast<uint32_t>(value));
    }
    return out;
  }
};

TEST(DesktopScale, TheSettingsCombineAsGtkCombinesThem) {
  struct Case {
    const char* what;
    DesktopScaleSettings settings;
    double scale;
  };
  // The expected values follow from 96 dpi being 1x: 288 / 96 = 3. With an unscaled dpi the window
  // scale multiplies it: 2 * 120 / 96 = 2.5. Without one, a dpi of 192 beside a window scale of 2
  // stays 2 and is not doubled again.
  const Case cases[] = {
      {"nothing said", {}, 1},
      {"Xft.dpi 192 alone", {.resource_dpi = 192}, 2},
      {"Xft.dpi 144", {.resource_dpi = 144}, 1.5},
      {"Xft.dpi 120", {.resource_dpi = 120}, 1.25},
      {"Xft.dpi 100 is near enough 1x", {.resource_dpi = 100}, 1},
      {"Xft.dpi 72 is no smaller than 1x", {.resource_dpi = 72}, 1},
      {"Xft.dpi 960 is at most 4x", {.resource_dpi = 960}, 4},
      {"GDK_SCALE 2 alone", {.gdk_scale = 2}, 2},
      {"GDK_SCALE 2 with Xft.dpi 192 is 2x, not 4x", {.gdk_scale = 2, .resource_dpi = 192}, 2},
      {"GDK_SCALE 2 with Xft.dpi 288", {.gdk_scale = 2, .resource_dpi = 288}, 3},
      {"the settings' window scale", {.window_scale = 2}, 2},
      {"GDK_SCALE over the settings' window scale", {.gdk_scale = 1, .window_scale = 2}, 1},
      {"the settings' dpi over the resource's", {.xsettings_dpi = 96, .resource_dpi = 192}, 1},
      {"GNOME at 2x: the unscaled dpi beside the window scale",
       {.window_scale = 2, .xsettings_dpi = 192, .unscaled_dpi = 96}, 2},
      {"GNOME at 2x with large text", {.window_scale = 2, .xsettings_dpi = 240, .unscaled_dpi = 120}, 2.5},
      {"a window scale whose dpi includes it", {.window_scale = 2, .xsettings_dpi = 192}, 2},
  };
  // Doubles are compared exactly, which holds because each expected scale, such as 1.25 or 2.5,
  // has an exact binary form.
  for (const Case& c : cases) EXPECT_EQ(desktop_scale(c.settings), c.scale) << c.what;
}

TEST(DesktopScale, SettingsAreReadInEitherByteOrderPastTextsAndColours) {
  for (const bool big_endian : {false, true}) {
    SettingsWriter writer{.big_endian = big_endian,
                          .integers = {{"Xft/DPI", 196608}, {"Gdk/WindowScalingFactor", 2}, {"Net/Negative", -1}},
                          .strings = {{"Net/ThemeName", "Adwaita"}, {"Gtk/FontName", "Sans 10"}},
                          .with_colour = true};
    const auto parsed = parse_xsettings(writer.bytes());
    ASSERT_TRUE(parsed) << parsed.error();
    // The header's serial, not the 7 that each record carries for its own last change.
    EXPECT_EQ(parsed->serial, 3u);
    EXPECT_EQ(parsed->integers.at("Xft/DPI"), 196608);
    EXPECT_EQ(parsed->integers.at("Gdk/WindowScalingFactor"), 2);
    EXPECT_EQ(parsed->integers.at("Net/Negative"), -1);
    EXPECT_EQ(parsed->strings.at("Net/ThemeName"), "Adwaita");
    EXPECT_EQ(parsed->strings.at("Gtk/FontName"), "Sans 10");
    // Three integers and two strings: the colour is passed over without being stored under either
    // kind.
    EXPECT_EQ(parsed->integers.size() + parsed->strings.size(), 5u);
  }
}

TEST(DesktopScale, CutOrStrangeSettingsAreRefusedWithWhereTheyWentWrong) {
  const std::string whole =
      SettingsWriter{.integers = {{"Xft/DPI", 196608}}, .strings = {{"Net/ThemeName", "Adwaita"}}}.bytes();
  // Cut anywhere, the settings say where.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // The loop stops one byte short of the whole. Even that longest cut falls inside the last
    // integer's value, so no prefix is complete.
    const auto parsed = parse_xsettings(whole.substr(0, length));
    EXPECT_FALSE(parsed) << length;
  }
  // Five bytes end inside the 12-byte header, before any setting could be named.
  EXPECT_NE(parse_xsettings(whole.substr(0, 5)).error().to_string().find("too short"), std::string::npos);
  // Integers are written after strings, so losing the last two bytes damages the value of Xft/DPI,
  // and the error has to name that setting.
  EXPECT_NE(parse_xsettings(whole.substr(0, whole.size() - 2)).error().to_string().find("Xft/DPI"), std::string::npos);
  std::string no_order = whole;
  // The writer uses only 0 and 1 here, for little- and big-endian.
  no_order[0] = 7;
  EXPECT_NE(parse_xsettings(no_order).error().to_string().find("byte order"), std::string::npos);
  std::string odd_type = whole;
  // Offset 12 is the first byte after the header. The writer's types are 0 for an integer, 1 for a
  // string and 2 for a colour.
  odd_type[12] = 9;  // the first setting's type
  EXPECT_NE(parse_xsettings(odd_type).error().to_string().find("no known type"), std::string::npos);
}

TEST(DesktopScale, TheResourceDpiIsXftDpiWhenItIsAPositiveNumber) {
  struct Case {
    const char* resources;
    std::optional<double> dpi;
  };
  // An exact Xft.dpi beats the wildcard *dpi whichever comes first. A longer name or another
  // program's dpi does not match, and text, zero or a negative number counts as no dpi.
  const Case cases[] = {
      {"", std::nullopt},
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"  Xft.dpi :  120  ", 120},
      {"*dpi:\t192\n", 192},
      {"*dpi:\t192\nXft.dpi:\t96\n", 96},
      {"Xft.dpi:\t96\n*dpi:\t192\n", 96},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpix:\t192\n", std::nullopt},
      {"Emacs.dpi:\t192\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resource_dpi(c.resources), c.dpi) << c.resources;
  EXPECT_EQ(gdk_scale_from("2"), 2);
  // Only a whole positive number filling the entire string is accepted, so "2x" is not read as 2.
  for (const char* bad : {"", "0", "-1", "1.5", "two", "2x"}) EXPECT_EQ(gdk_scale_from(bad), std::nullopt) << bad;
  // getenv gives a null pointer for a variable that is not set.
  EXPECT_EQ(gdk_scale_from(nullptr), std::nullopt);
}

// A settings manager of the test's own: it owns the screen's settings selection with a window
// that holds the settings, as a desktop's settings daemon does.
class SettingsManager {
 public:
  // Only creates the window and looks up the atoms. The selection has no owner from here until
  // take_over(), so a test can put settings in place with set() first.
  explicit SettingsManager(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    selection_ = atom("_XSETTINGS_S0");
    settings_ = atom("_XSETTINGS_SETTINGS");
  }
  // Closing the connection makes the server destroy the window, which also gives up the selection.
  ~SettingsManager() { xcb_disconnect(conn_); }

  void set(const std::string& bytes) {
    // Format 8 makes the server pass the bytes through unswapped, so their order is told only by
    // the first byte of the data.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, settings_, settings_, 8,
                        static_cast<uint32_t>(bytes.size()), bytes.data());
    xcb_aux_sync();
  }
  // Takes the selection and tells the root window, as a manager that starts does.
  void take_over() {
    // Ownership comes before the message, so whoever hears the announcement and asks for the owner
    // finds this window.
    xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = screen_->root;
    message.type = atom("MANAGER");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = selection_;
    message.data.data32[2] = window_;
    // The event reaches those clients that selected structure events on the root window.
    xcb_send_event(conn_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
    xcb_aux_sync();
  }
  void quit() {
    // Destroying the owner window releases the selection while the connection stays open for the
    // destructor to close.
    xcb_destroy_window(conn_, window_);
    xcb_aux_sync();
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(strlen(name)), name),
                                        nullptr);
    const xcb_atom_t a = reply->atom;
    free(reply);
    return a;
  }
  // The server handles one connection's requests in order, so a reply to this harmless query means
  // the earlier ones have been carried out. Without the wait, a test could look before its change
  // had happened.
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
  xcb_atom_t settings_ = 0;
};

class DesktopScaleOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("GDK_SCALE");
    std::string why;
    auto started = testing::Xvfb::start(640, 480, why);
    // The skip returns from SetUp with conn still null, which is why TearDown checks it.
    if (!started) GTEST_SKIP() << why;
    server.emplace(std::move(*started));
    conn = xcb_connect(server->display().c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    ASSERT_EQ(xcb_connection_has_error(conn), 0);
    root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  }
  void TearDown() override {
    // The watch was given conn, so it goes before the connection is closed.
    watch.reset();
    if (conn != nullptr) xcb_disconnect(conn);
    ::unsetenv("GDK_SCALE");
  }
  // -load replaces the whole resource database, so a resource left out of a later call is gone.
  // The quoted END keeps the shell from expanding the text.
  void xrdb(const std::string& resources) { server->run("xrdb -load <<'END'\n" + resources + "\nEND\n"); }
  // Events until the watch says the scale changed to `scale`.
  bool follows_to(double scale) {
    return testing::poll_until(
        [&] {
          // Drains all that is queued without blocking before the scale is compared; the events
          // stay ours to free.
          while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            watch->notice(event);
            free(event);
          }
          return watch->scale() == scale;
        },
        5s, 10ms);
  }

  std::optional<testing::Xvfb> server;
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = 0;
  // Optional, so that each test can choose whether the resources and the manager exist before the
  // watch starts.
  std::optional<DesktopScaleWatch> watch;
};

TEST_F(DesktopScaleOnX, TheXftDpiResourceSetsTheScaleAndItsChangesAreFollowed) {
  xrdb("Xft.dpi: 192");
  watch.emplace(conn, 0, root);
  EXPECT_EQ(watch->settings().resource_dpi, 192);
  EXPECT_EQ(watch->scale(), 2);
  xrdb("Xft.dpi: 144");
  EXPECT_TRUE(follows_to(1.5)) << watch->scale();
  xrdb("Xcursor.size: 24");
  // The new database has no Xft.dpi, so the scale falls back to 1 and does not stay at 1.5.
  EXPECT_TRUE(follows_to(1)) << watch->scale();
}

TEST_F(DesktopScaleOnX, TheSettingsManagerOverTheResourceFollowedAcrossItsChangesAndItsLeaving) {
  xrdb("Xft.dpi: 144");
  SettingsManager manager(server->display());
  // Both dpi settings are in 1024ths. The result is 2 * 96 / 96 = 2, which differs from the 144 /
  // 96 = 1.5 that the resource alone would give.
  manager.set(SettingsWriter{.integers = {{"Gdk/WindowScalingFactor", 2}, {"Xft/DPI", 192 * 1024},
                                          {"Gdk/UnscaledDPI", 96 * 1024}}}.bytes());
  manager.take_over();
  watch.emplace(conn, 0, root);
  EXPECT_EQ(watch->settings().window_scale, 2);
  EXPECT_EQ(watch->scale(), 2);
  // GNOME's larger text at 2x.
  manager.set(SettingsWriter{.integers = {{"Gdk/WindowScalingFactor", 2}, {"Xft/DPI", 240 * 1024},
                                          {"Gdk/UnscaledDPI", 120 * 1024}}}.bytes());
  EXPECT_TRUE(follows_to(2.5)) << watch->scale();
  // Settings it cannot read leave the resource's dpi; the next good ones count again.
  manager.set("\x01\x02");
  // Two bytes are less than a header. The earlier 2.5 is dropped, not kept, and 144 / 96 = 1.5
  // remains.
  EXPECT_TRUE(follows_to(1.5)) << watch->scale();
  manager.set(SettingsWriter{.integers = {{"Xft/DPI", 96 * 1024}}}.bytes());
  EXPECT_TRUE(follows_to(1)) << watch->scale();
  // Gone, the resource says it again.
  manager.quit();
  EXPECT_TRUE(follows_to(1.5)) << watch->scale();
}

TEST_F(DesktopScaleOnX, ASettingsManagerThatStartsLaterIsHeardAndGdkScaleOverridesItsWindowScale) {
  // Started with no manager present, so the 2 expected below can only come through events handed
  // to notice().
  watch.emplace(conn, 0, root);
  EXPECT_EQ(watch->scale(), 1);
  SettingsManager manager(server->display());
  manager.set(SettingsWriter{.big_endian = true, .integers = {{"Gdk/WindowScalingFactor", 2}}}.bytes());
  manager.take_over();
  EXPECT_TRUE(follows_to(2)) << watch->scale();

  ::setenv("GDK_SCALE", "1", 1);
  // A second watch, made once the variable is set, while the manager still offers a window scale
  // of 2.
  DesktopScaleWatch with_gdk_scale(conn, 0, root);
  EXPECT_EQ(with_gdk_scale.settings().gdk_scale, 1);
  EXPECT_EQ(with_gdk_scale.scale(), 1);
}

}  // namespace
}  // namespace orbitnest::appkit::draw::x11
