#pragma once

// Where each built-in palette command goes: an action of the window's action target (the
// selector, with the tag its sender carries, or a nil sender), or a command of its own.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbitnest::mac {

struct PaletteRoute {
  // The selector, or for a command of its own what it does.
  std::string_view target;
  std::optional<std::int64_t> tag;
  void (*run)() = nullptr;
};

// Empty for a code outside 0 to 48.
PaletteRoute palette_route(std::uint8_t code);

}  // namespace orbitnest::mac
