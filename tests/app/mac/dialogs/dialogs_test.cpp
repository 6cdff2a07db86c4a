/*
 * Drives the modal dialogs and file panels through a scripted AppKit and checks two things for a
 * call: the value it returns and the alert or panel the user would have seen. A test queues its
 * answer first and then calls the function, because the dialog takes the queued answer while it is
 * open. Shown alerts and panels are recorded in the harness's script, and the tests read them back
 * from there once the call has returned. An answer can be a button title with field texts, or a
 * callback that inspects and types into the open alert. The last test queues nothing and calls the
 * functions from another thread.
 */
#include "app/mac/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::mac::dialogs {
namespace {

using namespace appkit;

// The accessors look at the end of the recorded lists each time they are called, so they follow
// the newest dialog and need at least one to have been shown.
class Dialogs : public testing::AppKitTest {
 protected:
  const NSAlert& last_alert() { return *script().shown_alerts().back(); }
  // Keeps the order in which the alert holds its buttons, so a comparison checks the order as well
  // as the wording. The order matters because the modal result names a button by position.
  std::vector<std::string> button_titles(const NSAlert& alert) {
    std::vector<std::string> titles;
    for (const auto& b : alert.buttons()) titles.push_back(b->title);
    return titles;
  }
  // Gives the base type, which has what open and save panels share. A test that needs the open
  // panel's own options casts it with dynamic_cast.
  const NSSavePanel& last_panel() { return *script().shown_panels().back(); }
};

// Surrounding spaces are trimmed and the scheme is kept. When nothing remains, as with a space and
// a tab, a fixed phrase stands in, so a title never starts with a blank.
TEST_F(Dialogs, ShortOrigin) {
  EXPECT_EQ(short_origin("  https://a.test  "), "https://a.test");
  EXPECT_EQ(short_origin(" \t"), "This page");
}

TEST_F(Dialogs, PageAlertAndConfirm) {
  testing::answer_alert("OK");
  // A blank origin passes through the same fallback as short_origin: two spaces become "This
  // page", and the alert adds "says".
  show_js_alert("  ", "Hello");
  EXPECT_EQ(last_alert().message_text, "This page says");
  EXPECT_EQ(last_alert().informative_text, "Hello");
  EXPECT_EQ(button_titles(last_alert()), std::vector<std::string>{"OK"});
  EXPECT_EQ(last_alert().alert_style, NSAlertStyle::informational);

  testing::answer_alert("OK");
  EXPECT_TRUE(show_js_confirm("https://a.test", "Sure?"));
  EXPECT_EQ(last_alert().message_text, "Confirm - https://a.test");
  EXPECT_EQ(button_titles(last_alert()), (std::vector<std::string>{"OK", "Cancel"}));
  // The same question with the other button, to show that the result comes from the button and not
  // from the alert having been closed.
  testing::answer_alert("Cancel");
  EXPECT_FALSE(show_js_confirm("https://a.test", "Sure?"));
}

TEST_F(Dialogs, PromptReturnsTheTypedTextForOkOnly) {
  // A callback runs while the alert is open, which is the only moment to see the keyboard focus
  // and to type. Its return value plays the button pressed, here the first one, OK.
  script().answer_next_alert([](NSAlert& alert) {
    auto* field = static_cast<NSTextField*>(alert.accessory_view.get());
    EXPECT_EQ(field->frame(), (NSRect{0, 0, 300, 24}));
    EXPECT_EQ(field->string_value(), "default");
    // The caret is in the field when the alert opens: typing replaces the selected default.
    EXPECT_NE(field->current_editor(), nullptr);
    testing::type_text(" typed ");
    return NSAlertFirstButtonReturn;
  });
  EXPECT_EQ(show_js_prompt("a.test", "Name?", "default"), " typed ");  // not trimmed
  EXPECT_EQ(last_alert().message_text, "Prompt - a.test");
  // The text is put in the field but Cancel discards it. The empty optional lets a caller tell a
  // refusal from an OK with an empty field.
  testing::answer_alert("Cancel", {"ignored"});
  EXPECT_EQ(show_js_prompt("a.test", "Name?", "default"), std::nullopt);
}

TEST_F(Dialogs, BeforeUnload) {
  testing::answer_alert("Leave");
  // A message of spaces counts as none and gets the standard sentence. The second argument chooses
  // between the wording for leaving and for reloading.
  EXPECT_TRUE(show_before_unload_dialog("   ", false));
  EXPECT_EQ(last_alert().message_text, "Leave site?");
  EXPECT_EQ(last_alert().informative_text, "Changes you made may not be saved.");
  EXPECT_EQ(last_alert().alert_style, NSAlertStyle::warning);
  EXPECT_EQ(button_titles(last_alert()), (std::vector<std::string>{"Leave", "Stay"}));
  testing::answer_alert("Stay");
  // A message with content is shown trimmed: " Unsaved draft " loses its outer spaces. The button
  // that goes ahead is renamed to Reload, but Stay still gives false.
  EXPECT_FALSE(show_before_unload_dialog(" Unsaved draft ", true));
  EXPECT_EQ(last_alert().message_text, "Reload site?");
  EXPECT_EQ(last_alert().informative_text, "Unsaved draft");
  EXPECT_EQ(button_titles(last_alert()), (std::vector<std::string>{"Reload", "Stay"}));
}

TEST_F(Dialogs, HttpSignIn) {
  script().answer_next_alert([](NSAlert& alert) {
    // The container is 62 points high. AppKit's y axis points up by default, so the user name at
    // 34 to 58 sits above the password at 2 to 26, with 8 points between them.
    EXPECT_EQ(alert.accessory_view->frame(), (NSRect{0, 0, 300, 62}));
    auto fields = testing::text_fields_in(*alert.accessory_view);
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->frame(), (NSRect{0, 34, 300, 24}));
    EXPECT_EQ(fields[0]->placeholder_string, "Username");
    EXPECT_EQ(fields[1]->frame(), (NSRect{0, 2, 300, 24}));
    EXPECT_EQ(fields[1]->placeholder_string, "Password");
    // The secure field class is what hides the typed characters; the placeholder alone would not
    // show that the right kind of field is used.
    EXPECT_TRUE(fields[1]->is_kind_of_class("NSSecureTextField"));
    EXPECT_NE(fields[0]->current_editor(), nullptr);
    testing::type_text("me");
    testing::press_key(NSKeyCode::tab);
    // Selecting the text of the second field starts editing there, so "pw" goes to the password
    // and not after "me".
    fields[1]->select_text();
    testing::type_text("pw");
    return NSAlertFirstButtonReturn;
  });
  // The host is shown with its capitals and port as given. A realm of spaces counts as no realm
  // and brings the general sentence.
  EXPECT_EQ(show_http_auth_dialog("Proxy.Test:8080", "  "), (SignIn{"me", "pw"}));
  EXPECT_EQ(last_alert().message_text, "Sign in to Proxy.Test:8080");
  EXPECT_EQ(last_alert().informative_text, "This server requires a username and password.");
  EXPECT_EQ(button_titles(last_alert()), (std::vector<std::string>{"Sign In", "Cancel"}));

