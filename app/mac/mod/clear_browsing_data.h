#pragma once

// Clearing browsing data from the settings window: the window's four choices and the command
// that deletes the chosen kinds after a confirmation. Main thread only.

#include <string>
#include <vector>

namespace orbitnest::mac {

struct BrowserUi;

// The Clear Browsing Data choices, by tag.
enum ClearDataChoice : unsigned { kClearHistory = 0, kClearCookiesAndSiteData = 1,
                                  kClearAuthAndSsl = 2, kClearDownloadsList = 3 };

// Asks, then deletes what the target window's choices name: history, cookies with every site's
// stored data and the cache (in the engine's profile and every isolated space), sign-in and
// certificate answers, finished downloads of the list.
void execute_clear_browsing_data();

// The origins whose stored data goes with the cookies: those of the cookies' domains, of every
// open tab and of the window's history, each once.
std::vector<std::string> origins_to_clear(const std::vector<std::string>& cookie_domains,
                                          const std::vector<std::string>& page_urls);

}  // namespace orbitnest::mac
