/*
 * Prints the active page, saves a tab as a PDF and captures a tab as a PNG. Each of these copies
 * what it needs out of the window under a short lease and gives the window back before it opens a
 * panel, calls the engine or starts a job. A PDF's result arrives in ObPdfPrintCallback, which
 * moves to the UI thread; a screenshot's arrives as a ScreenshotCapturedTask posted by the
 * background job. That task looks its window up again by id, since the window may have closed in
 * the meantime.
 */
#include "app/mac/mod/page_output_commands.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "app/mac/dialogs/dialogs.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_page_target.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/mod/worker_pool.h"
#include "core/cdp/session.h"
#include "core/cdp/targets.h"
#include "core/newtab/newtab.h"
#include "core/persistence/url_helpers.h"
#include "core/state/clock.h"
#include "platform/appkit/pasteboard.h"
#include "platform/base/text.h"

namespace orbitnest::mac {

namespace {

// Returns shared ownership, so the caller can go on using the browser after it has given the
// window back. Null when the tab has no entry.
std::shared_ptr<cef::Browser> live_browser(const BrowserUi& ui, std::uint64_t tab_id) {
  auto found = ui.tab_browsers.find(tab_id);
  return found != ui.tab_browsers.end() ? found->second : nullptr;
}

std::optional<std::uint64_t> active_tab_of_target() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return std::nullopt;
  return handle->take()->store.active_tab_id();
}

// Falls back to the target window when no window holds the tab, so a caller must still expect the
// tab to be absent from the store it gets.
BrowserUiHandle window_holding(std::uint64_t tab_id) {
  if (BrowserUiHandle handle = ui_for_tab(tab_id))
    return handle;
  return ui_rc();
}

// One code point of UTF-8 at `at`, with its length; a broken byte stands alone.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 110 starts two bytes, 1110 three and 11110
  // four. Anything else is taken as one byte.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                   : (lead >> 3) == 0x1E    ? 4
                                                            : 1;
  // A sequence cut off by the end of the text is read as one byte, which keeps the loop below
  // inside the view.
  if (at + length > text.size())
    length = 1;
  // The mask drops the length bits: for three bytes 0x3F >> 2 leaves 0x0F. The bytes E2 82 AC give
  // 0x2, then 0x82, then 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    // Using up just the lead byte lets the caller resume right behind it, so a valid character
    // that follows is not swallowed.
    if ((next & 0xC0) != 0x80)
      return {0xFFFD, 1};
    value = (value << 6) | (next & 0x3F);
  }
  return {length == 1 && lead >= 0x80 ? 0xFFFD : value, length};
}

// Letters and digits of the scripts a title is likely to use: ASCII, and every code point past
// the Latin-1 punctuation that is not a space or a symbol block we know of.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80)
    return std::isalnum(static_cast<int>(c)) != 0;
  if (c < 0xC0)
    return c == 0xAA || c == 0xB5 || c == 0xBA;
  // The multiplication and division signs sit among the Latin-1 letters and have to be picked out
  // by hand.
  if (c == 0xD7 || c == 0xF7)
    return false;
  // An en dash, U+2013, falls in the first range and so becomes "_" in a file name, while U+00E9
  // passes all these tests and is kept.
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF0F) || c == 0xFFFD || (c >= 0x1F000 && c <= 0x1FAFF)) {
    return false;
  }
  return true;
}

}  // namespace

void print_active_tab() {
  BrowserUiHandle handle = ui_rc();
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  {
    auto ui = handle->take();
    if (auto active = ui->store.active_tab_id())
      browser = live_browser(*ui, *active);
  }
  if (browser) {
    if (auto host = browser->get_host())
      host->print();
  }
}

std::string suggested_pdf_name(std::string_view title) {
  std::string stem;
  std::size_t at = 0;
  // Counts code points, not bytes, so the cut at 40 never splits a character.
  for (int taken = 0; at < title.size() && taken < 40; ++taken) {
    const auto [c, length] = code_point_at(title, at);
    if (c == '-' || is_alphanumeric(c))
      stem.append(title.substr(at, length));
    else
      stem.push_back('_');
    at += length;
  }
  // Only the ends are stripped: "Q3 Report: Draft!" becomes "Q3_Report__Draft_" and then
  // "Q3_Report__Draft.pdf", with the inner pair kept.
  const auto first = stem.find_first_not_of('_');
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of('_') - first + 1);
  return fmt::format("{}.pdf", stem.empty() ? "page" : stem);
}

void save_tab_as_pdf(std::uint64_t tab_id) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  std::shared_ptr<cef::Browser> browser;
  std::string title = "page";
  std::filesystem::path folder;
  {
    auto ui = handle->take();
    if (const state::TabMeta* tab = ui->store.tab(tab_id))
      title = tab->title;
    browser = live_browser(*ui, tab_id);
    folder = ui->config.effective_download_dir();
  }
  if (!browser)
    return;
  const auto chosen =
      dialogs::pick_save_file_panel("Save Page as PDF", suggested_pdf_name(title), folder);
  if (!chosen)
    return;
  const std::string path = *chosen;
  cef::PdfPrintSettings settings;
  settings.scale = 1.0;
  settings.print_background = true;
  // The callback holds its own copy of the chosen path, because the answer may come after this
  // function has returned.
  if (auto host = browser->get_host())
    host->print_to_pdf(path, settings, std::make_shared<ObPdfPrintCallback>(path));
}