  // Sign In with untouched fields is still an answer: two empty strings, not an empty optional.
  // Only Cancel, tested below, gives the latter.
  testing::answer_alert("Sign In");
  EXPECT_EQ(show_http_auth_dialog("h", " Staff "), (SignIn{"", ""}));
  // The realm is tested for being blank but shown untrimmed: "Realm: " followed by " Staff " gives
  // the two spaces after the colon.
  EXPECT_EQ(last_alert().informative_text, "Realm:  Staff ");
  testing::answer_alert("Cancel");
  EXPECT_EQ(show_http_auth_dialog("h", "r"), std::nullopt);
}

TEST_F(Dialogs, PermissionAnswers) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"Allow Always", kAllowAlways}, {"Allow Once", kAllowOnce}, {"Block", kBlock}};
  // Each button must map to its own value. The loop ends with Block, and the checks after it read
  // that last alert, whose texts depend on the arguments and not on the answer.
  for (const auto& [button, want] : cases) {
    SCOPED_TRACE(button);
    testing::answer_alert(button);
    EXPECT_EQ(show_permission_dialog("https://a.test", "Camera + Microphone"), want);
  }
  EXPECT_EQ(last_alert().message_text, "https://a.test wants to use: Camera + Microphone");
  EXPECT_EQ(last_alert().informative_text,
            "Your choice can be changed later in Site Info or Settings -> Permissions.");
  EXPECT_EQ(button_titles(last_alert()),
            (std::vector<std::string>{"Allow Always", "Allow Once", "Block"}));

  // Return answers nothing; Escape refuses without the lasting answer Block stores, as does a
  // question nobody can answer (the display gone, a quit from outside).
  for (const auto& button : last_alert().buttons()) EXPECT_NE(button->key_equivalent, "\r") << button->title;
  EXPECT_TRUE(last_alert().guards_input);
  // Answers with whatever the alert itself assigns to Escape. If it assigned nothing, the fallback
  // is the third button, Block, and the comparison with kNotAnswered would fail.
  script().answer_next_alert([](NSAlert& alert) { return alert.escape_response.value_or(NSAlertThirdButtonReturn); });
  EXPECT_EQ(show_permission_dialog("https://a.test", "Clipboard"), kNotAnswered);
  // No answer is queued any more. Without strict mode the harness lets such an alert end
  // unanswered instead of failing the test.
  script().strict = false;
  EXPECT_EQ(show_permission_dialog("https://a.test", "Clipboard"), kNotAnswered);
}

