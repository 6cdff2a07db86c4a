/*
 * Lets the user pick a path in a modal window and leaves it in the panel's `url`.
 * `run_file_chooser_on_display` keeps a ChooserSession on its stack, has `build_window` make the
 * controls and `show_folder` fill the list, then turns the event loop until `response` is set. Row
 * clicks, button actions and the keys caught by the event filter end in the session's methods,
 * which share its folder, entries and selection. `list_folder`, `resolve_choice` and
 * `start_folder` read the disk and the panel's rules and need no window. Rows, target and filter
 * hold plain pointers to the session, so it must outlive their use.
 */
#include "platform/appkit/draw/file_chooser.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/appkit/alert.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/draw/modal_sessions.h"
#include "platform/appkit/draw/paint.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"

namespace orbitnest::appkit::draw {
namespace {

namespace fs = std::filesystem;

constexpr double kWidth = 560;
constexpr double kHeight = 420;
constexpr double kMargin = 16;
// The document's height, the rows' frames and the sums in `scroll_to_selected` all count in this
// height, so they must go on sharing it.
constexpr double kRowHeight = 22;
constexpr double kButtonHeight = 28;

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for the
// negative values a plain char may hold in UTF-8 text.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// An open panel is a kind of save panel here, so the dynamic type alone tells which of the two is
// running.
bool is_open_panel(const NSSavePanel& panel) {
  return dynamic_cast<const NSOpenPanel*>(&panel) != nullptr;
}

ChooserStep refuse(std::string why) {
  return {.kind = ChooserStep::Kind::refuse, .why = std::move(why)};
}

// Shows the last component only. A path ending in a slash has none and would print as empty
// quotes, which is one reason `resolve_choice` strips that slash.
std::string quoted(const fs::path& path) {
  return "\u201C" + path.filename().string() + "\u201D";
}

struct ChooserSession;

// One entry of the listing: a symbol and the name, highlighted when selected.
class FileRowView : public NSView {
 public:
  FileRowView() {
    set_objc_class(runtime::ensure_class({"orbitnest::appkit::FileRowView0.1.0",
                                          "NSView",
                                          {},
                                          {"isFlipped", "drawRect:", "mouseDown:"},
                                          0}));
  }
  bool is_flipped() const override { return true; }
  void draw_rect(Canvas& canvas, NSRect r) const override;
  void mouse_down(const NSEvent& event) override;

  ChooserSession* session = nullptr;
  // Position in `session->entries`. Drawing reads the entry without a range check, so the entries
  // and the rows must be replaced together, as `show_folder` does.
  std::size_t index = 0;
};

// Receives the chooser's button clicks.
class ChooserTarget : public NSObject {
 public:
  ChooserTarget() {
    // The same three selectors are given to the buttons in `build_window` and compared in
    // `perform_action`; a new button needs its selector in all three places.
    set_objc_class(runtime::ensure_class({"orbitnest::appkit::ChooserTarget0.1.0",
                                          "NSObject",
                                          {},
                                          {"chooserOK:", "chooserCancel:", "chooserUp:"},
                                          0}));
  }
  void perform_action(const Selector& selector, NSObject* sender) override;
  ChooserSession* session = nullptr;
};

struct ChooserSession {
  NSSavePanel& panel;
  Display& display;
  fs::path folder;
  std::vector<FolderEntry> entries;
  // Index into `entries`; empty after each change of folder, since an old index would mean another
  // entry there.
  std::optional<std::size_t> selected;
  Ref<NSWindow> window;
  Ref<NSScrollView> list;
  Ref<NSTextField> path_label;
  Ref<NSTextField> name_field;
  Ref<NSTextField> status;
  Ref<ChooserTarget> target;
  std::vector<Ref<FileRowView>> rows;
  // Empty while the chooser runs; setting it is what ends the modal loop.
  std::optional<NSModalResponse> response;

  // Lists first and changes the session only on success: a folder that cannot be listed leaves the
  // old folder, rows and selection in place, with the error in the status line. On success the
  // status line is cleared of any earlier refusal.
  void show_folder(fs::path next) {
    auto listed = list_folder(next, panel);
    if (!listed) {
      status->set_string_value(listed.error().to_string());
      return;
    }
    folder = std::move(next);
    entries = std::move(*listed);
    selected.reset();
    path_label->set_string_value(folder.string());
    status->set_string_value("");
    // At least the list's height, so the rows start at its top.
    const double height =
        std::max(list->frame().height, static_cast<double>(entries.size()) * kRowHeight);
    auto document = NSView::create({0, 0, list->frame().width, height});
    rows.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto row = std::make_shared<FileRowView>();
      row->session = this;
      row->index = i;
      // The document is unflipped, so rows count down from its top edge. With 20 entries it is 440
      // high: row 0 sits at y = 418 and row 19 at y = 0.
      row->set_frame(
          {0, document->frame().height - (i + 1) * kRowHeight, list->frame().width, kRowHeight});
      document->add_subview(row);
      rows.push_back(row);
    }
    list->set_document_view(document);
    list->content_view().scroll_to_point({0, document->frame().height});
    window->needs_display = true;
  }

