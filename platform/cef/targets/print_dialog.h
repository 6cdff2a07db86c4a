#pragma once

// The engine's print dialog. The engine draws it over the page it prints, inside that page's own
// window (destinations: a PDF file, and the system's printers through CUPS), as a page of its own:
// a target whose address is the engine's print page, with no opener and in no window the DevTools
// protocol names. It is the one engine page besides the developer tools that may show: it is never
// adopted as a tab or a pop-up, nor closed as a stray one. The layer keeps a session to it, because
// the keys the toolkit takes for the browser (Escape, the function keys) come to the page's view
// and would otherwise go to the page behind the dialog. Internal to platform/cef.

#include <memory>
#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace orbitnest::cef::detail {

struct BrowserState;

// The address of the dialog's page; its preview's frames are of another scheme.
inline constexpr std::string_view kPrintDialogAddress = "chrome://print/";

// Whether a target the engine reports (Target.attachedToTarget's targetInfo) is a print dialog.
bool is_print_dialog_target(const json::Value& target_info);

// Shows the dialog over the page, with the keyboard in the page's window; nothing while the
// engine runs without windows. Any thread.
void show_print_dialog(const std::shared_ptr<BrowserState>& state);

// A target the engine made or changed (Target.targetCreated's or targetInfoChanged's targetInfo;
// io thread). The dialog's page is made as another kind of target and becomes the print page
// later, and pages the browser did not make are not attached by themselves: a print dialog not
// watched yet is attached to here, whether or not another client (the agent, the developer
// tools) is attached to it already.
void notice_print_dialog(const json::Value& target_info);
// A print dialog the layer attached to (io thread): it is watched, and tied to the page it
// prints: the page the browser asked last, else the page that said last it is about to print;
// with neither, the page that says so next, else (a page whose saying never came) the page the
// user touched last.
void keep_print_dialog(const std::string& target_id, const std::string& session_id);
// A page (or one of its frames) is about to print: its `beforeprint`, which the engine
// dispatches as the page asks for the dialog (io thread). The dialog that comes is that page's,
// whichever page the person is typing into.
void note_page_printing(const std::shared_ptr<BrowserState>& state);
// A page is brought into sight in its window (a tab chosen; UI thread): a dialog over it, waiting
// there out of sight until now, takes no key before the person could see it.
void print_dialog_comes_into_sight(const BrowserState& state);
// A target or session went away; true when it was a print dialog's.
bool forget_print_dialog(const std::string& target_or_session_id);
// Every dialog is forgotten (the engine stops).
void forget_print_dialogs();

// The session of the print dialog shown over the page; empty when none is. Any thread.
std::string print_dialog_session_over(const BrowserState& state);
// Sends a key event (Input.dispatchKeyEvent's parameters) to the page, or to the print dialog
// shown over it: the keys the browser takes first (Escape, the function keys) come to the page's
// view, and while the dialog shows they are the dialog's. Any thread.
void send_key_to_page(const std::shared_ptr<BrowserState>& state, json::Value key_event);

}  // namespace orbitnest::cef::detail