TEST_F(Dialogs, SaveLoginKeepsAnEmptyAnswer) {
  // The empty text replaces the user name that was passed in. It must come back as an empty
  // string, since an empty optional means that the user declined to save.
  testing::answer_alert("Save Login", {""});
  EXPECT_EQ(show_save_login_prompt("a.test", "me@a.test"), std::optional<std::string>(""));
  EXPECT_EQ(last_alert().message_text, "Save login for a.test?");
  EXPECT_EQ(last_alert().informative_text,
            "Store this username and password in the encrypted orbitnest Vault for Autofill.");
  // The recorded alert keeps its accessory view after closing, so the field can still be examined.
  // Here the accessory is the text field itself, which is what makes the cast valid.
  auto* field = static_cast<NSTextField*>(last_alert().accessory_view.get());
  EXPECT_EQ(field->placeholder_string, "Username or email");
  testing::answer_alert("Save Login", {"  me  "});
  // Unlike the page prompt, this dialog trims: "  me  " comes back as "me".
  EXPECT_EQ(show_save_login_prompt("a.test", "x"), "me");
  testing::answer_alert("Not Now");
  EXPECT_EQ(show_save_login_prompt("a.test", "x"), std::nullopt);
}

TEST_F(Dialogs, TextInputAndDestructiveConfirmation) {
  // No field text is given, so the initial value "Work" comes back unchanged. The button title
  // must match the last argument, which names the confirming button.
  testing::answer_alert("Rename");
  EXPECT_EQ(show_text_input_dialog("Rename Space", "New name:", "Work", "   ", "Rename"), "Work");
  EXPECT_EQ(last_alert().message_text, "Rename Space");
  EXPECT_EQ(last_alert().informative_text, "New name:");
  EXPECT_EQ(button_titles(last_alert()), (std::vector<std::string>{"Rename", "Cancel"}));
  auto* field = static_cast<NSTextField*>(last_alert().accessory_view.get());
  EXPECT_EQ(field->frame(), (NSRect{0, 0, 320, 24}));
  // The placeholder passed was three spaces; a blank one is reduced to an empty string.
  EXPECT_EQ(field->placeholder_string, "");
  testing::answer_alert("Cancel");
  EXPECT_EQ(show_text_input_dialog("T", "M", "", "Name", "OK"), std::nullopt);
  EXPECT_EQ(static_cast<NSTextField*>(last_alert().accessory_view.get())->placeholder_string, "Name");

  testing::answer_alert("Delete");
  // Only the named button confirms. Cancel gives false, so a caller can act directly on the
  // result.
  EXPECT_TRUE(confirm_destructive_action("Delete Space?", "Its tabs close.", "Delete"));
  EXPECT_EQ(last_alert().alert_style, NSAlertStyle::warning);
  testing::answer_alert("Cancel");
  EXPECT_FALSE(confirm_destructive_action("Delete Space?", "Its tabs close.", "Delete"));
}

