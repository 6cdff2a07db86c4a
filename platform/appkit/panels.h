#pragma once

// Open and save panels, answered by the modal script. A scripted choice the panel would not let
// the user make (a file type it does not allow, a folder where only files count or the other way
// round) fails loudly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit {

class NSSavePanel : public NSWindow {
 public:
  static Ref<NSSavePanel> save_panel();
  NSSavePanel();

  std::string prompt;
  std::string message;
  std::string name_field_string_value;
  std::optional<NSURL> directory_url;
  bool shows_hidden_files = false;
  bool can_create_directories = true;
  // File extensions without the dot; empty allows every file.
  std::vector<std::string> allowed_file_types;
  // Whether the name's extension is one of `allowed_file_types` (any name when there are none).
  bool allows_file_type(std::string_view path) const;
  // The chosen item after OK.
  std::optional<NSURL> url;

  // `runModal`: main thread only; NSModalResponseOK (1) or NSModalResponseCancel (0).
  NSModalResponse run_modal();

 protected:
  virtual void check_choice(const NSURL& choice) const;
};

class NSOpenPanel : public NSSavePanel {
 public:
  static Ref<NSOpenPanel> open_panel();
  NSOpenPanel();

  bool can_choose_files = true;
  bool can_choose_directories = false;
  bool allows_multiple_selection = false;
  std::vector<NSURL> urls() const;

 protected:
  void check_choice(const NSURL& choice) const override;
};

}  // namespace orbitnest::appkit
