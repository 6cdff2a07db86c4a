/*
 * Builds the right-click menu and carries out the command chosen from it. What was clicked (link,
 * image, selection) decides which items are inserted at the top, while the navigation and page
 * items are appended in every case. When an item is picked, the engine calls back with its id and
 * the click's parameters, and a switch passes the work to the window code, the browser or its
 * host. The handler keeps nothing between the two calls except the tab id, so the second call
 * works from its own parameters alone.
 */
#include "app/cef_app/handler/context_menu_handler.h"

#include "app/mac/mod/agent_launch.h"
#include "app/mac/mod/media_commands.h"
#include "app/mac/mod/monitor_jobs.h"
#include "app/mac/mod/page_output_commands.h"
#include "app/mac/mod/pasteboard.h"
#include "app/mac/mod/popup_windows.h"
#include "app/mac/mod/reading_list_clips.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/tab_arrangement_commands.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/vault_actions.h"
#include "platform/base/text.h"
#include "platform/cef/browser.h"

namespace orbitnest::cef_app::handler {
namespace {

bool blank(std::string_view text) {
  return text::trim(text).empty();
}

bool shows_link(const cef::ContextMenuParams& params) {
  return !blank(params.link_url);
}

// Both conditions are needed: other media with a source address gets no image items, and neither
// does an image whose address is blank.
bool shows_image(const cef::ContextMenuParams& params) {
  return params.media_type == cef::ContextMenuMediaType::image && !blank(params.source_url);
}

bool shows_selection(const cef::ContextMenuParams& params) {
  return !blank(params.selection_text);
}

// Gives the word that names the requested action to run_ai_on_selection. "improve" is the default
// branch, so a further AI command needs its own case here, or it would silently run as "improve".
const char* ai_kind(int command_id) {
  switch (command_id) {
    case kMenuAiSummarize:
      return "summarize";
    case kMenuAiExplain:
      return "explain";
    case kMenuAiTranslate:
      return "translate";
    default:
      return "improve";
  }
}

}  // namespace

std::string search_selection_label(std::string_view selection) {
  const std::string_view trimmed = text::trim(selection);
  std::string shown(trimmed);
  // A trimmed selection of 24 characters is shown whole; one of 25 becomes its first 24 and three
  // dots. Measuring after the trim keeps surrounding white space from using up the limit.
  if (text::char_count(trimmed) >= 25)
    shown = std::string(text::first_chars(trimmed, 24)) + "...";
  return "Search Web for \"" + shown + "\"";
}

void ObContextMenuHandler::on_before_context_menu(std::shared_ptr<cef::Browser> browser,
                                                  std::shared_ptr<cef::Frame>,
                                                  const cef::ContextMenuParams& params,
                                                  cef::MenuModel& model) {
  // The next insert position, counted from the top of the menu. Each insert moves it on by one, so
  // the items appear in the order written here and push the engine's items down. For a link with
  // selected text, the link items take positions 0 to 3, the selection items 4 to 8, and the
  // separator goes in at 9.
  std::size_t at = 0;
  auto insert = [&](int id, const std::string& label) { model.insert_item_at(at++, id, label); };
  if (shows_link(params)) {
    insert(kMenuOpenLinkInNewTab, "Open Link in New Tab");
    insert(kMenuOpenLinkInSplitView, "Open Link in Split View");
    insert(kMenuPeekLink, "Peek Link (Shift+Click)");
    insert(kMenuCopyLinkAddress, "Copy Link Address");
  }
  if (shows_image(params)) {
    insert(kMenuOpenImageInNewTab, "Open Image in New Tab");
    insert(kMenuSaveImageAs, "Save Image As...");
    insert(kMenuCopyImageAddress, "Copy Image Address");
  }
  if (shows_selection(params)) {
    insert(kMenuSearchSelection, search_selection_label(params.selection_text));
    insert(kMenuAiSummarize, "AI: Summarize Selection");
    insert(kMenuAiExplain, "AI: Explain Selection");
    insert(kMenuAiTranslate, "AI: Translate Selection");
    insert(kMenuAiImprove, "AI: Improve Writing");
  }
  if (at > 0)
    model.insert_separator_at(at);

  // The count covers the engine's items as well as those just inserted. A menu that is still empty
  // gets no separator, so it does not open with one.
  if (model.get_count() > 0)
    model.add_separator();
  model.add_item(kMenuBack, "Back");
  // Without a browser the item is still shown, but disabled; the same goes for Forward.
  model.set_enabled(kMenuBack, browser && browser->can_go_back());
  model.add_item(kMenuForward, "Forward");
  model.set_enabled(kMenuForward, browser && browser->can_go_forward());
  model.add_item(kMenuReload, "Reload");
  model.add_separator();
  model.add_item(kMenuPinTab, "Pin / Unpin Tab");
  model.add_item(kMenuBookmarkPage, "Bookmark Page");
  model.add_item(kMenuSaveToReadingList, "Save to Reading List");
  model.add_item(kMenuMonitorPage, "Monitor Page Changes");
  model.add_item(kMenuReaderMode, "Reader Mode");
  model.add_item(kMenuPictureInPicture, "Picture-in-Picture");
  model.add_item(kMenuAutofillLogin, "Autofill Login");
  model.add_separator();
  model.add_item(kMenuScreenshotVisible, "Screenshot Visible Area");
  model.add_item(kMenuScreenshotFullPage, "Screenshot Full Page");
  model.add_item(kMenuSaveAsPdf, "Save as PDF...");
  model.add_item(kMenuPrint, "Print...");
  model.add_item(kMenuViewSource, "View Page Source");
  model.add_item(kMenuInspectElement, "Inspect Element");
}

bool ObContextMenuHandler::on_context_menu_command(std::shared_ptr<cef::Browser> browser,
                                                   std::shared_ptr<cef::Frame> frame,
                                                   const cef::ContextMenuParams& params,
                                                   int command_id,
                                                   int) {
  // Ids outside 26501 to 26528 are the engine's, and false leaves them to it. The test relies on
  // the browser's ids forming one unbroken range: a command added after the last one must also
  // move kLastMenuCommand, or it would be handed to the engine and never reach the switch.
  if (command_id < kFirstMenuCommand || command_id > kLastMenuCommand)
    return false;
  const std::string& link = params.link_url;
  const std::string& source = params.source_url;
  const std::string& selection = params.selection_text;
  // Null when there is no browser; the commands that go through the host test it before use.
  const auto host = browser ? browser->get_host() : nullptr;
  // The cases test their input again instead of relying on the menu having offered the item only
  // when it applied. A blank address or selection makes the command do nothing, yet it still
  // counts as handled.
  switch (command_id) {
    case kMenuOpenLinkInNewTab:
      if (!blank(link))
        mac::open_url_in_opener_window(tab_id_, link, true);
      break;
    case kMenuOpenLinkInSplitView:
      if (!blank(link))
        mac::open_url_in_split_view(tab_id_, link);
      break;
    case kMenuPeekLink:
      if (!blank(link))
        mac::open_link_in_peek(link);
      break;
    case kMenuCopyLinkAddress:
      if (!blank(link))
        mac::copy_text_to_pasteboard(link);
      break;
    case kMenuOpenImageInNewTab:
      if (!blank(source))
        mac::open_url_in_opener_window(tab_id_, source, true);
      break;
    case kMenuSaveImageAs:
      // The engine fetches the image as an ordinary download, so its file name and folder are
      // settled by the download handling and not here.
      if (!blank(source) && host)
        host->start_download(source);
      break;
    case kMenuCopyImageAddress:
      if (!blank(source))
        mac::copy_text_to_pasteboard(source);
      break;
    case kMenuSearchSelection:
      if (!blank(selection))
        mac::search_selection_in_new_tab(selection);
      break;
    // The four AI commands differ only in the word ai_kind finds for the id, so they share one
    // body.
    case kMenuAiSummarize:
    case kMenuAiExplain:
    case kMenuAiTranslate:
    case kMenuAiImprove:
      if (!blank(selection))
        mac::run_ai_on_selection(tab_id_, ai_kind(command_id), selection);
      break;
    case kMenuBack:
      if (browser)
        browser->go_back();
      break;
    case kMenuForward:
      if (browser)
        browser->go_forward();
      break;
    case kMenuReload:
      if (browser)
        browser->reload();
      break;
    case kMenuPinTab:
      mac::toggle_pin_tab(tab_id_);
      break;
    case kMenuBookmarkPage:
      // The address is the one from the menu's parameters, not one asked of the browser now.
      mac::toggle_bookmark_for_tab(tab_id_, params.page_url);
      break;
    case kMenuSaveToReadingList:
      mac::save_tab_to_reading_list(tab_id_);
      break;
    case kMenuMonitorPage:
      mac::add_current_page_to_monitor(tab_id_);
      break;
    case kMenuReaderMode:
      mac::toggle_reader_mode_for_tab(tab_id_);
      break;
    case kMenuPictureInPicture:
      mac::toggle_picture_in_picture(tab_id_);
      break;
    case kMenuAutofillLogin:
      mac::autofill_login_for_tab(tab_id_);
      break;
    case kMenuScreenshotVisible:
      // The flag selects the extent: false for the visible area, true for the full page.
      mac::capture_screenshot(tab_id_, false);
      break;
    case kMenuScreenshotFullPage:
      mac::capture_screenshot(tab_id_, true);
      break;
    case kMenuSaveAsPdf:
      mac::save_tab_as_pdf(tab_id_);
      break;
    case kMenuPrint:
      if (host)
        host->print();
      break;
    case kMenuViewSource:
      // The frame that was clicked comes first, so a click inside an embedded frame shows that
      // frame's source. The main frame stands in when no frame was given, and with neither nothing
      // happens.
      if (frame)
        frame->view_source();
      else if (auto main = browser ? browser->get_main_frame() : nullptr)
        main->view_source();
      break;
    case kMenuInspectElement:
      if (host)
        host->show_dev_tools();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace orbitnest::cef_app::handler