TEST_F(Dialogs, FieldsStayInsideTheirAlertWhichTheMessageTitles) {
  // The dialogs with the widest fields, as the user sees them.
  const auto check = [&](NSAlert& alert) {
    // Runs while the alert is open, when its window has its final layout. The window title repeats
    // the message.
    EXPECT_EQ(alert.window().title, alert.message_text);
    const double right = alert.window().content_view()->bounds().width;
    // The accessory is either one bare field or a container of fields. Without subviews the
    // accessory is measured itself; otherwise each child is, since a container could fit while a
    // field in it sticks out.
    for (const auto& view : alert.accessory_view->subviews().empty()
                                ? std::vector<Ref<NSView>>{alert.accessory_view}
                                : alert.accessory_view->subviews()) {
      // A null target view means window coordinates in AppKit, so fields at different depths can
      // be compared with the content width. The right edge must stop at least 12 points before it.
      const NSRect r = view->convert_rect_to_view(view->bounds(), nullptr);
      EXPECT_LE(r.max_x(), right - 12) << alert.message_text;
    }
    // The second button is Cancel in these three dialogs, so each of them ends after one round.
    return NSAlertSecondButtonReturn;
  };
  script().answer_next_alert(check);
  show_text_input_dialog("Create Tab Group",
                         "Enter a name for the new collapsible tab folder:", "Group 1",
                         "Group name", "Create");
  script().answer_next_alert(check);
  show_js_prompt("https://a.test", "Your name?", "");
  script().answer_next_alert(check);
  show_http_auth_dialog("a.test", "");
  // Proves that the check really ran for three alerts; a dialog that was never opened would
  // otherwise pass unnoticed.
  EXPECT_EQ(script().shown_alerts().size(), 3u);
}

TEST_F(Dialogs, PassphraseAsksAgainUntilItHasAnAnswer) {
  // One call uses up these three answers, one per round. The first pair is both empty and unequal,
  // and the message expected for the second round shows that emptiness is tested first. The second
  // pair differs only in case, which counts as a mismatch. Cancel ends the loop.
  testing::answer_alert("Continue", {"", "x"});
  testing::answer_alert("Continue", {"secret", "Secret"});
  testing::answer_alert("Cancel");
  EXPECT_EQ(show_passphrase_dialog("Encrypt Backup", "Choose a passphrase.", true), std::nullopt);
  const auto& shown = script().shown_alerts();
  // Stops the test here on a wrong count, because the lines below index up to the third alert.
  ASSERT_EQ(shown.size(), 3u);
  // The caller's message appears in the first round only; later rounds replace it with the reason
  // for asking again.
  EXPECT_EQ(shown[0]->informative_text, "Choose a passphrase.");
  EXPECT_EQ(shown[1]->informative_text, "Passphrase cannot be empty. Please try again.");
  EXPECT_EQ(shown[2]->informative_text, "Passphrases did not match. Please try again.");
  EXPECT_EQ(button_titles(*shown[0]), (std::vector<std::string>{"Continue", "Cancel"}));
  EXPECT_EQ(shown[0]->accessory_view->frame(), (NSRect{0, 0, 300, 60}));
  auto fields = testing::text_fields_in(*shown[2]->accessory_view);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->frame(), (NSRect{0, 34, 300, 24}));
  EXPECT_EQ(fields[0]->placeholder_string, "Passphrase");
  EXPECT_EQ(fields[1]->frame(), (NSRect{0, 2, 300, 24}));
  EXPECT_EQ(fields[1]->placeholder_string, "Confirm passphrase");
  EXPECT_EQ(fields[0]->string_value(), "");  // every round has new fields

  // Two spaces are neither empty nor unequal, so they pass both tests and come back untrimmed.
  testing::answer_alert("Continue", {"  ", "  "});
  EXPECT_EQ(show_passphrase_dialog("T", "M", true), "  ");  // spaces are a passphrase
  testing::answer_alert("Continue", {"open"});
  // Without confirmation there is a single field and nothing to compare. Its container is 26
  // points high and the field takes 1 to 25, leaving a point above and below.
  EXPECT_EQ(show_passphrase_dialog("Restore", "Enter it.", false), "open");
  auto single = testing::text_fields_in(*script().shown_alerts().back()->accessory_view);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0]->frame(), (NSRect{0, 1, 300, 24}));
  EXPECT_EQ(script().shown_alerts().back()->accessory_view->frame().height, 26.0);
}

