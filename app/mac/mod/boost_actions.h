#pragma once

// The user's boosts on the window side: the one store of the process, the script a loading page
// gets, and the settings window's add, toggle and delete. Main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/mac/mod/app_stores.h"

namespace orbitnest::mac {

// Runs `use` on the boosts, loading them first when they are not loaded yet. `use` must not
// reach the store again.
template <typename F>
decltype(auto) with_boosts(F&& use) {
  if (!BOOSTS)
    BOOSTS = power::BoostStore::load();
  return std::forward<F>(use)(*BOOSTS);
}

// The script a page at this address gets when it has loaded; none when no enabled boost matches.
std::optional<std::string> boost_js_for_url(std::string_view url);
// Adds a boost and saves the store; false (nothing changed) when the input is refused.
bool add_boost_from_settings(std::string_view name, std::string_view pattern, std::string_view css,
                             std::string_view js);
// Removes or flips the boost at that position and saves; an index past the end changes nothing.
void delete_boost_at(std::size_t index);
void toggle_boost_at(std::size_t index);

// The settings window's message after adding a boost with this name (or a refused one).
std::string add_boost_notice(bool added, std::string_view name);

}  // namespace orbitnest::mac
