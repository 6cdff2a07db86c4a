#pragma once

// The scale the desktop asks its programs to draw at, read where the other toolkits read it: the
// desktop's settings manager (XSETTINGS: `Xft/DPI`, `Gdk/WindowScalingFactor`,
// `Gdk/UnscaledDPI`), the `Xft.dpi` X resource and $GDK_SCALE. Followed while running: the
// settings manager and the resources announce their changes as property changes.
//
// How they combine, as GTK combines them (a person who set any of them sees the browser as large
// as the rest of the desktop):
// - the window scale is $GDK_SCALE, else `Gdk/WindowScalingFactor`, else 1;
// - a settings manager that says `Gdk/UnscaledDPI` gives the text scale apart from the window
//   scale, and the two multiply (GNOME's: window scale 2, text scaling 1.25 is 2.5);
// - else the dots per inch (`Xft/DPI`, else the `Xft.dpi` resource) say how large everything is
//   (96 is 1x, 192 is 2x), and include the window scale as desktops set it: the larger of the
//   window scale and dpi/96 (`Xft.dpi: 192` with GDK_SCALE=2 is 2x, not 4x).
// The scale is rounded to a quarter (Xft.dpi 100 stays 1x, 120 is 1.25x) and kept from 1 to 4.

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::appkit::draw::x11 {

// What the desktop says about its scale; each part absent when the desktop does not say it.
struct DesktopScaleSettings {
  std::optional<int> gdk_scale;            // $GDK_SCALE
  std::optional<int> window_scale;         // XSETTINGS Gdk/WindowScalingFactor
  std::optional<double> xsettings_dpi;     // XSETTINGS Xft/DPI, in dots per inch
  std::optional<double> unscaled_dpi;      // XSETTINGS Gdk/UnscaledDPI, in dots per inch
  std::optional<double> resource_dpi;      // the Xft.dpi resource

  bool operator==(const DesktopScaleSettings&) const = default;
};

// Device pixels per point for these settings (1 when they say nothing).
double desktop_scale(const DesktopScaleSettings& settings);

// The integer and string settings of an XSETTINGS property (`_XSETTINGS_SETTINGS`), by name;
// colours are read past.
struct XSettings {
  uint32_t serial = 0;
  std::map<std::string, int32_t, std::less<>> integers;
  std::map<std::string, std::string, std::less<>> strings;
};
Result<XSettings> parse_xsettings(std::string_view bytes);

// The `Xft.dpi` of the resource database text (the root window's RESOURCE_MANAGER, as xrdb
// loads it); none when it names no dpi or one that is no positive number.
std::optional<double> resource_dpi(std::string_view resources);

// $GDK_SCALE's value as GTK takes it: a whole number from 1; none for anything else.
std::optional<int> gdk_scale_from(const char* value);

// The desktop's scale on one X connection, read at once and again whenever an event the
// connection passes on says it may have changed. Main thread only.
class DesktopScaleWatch {
 public:
  // Asks the server for property changes of the root window and of the settings manager's
  // window; reads the settings (with $GDK_SCALE as it is now).
  DesktopScaleWatch(xcb_connection_t* connection, int screen_number, xcb_window_t root);

  const DesktopScaleSettings& settings() const { return settings_; }
  double scale() const { return desktop_scale(settings_); }
  // Looks at one event the connection read (any); true when the scale changed with it.
  bool notice(const xcb_generic_event_t* event);

 private:
  void find_manager();
  void read_xsettings();
  void read_resources();

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t selection_ = XCB_ATOM_NONE;  // _XSETTINGS_S<screen>
  xcb_atom_t settings_atom_ = XCB_ATOM_NONE;  // _XSETTINGS_SETTINGS
  xcb_atom_t manager_atom_ = XCB_ATOM_NONE;  // MANAGER
  xcb_atom_t resources_atom_ = XCB_ATOM_NONE;  // RESOURCE_MANAGER
  xcb_window_t manager_ = XCB_WINDOW_NONE;
  DesktopScaleSettings settings_;
  // The last unreadable settings reported, so that one fault is written once.
  std::string reported_;
};

}  // namespace orbitnest::appkit::draw::x11