  void select(std::size_t index) {
    if (index >= entries.size())
      return;
    selected = index;
    const FolderEntry& entry = entries[index];
    // A file's name goes to the field, so OK takes it; an open panel forgets a typed name for a
    // selected folder.
    if (!entry.is_folder) {
      name_field->set_string_value(entry.name);
    } else if (is_open_panel(panel)) {
      name_field->set_string_value("");
    }
    scroll_to_selected();
    window->needs_display = true;
  }

  // Works in distances from the document's top and moves only as far as the row needs. With a
  // document 440 high and 258 of it shown from the top, row 12 spans 264 to 286, so the top moves
  // to 286 - 258 = 28, and the unflipped origin becomes 440 - 28 - 258 = 154. A row already in
  // full view moves nothing.
  void scroll_to_selected() {
    if (!selected)
      return;
    NSClipView& clip = list->content_view();
    const double document_height = list->document_view()->frame().height;
    const double row_top = *selected * kRowHeight;  // from the document's top
    const NSRect shown = clip.bounds();
    // The clip view's bounds are in the document's (unflipped) coordinates.
    const double shown_top = document_height - shown.max_y();
    double top = shown_top;
    if (row_top < shown_top)
      top = row_top;
    if (row_top + kRowHeight > shown_top + shown.height)
      top = row_top + kRowHeight - shown.height;
    if (top != shown_top)
      clip.scroll_to_point({0, document_height - top - shown.height});
  }

  void step(int direction) {
    if (entries.empty())
      return;
    // With nothing selected, down starts at the first entry and up at the last. Past either end
    // the selection stays where it is.
    if (!selected) {
      select(direction > 0 ? 0 : entries.size() - 1);
      return;
    }
    // Signed, so that stepping up from entry 0 gives -1 and fails the range test instead of
    // wrapping round.
    const auto next = static_cast<long>(*selected) + direction;
    if (next >= 0 && next < static_cast<long>(entries.size()))
      select(static_cast<std::size_t>(next));
  }

  // A double click: a folder opens, a file is taken as OK would.
  void activate(std::size_t index) {
    if (index >= entries.size())
      return;
    if (entries[index].is_folder) {
      show_folder(folder / entries[index].name);
    } else {
      // Selecting puts the file's name in the field first; `ok` prefers the field, so a name typed
      // earlier would otherwise win over the file clicked.
      select(index);
      ok();
    }
  }

  // Acts on the field's text, or on the selected entry when the field is blank. Only a choice that
  // goes through sets `response`; a refusal, a folder entered or a declined replacement leaves the
  // chooser running.
  void ok() {
    std::string name(text::trim(name_field->string_value()));
    if (name.empty() && selected)
      name = entries[*selected].name;
    const ChooserStep step = resolve_choice(panel, folder, name);
    switch (step.kind) {
      case ChooserStep::Kind::refuse:
        status->set_string_value(step.why);
        return;
      case ChooserStep::Kind::enter_folder:
        // A typed path must not stay in the field, as it would be resolved again inside the folder
        // just entered: "sub/" would next mean sub/sub. A save panel keeps a plain name.
        if (is_open_panel(panel) || name_field->string_value().find('/') != std::string::npos) {
          name_field->set_string_value("");
        }
        show_folder(step.path);
        return;
      case ChooserStep::Kind::choose:
        if (step.replaces && !confirm_replace(step.path))
          return;
        panel.url = NSURL::file_url_with_path(step.path.string());
        response = NSModalResponseOK;
        return;
    }
  }

  bool confirm_replace(const fs::path& path) {
    auto alert = NSAlert::create();
    alert->message_text = quoted(path) + " already exists. Do you want to replace it?";
    alert->informative_text = "The file in \u201C" + path.parent_path().filename().string() +
                              "\u201D is replaced with the one you save.";
    alert->add_button_with_title("Replace");
    alert->add_button_with_title("Cancel");
    const bool replace = run_alert_on_display(*alert, display) == NSAlertFirstButtonReturn;
    // The alert had the keyboard; the chooser takes it back whatever the answer was.
    window->make_key_window();
    return replace;
  }

