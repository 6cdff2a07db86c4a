#include "platform/appkit/panels.h"

#include <algorithm>
#include <filesystem>

#include "platform/appkit/runtime.h"
#include "platform/base/text.h"

namespace orbitnest::appkit {
bool NSSavePanel::allows_file_type(std::string_view path) const {
  const auto& allowed = allowed_file_types;
  if (allowed.empty()) return true;
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
    return text::equals_ignore_ascii_case(a, extension);
  });
}

Ref<NSSavePanel> NSSavePanel::save_panel() {
  return std::make_shared<NSSavePanel>();
}

NSSavePanel::NSSavePanel() {
  set_objc_class(runtime::toolkit_class("NSSavePanel"));
  style_mask = NSWindowStyleMaskTitled;
  set_content_view(NSView::create({0, 0, 640, 420}));
}

NSModalResponse NSSavePanel::run_modal() {
  url.reset();
  NSApplication& app = NSApplication::shared();
  const NSModalResponse response = app.modal_script().run_panel(*this);
  if (response != NSModalResponseOK) {
    url.reset();
    return response;
  }
  if (url) check_choice(*url);
  return response;
}

void NSSavePanel::check_choice(const NSURL& choice) const {
  if (!allows_file_type(choice.path())) {
    throw UnscriptedModalError("save panel \"" + title + "\" does not allow the name " + choice.path());
  }
}

Ref<NSOpenPanel> NSOpenPanel::open_panel() {
  return std::make_shared<NSOpenPanel>();
}

NSOpenPanel::NSOpenPanel() {
  set_objc_class(runtime::toolkit_class("NSOpenPanel"));
}

std::vector<NSURL> NSOpenPanel::urls() const {
  if (!url) return {};
  return {*url};
}

void NSOpenPanel::check_choice(const NSURL& choice) const {
  std::error_code error;
  const bool is_folder = std::filesystem::is_directory(choice.path(), error);
  const bool exists = std::filesystem::exists(choice.path(), error);
  const auto refuse = [&](const char* why) {
    throw UnscriptedModalError("open panel \"" + title + "\" " + why + ": " + choice.path());
  };
  if (exists && is_folder && !can_choose_directories) refuse("does not choose folders");
  if (exists && !is_folder && !can_choose_files) refuse("does not choose files");
  if (!is_folder && !allows_file_type(choice.path())) {
    refuse("does not allow the file type");
  }
}

}  // namespace orbitnest::appkit
