// The alert-based dialogs.

#include <fmt/format.h>

#include <initializer_list>

#include "app/mac/dialogs/dialogs.h"
#include "platform/appkit/alert.h"
#include "platform/base/text.h"

namespace orbitnest::mac::dialogs {

using namespace appkit;

namespace {

// Builds an alert without running it, so callers can still add fields or change keys. The order of
// the buttons matters: the modal result names a button by position, and callers compare it with
// the first one, so the confirming title has to lead the list.
Ref<NSAlert> make_alert(std::string_view title, std::string_view informative,
                        std::initializer_list<std::string_view> buttons,
                        NSAlertStyle style = NSAlertStyle::informational) {
  auto alert = NSAlert::create();
  alert->message_text = std::string(title);
  alert->informative_text = std::string(informative);
  alert->alert_style = style;
  for (std::string_view button : buttons) alert->add_button_with_title(button);
  return alert;
}

// A field made with `textFieldWithString:`, as the alert's accessory view and first responder.
Ref<NSTextField> attach_field(NSAlert& alert, std::string_view text, double width) {
  auto field = NSTextField::text_field_with_string(text);
  // The alert makes room for its accessory view from that view's frame, so the size is set before
  // the view is attached.
  field->set_frame({0, 0, width, 24});
  alert.accessory_view = field;
  alert.window().initial_first_responder = field;
  return field;
}

Ref<NSSecureTextField> make_secure_field(NSRect frame, std::string_view placeholder) {
  auto field = NSSecureTextField::create(frame);
  field->placeholder_string = std::string(placeholder);
  return field;
}

}  // namespace

// Keeps the dialog titles whole: a blank origin gives "This page says" where it would otherwise
// leave only " says".
std::string short_origin(std::string_view origin) {
  const std::string_view trimmed = text::trim(origin);
  return trimmed.empty() ? "This page" : std::string(trimmed);
}

void show_js_alert(std::string_view origin, std::string_view message) {
  if (!is_main_thread()) return;
  auto alert = make_alert(fmt::format("{} says", short_origin(origin)), message, {"OK"});
  alert->run_modal();
}

bool show_js_confirm(std::string_view origin, std::string_view message) {
  if (!is_main_thread()) return false;
  auto alert =
      make_alert(fmt::format("Confirm - {}", short_origin(origin)), message, {"OK", "Cancel"});
  // Anything but the first button counts as a refusal, including a modal session that ends without
  // a click.
  return alert->run_modal() == NSAlertFirstButtonReturn;
}

std::optional<std::string> show_js_prompt(std::string_view origin, std::string_view message,
                                          std::string_view default_text) {
  if (!is_main_thread()) return std::nullopt;
  auto alert =
      make_alert(fmt::format("Prompt - {}", short_origin(origin)), message, {"OK", "Cancel"});
  auto field = attach_field(*alert, default_text, 300);
  if (alert->run_modal() != NSAlertFirstButtonReturn) return std::nullopt;
  // An empty field confirmed with OK returns an empty string, which stays distinct from the
  // missing value of Cancel, just as JavaScript's prompt tells "" from null. The text is not
  // trimmed.
  return field->string_value();
}

bool show_before_unload_dialog(std::string_view message, bool is_reload) {
  // The only dialog here that answers yes when it cannot be shown, so a page that cannot be asked
  // about does not hold up leaving or reloading.
  if (!is_main_thread()) return true;
  // A message of only spaces counts as empty and gets the default sentence.
  const std::string_view trimmed = text::trim(message);
  auto alert = make_alert(is_reload ? "Reload site?" : "Leave site?",
                          trimmed.empty() ? "Changes you made may not be saved." : trimmed,
                          {is_reload ? "Reload" : "Leave", "Stay"}, NSAlertStyle::warning);
  return alert->run_modal() == NSAlertFirstButtonReturn;
}

std::optional<SignIn> show_http_auth_dialog(std::string_view host, std::string_view realm) {
  if (!is_main_thread()) return std::nullopt;
  // Blankness is judged on the trimmed realm, but a realm that is shown appears exactly as the
  // server sent it.
  const std::string informative = text::trim(realm).empty()
                                       ? "This server requires a username and password."
                                       : fmt::format("Realm: {}", realm);
  auto alert = make_alert(fmt::format("Sign in to {}", host), informative, {"Sign In", "Cancel"});
  // A plain view counts y from the bottom, so the user name at 34 to 58 sits above the password at
  // 2 to 26.
  auto fields = NSView::create({0, 0, 300, 62});
  auto user = NSTextField::text_field_with_string("");
  user->set_frame({0, 34, 300, 24});
  user->placeholder_string = "Username";
  auto password = make_secure_field({0, 2, 300, 24}, "Password");
  fields->add_subview(user);
  fields->add_subview(password);
  alert->accessory_view = fields;
  alert->window().initial_first_responder = user;
  if (alert->run_modal() != NSAlertFirstButtonReturn) return std::nullopt;
  return SignIn{user->string_value(), password->string_value()};
}

uint8_t show_permission_dialog(std::string_view origin, std::string_view kinds_text) {
  if (!is_main_thread()) return kNotAnswered;
  auto alert = make_alert(fmt::format("{} wants to use: {}", short_origin(origin), kinds_text),
                          "Your choice can be changed later in Site Info or Settings -> Permissions.",
                          {"Allow Always", "Allow Once", "Block"});
  // A site's request must never be granted by keys meant for something else: Return answers
  // nothing, Escape refuses this once without a lasting answer, and input before the question
  // was seen answers nothing.
  alert->buttons().front()->key_equivalent.clear();
  // No button here is titled Cancel, so Escape needs a response of its own. It matches no case of
  // the switch and ends up as kNotAnswered.
  alert->escape_response = NSModalResponseCancel;
  alert->guards_input = true;
  // Each button position is mapped by hand to the answer constants. The default also takes a
  // dialog that was ended from outside, so an unexpected result never grants anything.
  switch (alert->run_modal()) {
    case NSAlertFirstButtonReturn:
      return kAllowAlways;
    case NSAlertSecondButtonReturn:
      return kAllowOnce;
    case NSAlertThirdButtonReturn:
      return kBlock;
    default:
      return kNotAnswered;
  }
}

std::optional<std::string> show_save_login_prompt(std::string_view origin,
                                                  std::string_view user_name) {
  if (!is_main_thread()) return std::nullopt;
  auto alert = make_alert(
      fmt::format("Save login for {}?", short_origin(origin)),
      "Store this username and password in the encrypted orbitnest Vault for Autofill.",
      {"Save Login", "Not Now"});
  auto field = attach_field(*alert, user_name, 300);
  field->placeholder_string = "Username or email";
  if (alert->run_modal() != NSAlertFirstButtonReturn) return std::nullopt;
  // The user may correct the name before saving. Spaces around it are dropped here, so a field of
  // only spaces comes back as an empty string and still means Save Login.
  return std::string(text::trim(field->string_value()));
}

std::optional<std::string> show_text_input_dialog(std::string_view title, std::string_view message,
                                                  std::string_view initial_value,
                                                  std::string_view placeholder,
                                                  std::string_view confirm_title) {
  if (!is_main_thread()) return std::nullopt;
  auto alert = make_alert(title, message, {confirm_title, "Cancel"});
  auto field = attach_field(*alert, initial_value, 320);
  // The trim only decides whether there is a placeholder; the text is set untrimmed.
  if (!text::trim(placeholder).empty()) field->placeholder_string = std::string(placeholder);
  if (alert->run_modal() != NSAlertFirstButtonReturn) return std::nullopt;
  return field->string_value();
}

bool confirm_destructive_action(std::string_view title, std::string_view message,
                                std::string_view confirm_title) {
  if (!is_main_thread()) return false;
  auto alert = make_alert(title, message, {confirm_title, "Cancel"}, NSAlertStyle::warning);
  return alert->run_modal() == NSAlertFirstButtonReturn;
}

std::optional<std::string> show_passphrase_dialog(std::string_view title, std::string_view message,
                                                  bool confirm) {
  if (!is_main_thread()) return std::nullopt;
  // A copy of its own, because after a refused answer the reason takes the place of the caller's
  // message for the rest of the loop.
  std::string informative(message);
  // Each refused answer shows the dialog again with new fields; the user ends it with Cancel.
  while (true) {
    auto alert = make_alert(title, informative, {"Continue", "Cancel"});
    // With confirmation, two fields of 24 sit at 34 and 2 in a height of 60. Without it, a single
    // field at 1 fits in 26.
    auto fields = NSView::create({0, 0, 300, confirm ? 60.0 : 26.0});
    auto passphrase = make_secure_field({0, confirm ? 34.0 : 1.0, 300, 24}, "Passphrase");
    fields->add_subview(passphrase);
    // Stays null unless a confirmation was asked for, so the check below has to test confirm
    // before it reads this field.
    Ref<NSSecureTextField> confirmation;
    if (confirm) {
      confirmation = make_secure_field({0, 2, 300, 24}, "Confirm passphrase");
      fields->add_subview(confirmation);
    }
    alert->accessory_view = fields;
    alert->window().initial_first_responder = passphrase;
    if (alert->run_modal() != NSAlertFirstButtonReturn) return std::nullopt;
    const std::string answer = passphrase->string_value();
    // Tested before the comparison, since two empty fields would match each other. The answer is
    // taken as typed, spaces included.
    if (answer.empty()) {
      informative = "Passphrase cannot be empty. Please try again.";
      continue;
    }
    if (!confirm || confirmation->string_value() == answer) return answer;
    informative = "Passphrases did not match. Please try again.";
  }
}

bool show_permission_blocked_import_alert(std::string_view browser_name) {
  if (!is_main_thread()) return false;
  auto alert = make_alert(
      fmt::format("macOS blocked access to {} data", browser_name),
      fmt::format("macOS App Data privacy protects {0} files on this Mac. To import automatically, "
                  "enable orbitnest under System Settings -> Privacy & Security -> Full Disk "
                  "Access and retry, or export bookmarks to HTML in {0} and use 'Import Bookmarks "
                  "HTML...' instead.",
                  browser_name),
      {"Open Full Disk Access", "Cancel"}, NSAlertStyle::warning);
  // True only reports the choice. Opening the settings is left to the caller.
  return alert->run_modal() == NSAlertFirstButtonReturn;
}

}  // namespace orbitnest::mac::dialogs