  // The root is its own parent and a single relative name has an empty one; in both cases there is
  // nowhere to go.
  void up() {
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder)
      show_folder(parent);
  }
};

void FileRowView::draw_rect(Canvas& canvas, NSRect r) const {
  const SystemColors& colors = SystemColors::of(effective_appearance());
  const FolderEntry& entry = session->entries[index];
  // An empty selection compares unequal to every index, so no row is lit then.
  const bool lit = session->selected == index;
  if (lit)
    canvas.fill_rect({r.x + 2, r.y, r.width - 4, r.height}, 4, colors.accent);
  // The highlight's text colour wins over the dimming of entries that cannot be chosen. Those can
  // still be selected; `resolve_choice` decides what becomes of them.
  CGColor text = lit ? colors.text_on_accent : colors.label;
  if (!entry.choosable && !lit)
    text = colors.placeholder;
  canvas.symbol({r.x + 6, r.y, 18, r.height}, entry.is_folder ? "folder.fill" : "doc", 13,
                NSFontWeight::regular,
                lit ? text : (entry.is_folder ? colors.accent : colors.secondary_label));
  canvas.text({r.x + 30, r.y, r.width - 36, r.height}, {.text = entry.name,
                                                        .font = NSFont::system_font(13),
                                                        .color = text,
                                                        .ellipsis = TextEllipsis::middle,
                                                        .centered_vertically = true});
}

void FileRowView::mouse_down(const NSEvent& event) {
  if (event.click_count >= 2) {
    session->activate(index);
  } else {
    session->select(index);
  }
}

void ChooserTarget::perform_action(const Selector& selector, NSObject*) {
  if (selector == "chooserOK:")
    session->ok();
  if (selector == "chooserCancel:")
    session->response = NSModalResponseCancel;
  if (selector == "chooserUp:")
    session->up();
}

Ref<NSButton> push_button(std::string title,
                          const Selector& action,
                          const Ref<ChooserTarget>& target,
                          NSRect frame) {
  auto button = NSButton::create(frame);
  button->title = std::move(title);
  button->action = action;
  button->set_target(target);
  return button;
}

// Lays the chooser's window out, top-down positions turned round for the unflipped content.
void build_window(ChooserSession& s) {
  const bool open = is_open_panel(s.panel);
  std::string title = s.panel.title;
  if (title.empty())
    title = open ? "Open" : "Save";
  s.window = std::make_shared<NSWindow>();
  s.window->init_with_content_rect({0, 0, kWidth, kHeight}, NSWindowStyleMaskTitled,
                                   NSBackingStoreBuffered, false);
  s.window->title = title;
  NSView& content = *s.window->content_view();
  const auto place = [&](const Ref<NSView>& view, NSRect top_down) {
    // For example, the OK button is 28 high at 376 from the top, which puts its lower edge at 420
    // - 376 - 28 = 16, the margin.
    view->set_frame(
        {top_down.x, kHeight - top_down.y - top_down.height, top_down.width, top_down.height});
    content.add_subview(view);
  };
  double y = 12;
  if (!s.panel.message.empty()) {
    auto message = NSTextField::label_with_string(s.panel.message);
    place(message, {kMargin, y, kWidth - 2 * kMargin, 18});
    y += 24;
  }
  place(push_button("Up", "chooserUp:", s.target, {}), {kMargin, y, 52, 24});
  s.path_label = NSTextField::label_with_string("");
  s.path_label->line_break_mode = NSLineBreakMode::by_truncating_head;
  place(s.path_label, {kMargin + 60, y + 3, kWidth - 2 * kMargin - 60, 18});
  y += 32;
  // Counted up from the window's bottom: margin, buttons, gap, status line, gap, name field, gap.
  // That gives 302, so the list is 258 high without a message and 234 with one. A change to the
  // rows below the list must be made here too.
  const double list_bottom = kHeight - kMargin - kButtonHeight - 12 - 18 - 8 - 24 - 12;
  s.list = NSScrollView::create({});
  s.list->has_vertical_scroller = true;
  s.list->set_wants_layer(true);
  const SystemColors& colors = SystemColors::of(NSApplication::shared().effective_appearance());
  s.list->layer()->background_color = colors.text_background;
  s.list->layer()->border_color = colors.bezel_border;
  s.list->layer()->border_width = 1;
  place(s.list, {kMargin, y, kWidth - 2 * kMargin, list_bottom - y});
  y = list_bottom + 12;
  auto name_label = NSTextField::label_with_string(open ? "Name or path:" : "Save as:");
  place(name_label, {kMargin, y + 4, 96, 18});
  s.name_field = NSTextField::text_field_with_string(s.panel.name_field_string_value);
  place(s.name_field, {kMargin + 100, y, kWidth - 2 * kMargin - 100, 24});
  y += 32;
  s.status = NSTextField::label_with_string("");
  s.status->text_color = NSColor::srgb(0.8, 0.2, 0.15, 1);
  place(s.status, {kMargin, y, kWidth - 2 * kMargin, 18});
  std::string prompt = s.panel.prompt;
  if (prompt.empty())
    prompt = open ? "Open" : "Save";
  // An estimate from the character count, not a measurement: "Save" gives 4 * 7.5 + 24 = 54 and so
  // gets the minimum of 80, while 11 characters give 106.5. Cancel is placed to the left of
  // whatever width results.
  const double ok_width = std::max(80.0, static_cast<double>(text::char_count(prompt)) * 7.5 + 24);
  auto ok = push_button(prompt, "chooserOK:", s.target, {});
  ok->key_equivalent = "\r";
  place(ok,
        {kWidth - kMargin - ok_width, kHeight - kMargin - kButtonHeight, ok_width, kButtonHeight});
  auto cancel = push_button("Cancel", "chooserCancel:", s.target, {});
  cancel->key_equivalent = "\x1b";
  place(cancel, {kWidth - kMargin - ok_width - 12 - 80, kHeight - kMargin - kButtonHeight, 80,
                 kButtonHeight});
  s.window->initial_first_responder = s.name_field;
  s.window->center();
}

}  // namespace