void save_active_tab_as_pdf() {
  if (auto active = active_tab_of_target())
    save_tab_as_pdf(*active);
}

void ObPdfPrintCallback::on_pdf_print_finished(const std::string& path, bool ok) {
  // The engine may answer on a thread of its own; the file manager is asked from the UI thread.
  // A failure shows nothing: there is no file to point at.
  if (!ok)
    return;
  std::string written = path.empty() ? path_ : path;
  post_ui_work([written = std::move(written)] {
    // With an error code, exists() returns false on a failed lookup instead of throwing out of the
    // posted work.
    std::error_code error;
    if (!std::filesystem::exists(written, error))
      return;
    appkit::NSWorkspace::shared_workspace().activate_file_viewer_selecting_urls(
        {appkit::NSURL::file_url_with_path(written)});
  });
}

void capture_screenshot(std::uint64_t tab_id, bool full_page) {
  BrowserUiHandle handle = window_holding(tab_id);
  if (!handle)
    return;
  WindowId window_id = 0;
  std::uint16_t port = 0;
  Result<std::string> target_id = Error("");
  {
    auto ui = handle->take();
    window_id = ui->window_id;
    port = ui->cdp_port;
    // The engine's id of the tab's page: no other page (another window's, perhaps a private
    // one, or one that claims to be this tab) can be taken for it.
    target_id = tab_page_target_id(*ui, tab_id);
  }
  // The job captures plain values and never the window, which belongs to the UI thread. A failed
  // id lookup travels along as the error inside target_id.
  const bool started = background_jobs().post([target_id = std::move(target_id), window_id, port,
                                                full_page](std::stop_token) {
    std::vector<std::uint8_t> png;
    std::optional<std::string> error;
    Result<std::string> target =
        target_id ? cdp::find_page_target_ws(port, *target_id) : Result<std::string>(target_id.error());
    // The chain stops at the first failure and keeps its message. A session declared in a
    // condition lives on through the later branches, so it is still there while the picture is
    // taken.
    if (!target) {
      error = target.error().message();
    } else if (auto session = cdp::CdpSession::connect(*target); !session) {
      error = session.error().message();
    } else if (auto picture = session->capture_screenshot_png(full_page); !picture) {
      error = picture.error().message();
    } else {
      png = std::move(*picture);
    }
    post_ui_task(std::make_shared<ScreenshotCapturedTask>(std::move(png), std::move(error),
                                                          window_id, full_page));
  });
  // With no worker to post the result, the same task is run right here, so this failure reaches
  // the user through the same alert.
  if (!started)
    ScreenshotCapturedTask({}, "no background thread could be started", window_id, full_page)
        .execute();
}

void capture_active_screenshot(bool full_page) {
  if (auto active = active_tab_of_target())
    capture_screenshot(*active, full_page);
}

void ScreenshotCapturedTask::run() {
  if (error_) {
    dialogs::show_js_alert("Screenshot Failed", *error_);
    return;
  }
  if (png_.empty())
    return;
  auto& pasteboard = appkit::NSPasteboard::general_pasteboard();
  // The pasteboard is filled before the file is written, so a failed write still leaves the
  // picture ready to paste.
  pasteboard.clear_contents();
  pasteboard.set_data(png_, appkit::NSPasteboardTypePNG);

  BrowserUiHandle handle = ui_for_id(window_id_);
  if (!handle)
    handle = ui_rc();
  std::filesystem::path folder;
  if (handle)
    folder = handle->take()->config.effective_download_dir();
  else
    folder = config::AppConfig{}.effective_download_dir();
  // An error here is not lost on the outcome: if the folder cannot be written to, the stream below
  // fails and no download row is added.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // The time is cut to whole seconds: 1700000000123 ms gives "orbitnest_visible_1700000000.png".
  // Two captures of one kind within a second build the same name, hence the call to
  // unique_download_path.
  const std::string name = fmt::format("orbitnest_{}_{}.png", full_page_ ? "fullpage" : "visible",
                                       state::now_unix_ms() / 1000);
  const std::filesystem::path path = persistence::unique_download_path(folder, name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png_.data()), static_cast<std::streamsize>(png_.size()));
    if (!out.good())
      return;
  }
  if (!handle)
    return;
  // The stream's block has ended, so the file is closed before a row points to it. The row starts
  // out complete; with three rows already listed its id is 900003.
  auto ui = handle->take();
  DownloadState row;
  row.name = path.filename().string();
  row.path = path.string();
  row.id = 900000 + static_cast<std::uint32_t>(ui->downloads.size());
  row.percent = 100;
  row.complete = true;
  ui->downloads.push_back(std::move(row));
  ui->refresh_all();
}

}  // namespace orbitnest::mac