TEST_F(Dialogs, BlockedImportAlert) {
  testing::answer_alert("Open Full Disk Access");
  // True means that the user chose to open the settings. The browser name is inserted in the title
  // and twice in the text, so the whole text is compared.
  EXPECT_TRUE(show_permission_blocked_import_alert("Safari"));
  EXPECT_EQ(last_alert().message_text, "macOS blocked access to Safari data");
  EXPECT_EQ(last_alert().informative_text,
            "macOS App Data privacy protects Safari files on this Mac. To import automatically, "
            "enable orbitnest under System Settings -> Privacy & Security -> Full Disk Access and "
            "retry, or export bookmarks to HTML in Safari and use 'Import Bookmarks HTML...' "
            "instead.");
  EXPECT_EQ(last_alert().alert_style, NSAlertStyle::warning);
  testing::answer_alert("Cancel");
  EXPECT_FALSE(show_permission_blocked_import_alert("Safari"));
}

TEST_F(Dialogs, FilePanels) {
  testing::TempDir dir;
  // This file serves as an existing start path, as a pick of an allowed type and as a pick of a
  // refused type.
  testing::write_file(dir / "file.txt", "x");
  const std::string folder = dir.path().string();

  testing::answer_open_panel(folder);
  EXPECT_EQ(pick_directory_panel("Choose Sync Folder", dir / "file.txt"), folder);
  // A cast to a reference throws on a mismatch, so this line also proves that an open panel was
  // used.
  const auto& directory = dynamic_cast<const NSOpenPanel&>(last_panel());
  EXPECT_EQ(directory.title, "Choose Sync Folder");
  EXPECT_EQ(directory.prompt, "Select Folder");
  EXPECT_FALSE(directory.can_choose_files);
  EXPECT_TRUE(directory.can_choose_directories);
  EXPECT_FALSE(directory.allows_multiple_selection);
  // A file as start folder still counts: only existence is tested.
  EXPECT_EQ(directory.directory_url->path(), (dir / "file.txt").string());

  testing::answer_open_panel(std::nullopt);
  // A start folder that does not exist is dropped, leaving the panel without one, and the question
  // is still asked.
  EXPECT_EQ(pick_directory_panel("T", dir / "missing"), std::nullopt);
  EXPECT_EQ(last_panel().directory_url, std::nullopt);

  testing::answer_open_panel((dir / "file.txt").string());
  EXPECT_EQ(pick_open_file_panel("Import Bookmarks HTML", {"txt", "html"}), (dir / "file.txt").string());
  EXPECT_EQ(last_panel().allowed_file_types, (std::vector<std::string>{"txt", "html"}));
  testing::answer_open_panel((dir / "file.txt").string());
  // A .txt file is picked while only html is allowed, so the harness refuses the answer. This
  // shows that the list of types reaches the panel and limits the choice.
  EXPECT_THROW(pick_open_file_panel("T", {"html"}), UnscriptedModalError);

  // A save panel may name a file that does not exist yet; export.pdf is never created here.
  testing::answer_save_panel((dir / "export.pdf").string());
  EXPECT_EQ(pick_save_file_panel("Save PDF", "Page.pdf", dir.path()), (dir / "export.pdf").string());
  EXPECT_EQ(last_panel().name_field_string_value, "Page.pdf");
  EXPECT_EQ(last_panel().directory_url->path(), folder);
  testing::answer_save_panel(std::nullopt);
  EXPECT_EQ(pick_save_file_panel("Save PDF", "Page.pdf", std::nullopt), std::nullopt);
}