// Entries that cannot be chosen are listed too, marked so, and folders always count as choosable
// since they can be entered. Only dot names are left out, unless the panel shows hidden files.
Result<std::vector<FolderEntry>> list_folder(const fs::path& folder, const NSSavePanel& panel) {
  std::error_code error;
  // With this option a folder the user may not read comes back as an empty listing, not as an
  // error.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error)
    return Error("cannot list " + folder.string() + ": " + error.message());
  const auto* open = dynamic_cast<const NSOpenPanel*>(&panel);
  std::vector<FolderEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // A failure partway through ends the listing with the entries read so far.
    if (error)
      break;
    std::string name = it->path().filename().string();
    if (name.starts_with(".") && !panel.shows_hidden_files)
      continue;
    std::error_code kind_error;
    // Follows symbolic links, so a link to a folder is listed as a folder. When the kind cannot be
    // told, the entry counts as a file.
    const bool is_folder = it->is_directory(kind_error);
    bool choosable = true;
    if (!is_folder) {
      choosable = panel.allows_file_type(name) && (open == nullptr || open->can_choose_files);
    }
    entries.push_back({std::move(name), is_folder, choosable});
  }
  // Folders first, then by name without regard to case. The exact name breaks ties, so "README"
  // and "readme" have a fixed order whatever order the disk gives them in.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.is_folder != b.is_folder)
      return a.is_folder;
    const std::string la = lowered(a.name), lb = lowered(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  return entries;
}

