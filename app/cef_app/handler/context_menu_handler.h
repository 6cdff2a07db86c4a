#pragma once

// The page's right-click menu of one tab's browser: the browser's own link, image and selection
// commands go above the engine's items, navigation and page commands below them. Every command
// acts on the tab this handler carries (a split's other pane, a popup, the peek), never on
// whichever tab happens to be active. UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cef/client.h"

namespace orbitnest::cef_app::handler {

// The browser's own command ids; the engine's items keep theirs.
enum ContextMenuCommand : int {
  kMenuOpenLinkInNewTab = 26501,
  kMenuCopyLinkAddress = 26502,
  kMenuPinTab = 26503,
  kMenuBookmarkPage = 26504,
  kMenuInspectElement = 26505,
  kMenuOpenLinkInSplitView = 26506,
  kMenuBack = 26507,
  kMenuForward = 26508,
  kMenuReload = 26509,
  kMenuOpenImageInNewTab = 26510,
  kMenuSaveImageAs = 26511,
  kMenuCopyImageAddress = 26512,
  kMenuSearchSelection = 26513,
  kMenuReaderMode = 26514,
  kMenuAutofillLogin = 26515,
  kMenuSaveAsPdf = 26516,
  kMenuPrint = 26517,
  kMenuViewSource = 26518,
  kMenuPeekLink = 26519,
  kMenuAiSummarize = 26520,
  kMenuAiExplain = 26521,
  kMenuAiTranslate = 26522,
  kMenuAiImprove = 26523,
  kMenuSaveToReadingList = 26524,
  kMenuPictureInPicture = 26525,
  kMenuScreenshotVisible = 26526,
  kMenuScreenshotFullPage = 26527,
  kMenuMonitorPage = 26528,
};
inline constexpr int kFirstMenuCommand = kMenuOpenLinkInNewTab;
inline constexpr int kLastMenuCommand = kMenuMonitorPage;

// "Search Web for "…"": a long selection is cut to its first 24 characters and "...".
std::string search_selection_label(std::string_view selection);

class ObContextMenuHandler : public cef::ContextMenuHandler {
 public:
  explicit ObContextMenuHandler(std::uint64_t tab_id) : tab_id_(tab_id) {}

  void on_before_context_menu(std::shared_ptr<cef::Browser> browser,
                              std::shared_ptr<cef::Frame> frame,
                              const cef::ContextMenuParams& params,
                              cef::MenuModel& model) override;
  // True for the browser's own ids, also when there was nothing to act on; the engine runs
  // its own commands.
  bool on_context_menu_command(std::shared_ptr<cef::Browser> browser,
                               std::shared_ptr<cef::Frame> frame,
                               const cef::ContextMenuParams& params,
                               int command_id,
                               int event_flags) override;

 private:
  std::uint64_t tab_id_;
};

}  // namespace orbitnest::cef_app::handler
