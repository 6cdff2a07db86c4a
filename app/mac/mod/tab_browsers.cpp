#include "app/mac/mod/tab_browsers.h"

namespace orbitnest::mac {

void spawn_cef_browser_for_tab(std::uint64_t, const std::string&, config::ThemeMode,
                               std::shared_ptr<adblock::AdBlocker>, appkit::NSView*,
                               std::shared_ptr<cef::RequestContext>, double, double) {}

void on_tab_browser_created(std::uint64_t, const std::shared_ptr<cef::Browser>&) {}
void on_tab_do_close(std::uint64_t, const std::shared_ptr<cef::Browser>&) {}
void on_tab_before_close(std::uint64_t, const std::shared_ptr<cef::Browser>&) {}

}  // namespace orbitnest::mac