// Decides what OK means for the typed text without changing the panel or the disk, so the caller
// carries out the step.
ChooserStep resolve_choice(const NSSavePanel& panel,
                           const fs::path& folder,
                           std::string_view typed) {
  const std::string name(text::trim(typed));
  const auto* open = dynamic_cast<const NSOpenPanel*>(&panel);
  fs::path path;
  if (name == "~" || name.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    path =
        fs::path(home != nullptr ? home : "/") / name.substr(std::min<std::size_t>(2, name.size()));
  } else {
    path = folder / name;  // an absolute name replaces the folder
  }
  // Typing ".." in /srv/docs gives "/srv/" once normalized, and the lines below make it "/srv".
  // Without that, the path would have no file name and its parent would be the same folder.
  path = path.lexically_normal();
  if (path.has_parent_path() && !path.has_filename())
    path = path.parent_path();
  std::error_code error;
  // The overloads taking an error code answer false instead of throwing, so a path that cannot be
  // examined is treated as missing.
  const bool exists = fs::exists(path, error);
  const bool is_folder = exists && fs::is_directory(path, error);

  if (open != nullptr) {
    // `ok` has already put in the selected entry's name, so through it an empty name means nothing
    // is selected, and the folder on show is itself the choice.
    if (name.empty()) {
      if (open->can_choose_directories)
        return {.kind = ChooserStep::Kind::choose, .path = folder};
      return refuse("Choose a file.");
    }
    if (!exists)
      return refuse(quoted(path) + " does not exist.");
    if (is_folder) {
      // Where folders may be chosen, OK takes the folder; entering it is then left to a double
      // click.
      if (open->can_choose_directories)
        return {.kind = ChooserStep::Kind::choose, .path = path};
      return {.kind = ChooserStep::Kind::enter_folder, .path = path};
    }
    if (!open->can_choose_files)
      return refuse("Choose a folder.");
    if (!panel.allows_file_type(path.string()))
      return refuse(quoted(path) + " is not a file this can open.");
    return {.kind = ChooserStep::Kind::choose, .path = path};
  }

  if (name.empty())
    return refuse("Type a name to save as.");
  if (is_folder)
    return {.kind = ChooserStep::Kind::enter_folder, .path = path};
  // Only the last component may be new: "new/report" is refused while "new" does not exist.
  if (!fs::is_directory(path.parent_path(), error)) {
    return refuse("The folder " + quoted(path.parent_path()) + " does not exist.");
  }
  // The extension is added before the test for an existing file, so with "pdf" allowed, "report"
  // asks about replacing report.pdf, the name really returned.
  if (!panel.allows_file_type(path.string()))
    path += "." + panel.allowed_file_types.front();
  return {.kind = ChooserStep::Kind::choose, .path = path, .replaces = fs::exists(path, error)};
}

// Tries the panel's own folder, then HOME, then the current directory, passing over the first two
// when they are not existing folders.
fs::path start_folder(const NSSavePanel& panel) {
  std::error_code error;
  if (panel.directory_url && fs::is_directory(panel.directory_url->path(), error)) {
    return fs::path(panel.directory_url->path()).lexically_normal();
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && fs::is_directory(home, error))
    return home;
  return fs::current_path(error);
}

// Returns only once the chooser is done. The previous filter, modal window and key window are
// remembered so that they can be put back, which lets it run on top of another modal session.
NSModalResponse run_file_chooser_on_display(NSSavePanel& panel, Display& display) {
  ChooserSession session{panel, display};
  session.target = std::make_shared<ChooserTarget>();
  session.target->session = &session;
  build_window(session);
  session.show_folder(start_folder(panel));

  NSApplication& app = NSApplication::shared();
  NSWindow* previous_key = app.key_window();
  auto previous_filter = std::move(app.modal_event_filter);
  NSWindow* chooser = session.window.get();
  ChooserSession* self = &session;
  // Returning true holds the event back from its window. Mouse moves pass for other windows too.
  app.modal_event_filter = [self, chooser](const NSEvent& event) {
    const bool key = event.type == NSEventType::key_down || event.type == NSEventType::key_up;
    // Only the chooser takes input while it runs.
    if (!key)
      return event.window != chooser && event.type != NSEventType::mouse_moved;
    if (keys_stay_in_modal_window(*chooser, event))
      return true;
    if (event.type != NSEventType::key_down)
      return false;
    switch (event.key_code) {
      case NSKeyCode::escape:
        self->response = NSModalResponseCancel;
        return true;
      case NSKeyCode::return_key:
      case NSKeyCode::keypad_enter:
        self->ok();
        return true;
      // The arrows move the list's selection even while the name field has the keyboard, so they
      // never reach the field.
      case NSKeyCode::up_arrow:
        self->step(-1);
        return true;
      case NSKeyCode::down_arrow:
        self->step(1);
        return true;
      default:
        return false;
    }
  };
  // Modal before it is key, as an alert is: the window losing the keyboard can tell.
  NSWindow* previous_modal = app.modal_window();
  app.set_modal_window(chooser);
  session.window->make_key_and_order_front();
  session.window->make_first_responder(session.name_field.get());
  // A false `modal_turn` ends the loop with `response` still empty, which is returned as a cancel
  // below.
  while (!session.response) {
    if (!modal_turn(display))
      break;
  }
  app.set_modal_window(previous_modal);
  // Must happen before returning: the chooser's filter points at the session on this stack frame.
  app.modal_event_filter = std::move(previous_filter);
  session.window->order_out();
  display.display_pass();
  if (previous_key != nullptr && previous_key->is_visible())
    previous_key->make_key_window();
  // A `url` left from an earlier run must not pass for a choice made in this one.
  if (session.response != NSModalResponseOK)
    panel.url.reset();
  return session.response.value_or(NSModalResponseCancel);
}

}  // namespace orbitnest::appkit::draw
