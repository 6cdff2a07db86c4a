/*
 * Works out how large the desktop wants programs drawn, and notices when that changes. Free
 * functions parse the raw settings and do the arithmetic; DesktopScaleWatch fetches the properties
 * from the X server and keeps the parsed values in settings_, from which the scale is computed on
 * each call. Its constructor asks for events before it reads, and notice() then rereads just the
 * source an event concerns. A source that is missing or unreadable leaves its fields empty, so the
 * remaining ones decide.
 */
#include "platform/appkit/draw/x11/x11_desktop_scale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orbitnest::appkit::draw::x11 {

namespace {

constexpr double kPlainDpi = 96;

// Reads the XSETTINGS wire format: numbers in the byte order its first byte names, every piece
// padded to four bytes.
class XSettingsReader {
 public:
  explicit XSettingsReader(std::string_view bytes) : bytes_(bytes) {}

  // Must be set from the first byte before any number wider than a byte is read.
  bool big_endian = false;

  // The subtraction is unsigned, so the position must not pass the end. The parser keeps to that
  // by asking has() before it reads or skips, and align() stops at the end.
  bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }
  std::size_t at() const { return at_; }
  void skip(std::size_t n) { at_ += n; }
  // Rounds up to a multiple of four, 13 to 16 for example, but no further than the end, so a last
  // piece without its padding is accepted.
  void align() { at_ = std::min(bytes_.size(), (at_ + 3) & ~std::size_t{3}); }
  uint8_t u8() { return static_cast<uint8_t>(bytes_[at_++]); }
  uint16_t u16() {
    // Each u8() moves the position on, so the two reads must stay in this order; declarators are
    // evaluated one after the other.
    const uint16_t a = u8(), b = u8();
    return big_endian ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
  }
  uint32_t u32() {
    const uint32_t a = u16(), b = u16();
    // The first half read is the high one only in big-endian data. Little-endian bytes 00 80 01 00
    // give a = 0x8000 and b = 1, so 0x18000 = 98304, which is 96 dpi times 1024.
    return big_endian ? (a << 16 | b) : (b << 16 | a);
  }
  std::string_view text(std::size_t n) {
    const std::string_view piece = bytes_.substr(at_, n);
    at_ += n;
    return piece;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The atom is created if nobody has used the name yet, so it can be compared with later events
// even when no settings manager has run so far.
xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The whole of a window's property; none when the window or the property is gone.
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
  // The length is counted in units of four bytes, so this asks for as much as a byte count can
  // express, in one request.
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::string> value;
  // A property that exists but is empty gives an empty string, not none.
  if (reply->type != XCB_ATOM_NONE) {
    value.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return value;
}

// Adds these events to what this connection already asks of the window (other parts of the
// toolkit ask for their own on the same windows).
void also_select(xcb_connection_t* c, xcb_window_t window, uint32_t events) {
  auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (attributes == nullptr) return;
  // Setting an event mask replaces this connection's earlier one, so the old mask is read back and
  // merged; without it, events other code selected on the window would stop.
  const uint32_t mask = attributes->your_event_mask | events;
  std::free(attributes);
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
}

// Also turns the settings' -1 for "default" into none, as it arrives here as a small negative
// number.
std::optional<double> positive(double value) {
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

double desktop_scale(const DesktopScaleSettings& s) {
  const int window_scale = s.gdk_scale.value_or(s.window_scale.value_or(1));
  double scale = window_scale;
  if (s.unscaled_dpi) {
    scale = window_scale * *s.unscaled_dpi / kPlainDpi;
  } else if (const auto dpi = s.xsettings_dpi ? s.xsettings_dpi : s.resource_dpi) {
    // A low dpi cannot shrink the window scale: 96 dpi with a window scale of 2 stays 2.
    scale = std::max(scale, *dpi / kPlainDpi);
  }
  // For 110 dpi, 1.146 times 4 is 4.58, which rounds to 5 and gives 1.25.
  scale = std::round(scale * 4) / 4;
  return std::clamp(scale, 1.0, 4.0);
}

// One malformed setting fails the whole parse, so a caller gets either every setting read or an
// error, never a partial result.
Result<XSettings> parse_xsettings(std::string_view bytes) {
  XSettingsReader in(bytes);
  // The header is the byte order, three unused bytes, the serial and the count: 12 bytes in all.
  if (!in.has(12)) return Error("the settings are " + std::to_string(bytes.size()) + " bytes, too short for their header");
  const uint8_t order = in.u8();
  if (order > 1) return Error("the settings name no byte order (" + std::to_string(order) + ")");
  in.big_endian = order == 1;
  in.skip(3);
  XSettings settings;
  settings.serial = in.u32();
  const uint32_t count = in.u32();
  // The count comes from the data and may be too large; the check at the top of each round then
  // ends the loop with an error instead of reading past the end.
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = "setting " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (!in.has(4)) return Error(where + " is cut off at byte " + std::to_string(in.at()));
    const uint8_t type = in.u8();
    in.skip(1);
    const uint16_t name_length = in.u16();
    if (!in.has(name_length)) return Error(where + " has its name cut off");
    const std::string name(in.text(name_length));
    in.align();
    if (!in.has(4)) return Error(where + " (" + name + ") is cut off");
    in.skip(4);  // the serial of its last change
    switch (type) {
      case 0:
        if (!in.has(4)) return Error(where + " (" + name + ") has its number cut off");
        // The cast brings negative values back: 0xFFFFFFFF becomes -1.
        settings.integers[name] = static_cast<int32_t>(in.u32());
        break;
      case 1: {
        if (!in.has(4)) return Error(where + " (" + name + ") has its text cut off");
        const uint32_t length = in.u32();
        if (!in.has(length)) return Error(where + " (" + name + ") has its text cut off");
        settings.strings[name] = std::string(in.text(length));
        in.align();
        break;
      }
      case 2:
        if (!in.has(8)) return Error(where + " (" + name + ") has its colour cut off");
        in.skip(8);
        break;
      default:
        // The length of an unknown type's value is unknown too, so the settings after it cannot be
        // found.
        return Error(where + " (" + name + ") is of no known type (" + std::to_string(type) + ")");
    }
  }
  return settings;
}

std::optional<double> resource_dpi(std::string_view resources) {
  std::optional<double> dpi;
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    // A last line without a newline leaves nothing to go on with, which ends the loop.
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (name != "Xft.dpi" && name != "Xft*dpi" && name != "*dpi" && name != "*.dpi") continue;
    // Copied because strtod needs a terminated string, which a view into the resources is not.
    const std::string value(line.substr(colon + 1));
    char* after = nullptr;
    errno = 0;
    const double number = std::strtod(value.c_str(), &after);
    while (*after == ' ' || *after == '\t' || *after == '\r') ++after;
    // The more particular name wins, as in the resource database.
    if (after != value.c_str() && *after == '\0' && errno == 0 && (name == "Xft.dpi" || !dpi)) dpi = positive(number);
  }
  return dpi;
}

std::optional<int> gdk_scale_from(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long scale = std::strtol(value, &end, 10);
  // Any character left over refuses the value, so "2x" and "1.5" give none; the upper bound also
  // keeps the cast to int in range.
  if (*end != '\0' || errno != 0 || scale < 1 || scale > 64) return std::nullopt;
  return static_cast<int>(scale);
}

DesktopScaleWatch::DesktopScaleWatch(xcb_connection_t* connection, int screen_number, xcb_window_t root)
    : connection_(connection), root_(root) {
  selection_ = intern(connection, "_XSETTINGS_S" + std::to_string(screen_number));
  settings_atom_ = intern(connection, "_XSETTINGS_SETTINGS");
  manager_atom_ = intern(connection, "MANAGER");
  resources_atom_ = intern(connection, "RESOURCE_MANAGER");
  // The resources change on the root window, and a new settings manager announces itself to it.
  also_select(connection, root, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  const char* gdk_scale = std::getenv("GDK_SCALE");
  settings_.gdk_scale = gdk_scale_from(gdk_scale);
  if (gdk_scale != nullptr && *gdk_scale != '\0' && !settings_.gdk_scale)
    std::fprintf(stderr, "orbitnest: GDK_SCALE=%s is no whole number from 1; left out of the scale\n", gdk_scale);
  find_manager();
  read_resources();
  xcb_flush(connection);
}

void DesktopScaleWatch::find_manager() {
  // Cleared first, so a failed reply or a selection without an owner leaves no old window behind.
  manager_ = XCB_WINDOW_NONE;
  auto* owner = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  if (owner != nullptr) manager_ = owner->owner;
  std::free(owner);
  // Asked before its settings are read, so that no change between the two goes unseen.
  if (manager_ != XCB_WINDOW_NONE)
    also_select(connection_, manager_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  read_xsettings();
}

void DesktopScaleWatch::read_xsettings() {
  // Dropped before anything can return early, so values of a manager that has gone or become
  // unreadable do not linger in the scale.
  settings_.window_scale.reset();
  settings_.xsettings_dpi.reset();
  settings_.unscaled_dpi.reset();
  if (manager_ == XCB_WINDOW_NONE) return;
  const auto bytes = property(connection_, manager_, settings_atom_);
  if (!bytes) return;
  const auto parsed = parse_xsettings(*bytes);
  if (!parsed) {
    const std::string fault = parsed.error().to_string();
    // The same fault is written once, however often the property changes; a good read clears the
    // memory, so a later recurrence is written again.
    if (fault != reported_)
      std::fprintf(stderr, "orbitnest: the desktop's settings (XSETTINGS) are unreadable: %s; their scale is left out\n",
                   fault.c_str());
    reported_ = fault;
    return;
  }
  reported_.clear();
  const auto integer = [&](std::string_view name) -> std::optional<int32_t> {
    const auto it = parsed->integers.find(name);
    return it != parsed->integers.end() ? std::optional<int32_t>(it->second) : std::nullopt;
  };
  if (const auto scale = integer("Gdk/WindowScalingFactor"); scale && *scale >= 1) settings_.window_scale = *scale;
  // Dots per inch times 1024; -1 for the default.
  if (const auto dpi = integer("Xft/DPI")) settings_.xsettings_dpi = positive(*dpi / 1024.0);
  // A value of 122880 is 120 dots per inch.
  if (const auto dpi = integer("Gdk/UnscaledDPI")) settings_.unscaled_dpi = positive(*dpi / 1024.0);
}

void DesktopScaleWatch::read_resources() {
  const auto text = property(connection_, root_, resources_atom_);
  // When the property has been removed, the old dpi goes with it.
  settings_.resource_dpi = text ? resource_dpi(*text) : std::nullopt;
}

bool DesktopScaleWatch::notice(const xcb_generic_event_t* event) {
  const double before = scale();
  // The top bit marks events sent by another client, as the MANAGER announcement is, so it is
  // masked off before the kinds are compared.
  switch (event->response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (e->window == root_ && e->atom == resources_atom_) {
        read_resources();
      } else if (e->window == manager_ && manager_ != XCB_WINDOW_NONE && e->atom == settings_atom_) {
        read_xsettings();
      } else {
        return false;
      }
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // The second data word names the selection taken, so managers of other selections, another
      // screen's settings included, are passed over.
      if (e->window != root_ || e->type != manager_atom_ || e->data.data32[1] != selection_) return false;
      find_manager();
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      if (manager_ == XCB_WINDOW_NONE || e->window != manager_) return false;
      // The settings manager quit; another may already have taken its place.
      find_manager();
      break;
    }
    default:
      return false;
  }
  // find_manager() may have queued a request for the new manager's events, which must reach the
  // server for its changes to be seen.
  xcb_flush(connection_);
  // Many rereads change nothing here: a new theme rewrites the same property, and the caller is
  // then spared a rescale.
  return scale() != before;
}

}  // namespace orbitnest::appkit::draw::x11
