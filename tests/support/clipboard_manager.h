#pragma once

// A desktop's clipboard manager on an X server, as desktops run one: it owns CLIPBOARD_MANAGER
// and, asked to SAVE_TARGETS by the clipboard's owner, reads the clipboard's text before it
// answers, so what a program copied outlives the program.

#include <memory>
#include <string>

namespace orbitnest::testing {

class ClipboardManager {
 public:
  explicit ClipboardManager(const std::string& display);
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // The text it kept once asked; empty before.
  std::string kept() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orbitnest::testing
