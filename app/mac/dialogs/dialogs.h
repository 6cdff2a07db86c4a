#pragma once

// Every modal question the browser asks: the page's JavaScript dialogs, sign-in, site
// permissions, saving a login, text input, destructive confirmations, backup passphrases, the
// importer's folder access, and the open and save panels. Each function builds its alert or
// panel, runs it modally and returns the answer as a plain value.
//
// Main thread only: anywhere else a function shows nothing and returns its negative answer at
// once (stated per function).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbitnest::mac::dialogs {

// The origin trimmed; "This page" when that leaves nothing.
std::string short_origin(std::string_view origin);

// "{origin} says" with the message and "OK". Off the main thread: nothing.
void show_js_alert(std::string_view origin, std::string_view message);
// "Confirm - {origin}": true for OK. Off the main thread: false.
bool show_js_confirm(std::string_view origin, std::string_view message);
// "Prompt - {origin}" with a field holding the default text: the field's text for OK, else
// none. Off the main thread: none.
std::optional<std::string> show_js_prompt(std::string_view origin, std::string_view message,
                                          std::string_view default_text);
// "Leave site?" or "Reload site?" (warning): true to leave or reload. Off the main thread: true.
bool show_before_unload_dialog(std::string_view message, bool is_reload);

struct SignIn {
  std::string user_name;
  std::string password;
  bool operator==(const SignIn&) const = default;
};
// "Sign in to {host}" with user-name and password fields: both answers (possibly empty) for
// Sign In, else none. Off the main thread: none.
std::optional<SignIn> show_http_auth_dialog(std::string_view host, std::string_view realm);

// The answers of the permission dialog.
inline constexpr uint8_t kAllowAlways = 0;
inline constexpr uint8_t kAllowOnce = 1;
inline constexpr uint8_t kBlock = 2;
inline constexpr uint8_t kNotAnswered = 3;
// "{origin} wants to use: {kinds}": Allow Always, Allow Once or Block. Return answers nothing;
// Escape (and a question nobody can answer) gives kNotAnswered, a refusal that stores nothing;
// keys and clicks before the question was seen answer nothing, and a question that appears while
// the person types leaves the keyboard where it was until clicked. Off the main thread:
// kNotAnswered.
uint8_t show_permission_dialog(std::string_view origin, std::string_view kinds_text);

// "Save login for {origin}?" with the user name in a field: the trimmed field text (possibly
// empty) for Save Login, else none. Off the main thread: none.
std::optional<std::string> show_save_login_prompt(std::string_view origin,
                                                  std::string_view user_name);

// A text field under a title and message: its text for the confirm button, else none. The
// placeholder is set only when it is not blank. Off the main thread: none.
std::optional<std::string> show_text_input_dialog(std::string_view title, std::string_view message,
                                                  std::string_view initial_value,
                                                  std::string_view placeholder,
                                                  std::string_view confirm_title);
// A warning with the confirm button and "Cancel": true for the confirm button. Off the main
// thread: false.
bool confirm_destructive_action(std::string_view title, std::string_view message,
                                std::string_view confirm_title);
// A passphrase, asked again after an empty answer or (with `confirm`) a confirmation that differs;
// none on Cancel. Off the main thread: none.
std::optional<std::string> show_passphrase_dialog(std::string_view title, std::string_view message,
                                                  bool confirm);
// The system blocked the importer's access to the browser's files: true when the user chose to
// open the Full Disk Access settings. Off the main thread: false.
bool show_permission_blocked_import_alert(std::string_view browser_name);

// Panels; each returns the chosen path, or none when cancelled (and off the main thread). A start
// folder is used only when something exists at that path.
std::optional<std::string> pick_directory_panel(
    std::string_view title, const std::optional<std::filesystem::path>& start_folder);
// Only files with one of the extensions (without dots) can be chosen; an empty list allows all.
std::optional<std::string> pick_open_file_panel(std::string_view title,
                                                const std::vector<std::string>& extensions);
std::optional<std::string> pick_save_file_panel(
    std::string_view title, std::string_view suggested_name,
    const std::optional<std::filesystem::path>& start_folder);
// The profile folder of another browser, with hidden files shown; it opens at the start path
// when it exists, else at its parent folder when that exists.
std::optional<std::string> pick_browser_import_folder(
    std::string_view browser_name, const std::optional<std::filesystem::path>& start_path);

}  // namespace orbitnest::mac::dialogs