TEST_F(Dialogs, ImportFolderPanelFallsBackToTheParentFolder) {
  testing::TempDir dir;
  testing::answer_open_panel(std::nullopt);
  // The path is tried first and then its parent. In the new temporary folder neither Google/Chrome
  // nor Google exists.
  EXPECT_EQ(pick_browser_import_folder("Chrome", dir / "Google" / "Chrome"), std::nullopt);
  const auto& panel = dynamic_cast<const NSOpenPanel&>(last_panel());
  EXPECT_EQ(panel.title, "Grant Access to Chrome Data");
  EXPECT_EQ(panel.message,
            "Select your Chrome profile folder (for example Google/Chrome or Default) and click "
            "Grant & Import.");
  EXPECT_EQ(panel.prompt, "Grant & Import");
  EXPECT_TRUE(panel.shows_hidden_files);
  EXPECT_TRUE(panel.can_choose_directories);
  EXPECT_FALSE(panel.can_choose_files);
  // The parent of the missing path does not exist either: no start folder.
  EXPECT_EQ(panel.directory_url, std::nullopt);

  // Now the parent exists while Google/Chrome is still missing, so the panel starts in Google.
  std::filesystem::create_directories(dir / "Google");
  testing::answer_open_panel((dir / "Google").string());
  EXPECT_EQ(pick_browser_import_folder("Chrome", dir / "Google" / "Chrome"), (dir / "Google").string());
  EXPECT_EQ(last_panel().directory_url->path(), (dir / "Google").string());
  testing::answer_open_panel(std::nullopt);
  // The path itself exists this time and is used as it is. Its parent exists too, so this also
  // proves that the path is tried before the parent.
  pick_browser_import_folder("Chrome", dir / "Google");
  EXPECT_EQ(last_panel().directory_url->path(), (dir / "Google").string());
}

TEST_F(Dialogs, OffTheMainThreadEveryFunctionGivesItsNegativeAnswer) {
  // Nothing is scripted: a dialog shown here would fail the test.
  auto answers = std::async(std::launch::async, [] {
    show_js_alert("o", "m");
    return std::make_tuple(
        show_js_confirm("o", "m"), show_js_prompt("o", "m", "d"), show_before_unload_dialog("m", false),
        show_http_auth_dialog("h", "r"), show_permission_dialog("o", "k"),
        show_save_login_prompt("o", "u"), show_text_input_dialog("t", "m", "i", "p", "OK"),
        confirm_destructive_action("t", "m", "OK"), show_passphrase_dialog("t", "m", true),
        show_permission_blocked_import_alert("b"), pick_directory_panel("t", std::nullopt),
        pick_open_file_panel("t", {}), pick_save_file_panel("t", "n", std::nullopt),
        pick_browser_import_folder("b", std::nullopt));
  });
  // The names follow the order of the calls in the tuple. Several results share a type, so a
  // swapped pair would still compile. get() blocks the main thread until the calls finish, so a
  // function that waited for the main thread would hang here.
  const auto [confirm, prompt, leave, sign_in, permission, login, input, destructive, passphrase,
              blocked, folder, open, save, import] = answers.get();
  EXPECT_FALSE(confirm);
  EXPECT_EQ(prompt, std::nullopt);
  // The one answer that is true: when the question cannot be asked, the page may be left instead
  // of being held open.
  EXPECT_TRUE(leave);
  EXPECT_EQ(sign_in, std::nullopt);
  EXPECT_EQ(permission, kNotAnswered);
  EXPECT_EQ(login, std::nullopt);
  EXPECT_EQ(input, std::nullopt);
  EXPECT_FALSE(destructive);
  EXPECT_EQ(passphrase, std::nullopt);
  EXPECT_FALSE(blocked);
  EXPECT_EQ(folder, std::nullopt);
  EXPECT_EQ(open, std::nullopt);
  EXPECT_EQ(save, std::nullopt);
  EXPECT_EQ(import, std::nullopt);
  // The return values alone would not exclude a dialog that was shown and dismissed, so the
  // recorded lists are checked as well.
  EXPECT_TRUE(script().shown_alerts().empty());
  EXPECT_TRUE(script().shown_panels().empty());
}

}  // namespace
}  // namespace orbitnest::mac::dialogs
