#pragma once

// The shield's controls in the settings window: downloading the public filter lists (on a worker
// thread, the outcome coming back as a task), the Shield exceptions list and the user's own rules
// file. Every message goes to the window's settings message line. Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "app/mac/mod/window_id.h"
#include "core/adblock/filter_lists.h"

namespace orbitnest::appkit {
class NSObject;
}

namespace orbitnest::mac {

// Where the filter lists are downloaded from: the public lists, unless a test points them at a
// local server.
std::vector<adblock::FilterListSource>& filter_list_sources();

// Announces the download in the window's message line and starts it on a worker thread; the
// outcome comes back as a task that reloads the shield and reports the rule count.
void trigger_filter_list_update(WindowId window_id);

// What the finished download reports, and the shield reloaded first when it succeeded: the text
// for the settings message line. `error` is the download's outermost message.
std::string apply_filter_list_outcome(const std::optional<std::string>& error);

// Writes the rules editor's text as the user's rules file and reloads the window's shield; the
// text for the settings message line.
std::string save_custom_adblock_rules(WindowId window_id, std::string_view text);

// Empties the Shield exceptions of the target window's shield and settings, saved and copied to
// every window.
void clear_shield_exceptions();
// Resumes the shield on the exception at that index of the target window's settings; an index
// past the end changes nothing and says nothing.
void remove_shield_exception_at(std::size_t index);

}  // namespace orbitnest::mac
