#pragma once

// Getting a page out of the browser: the engine's print dialog, a PDF written by the engine and
// PNG screenshots (visible area or full page) taken over DevTools on a worker thread. UI thread
// only, except the worker.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mac/mod/ui_task.h"
#include "app/mac/mod/window_id.h"
#include "platform/cef/browser.h"

namespace orbitnest::mac {

void print_active_tab();
// "{stem}.pdf": the title's first 40 characters, each letter, digit or "-" kept and anything
// else made "_", then "_" stripped from both ends; "page" when nothing is left.
std::string suggested_pdf_name(std::string_view title);
// Asks for a file and has the engine print the tab to it; nothing without a live page.
void save_tab_as_pdf(std::uint64_t tab_id);
void save_active_tab_as_pdf();

// The engine reports the written PDF here; a written file is shown selected in the file manager.
class ObPdfPrintCallback final : public cef::PdfPrintCallback {
 public:
  explicit ObPdfPrintCallback(std::string path) : path_(std::move(path)) {}
  void on_pdf_print_finished(const std::string& path, bool ok) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Captures the tab's own page on a worker; the picture goes to the pasteboard and a new file in
// the download folder, a failure to an alert.
void capture_screenshot(std::uint64_t tab_id, bool full_page);
void capture_active_screenshot(bool full_page);

// A screenshot's result back on the UI thread.
class ScreenshotCapturedTask final : public UiTask {
 public:
  ScreenshotCapturedTask(std::vector<std::uint8_t> png, std::optional<std::string> error,
                         WindowId window_id, bool full_page)
      : png_(std::move(png)), error_(std::move(error)), window_id_(window_id),
        full_page_(full_page) {}

 protected:
  void run() override;

 private:
  std::vector<std::uint8_t> png_;
  std::optional<std::string> error_;
  WindowId window_id_ = 0;
  bool full_page_ = false;
};

}  // namespace orbitnest::mac
