#pragma once

// The X server's CLIPBOARD selection as the desktop's clipboard behind the general pasteboard,
// and its PRIMARY selection (what was last selected, which a middle click pastes) behind the
// selection pasteboard, each served the same way.
//
// It has an X connection and an unseen window of its own, served by a thread of its own: other
// programs get what we copied whatever the main thread is doing (a modal loop, a long handler),
// and reading another program's clipboard waits on that program alone, never on our own
// windows' events: for its answer at most `kClipboardAnswerTimeout`, and once it has begun
// sending in pieces, at most `kClipboardPieceTimeout` for each next piece. While we hold the
// clipboard, reading it takes our own copy and asks the server nothing.
//
// Text is offered as UTF8_STRING, text/plain;charset=utf-8, text/plain, TEXT and STRING (Latin-1),
// a lone URL also as text/uri-list, a PNG picture as image/png; TARGETS lists what is offered and
// TIMESTAMP gives when we took the clipboard.
// Reading takes the best of what the other program lists in the same way. What does not fit in
// one request goes, both ways, in pieces (INCR).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/appkit/pasteboard.h"
#include "platform/base/result.h"

namespace orbitnest::appkit::draw::x11 {

inline constexpr std::chrono::milliseconds kClipboardAnswerTimeout{1500};
// A program that has begun sending in pieces is alive and at work: a pause between two pieces is
// a busy machine's, and waiting it out gives a slower paste instead of a lost one.
inline constexpr std::chrono::milliseconds kClipboardPieceTimeout{10000};

// `drag`: what a drag and drop from another program carries (XdndSelection), read only.
enum class X11Selection { clipboard, primary, drag };

class X11Clipboard : public DesktopClipboard {
 public:
  // Connects to the X server named `display_name` ("" for $DISPLAY) for one of its selections.
  // Data larger than `piece_bytes` (0: as large as the server takes, up to 256 KiB) goes in pieces.
  static Result<std::shared_ptr<X11Clipboard>> connect(const std::string& display_name = "",
                                                       std::size_t piece_bytes = 0,
                                                       X11Selection selection = X11Selection::clipboard);
  ~X11Clipboard() override;

  void publish(const Contents& contents) override;
  bool holds_ours() const override;
  std::vector<std::string> types() override;
  std::optional<std::vector<uint8_t>> read(std::string_view type) override;
  int64_t taken_by_others() const override;

  // For the end of the program: while we hold the clipboard and the desktop has a clipboard
  // manager, asks it to keep a copy (SAVE_TARGETS) and answers its requests, waiting as long as
  // for any other answer. Without a manager it asks nothing more.
  void hand_to_clipboard_manager();

  struct State;
  explicit X11Clipboard(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// Puts the general pasteboard on the clipboard of the X server `display_name` until the handle
// goes; a null handle (with a line on standard error) when that server cannot be reached, and the
// pasteboard stays in this process. At the program's end the clipboard is handed to the
// desktop's clipboard manager.
std::shared_ptr<void> share_general_pasteboard(const std::string& display_name);

// Puts the selection pasteboard on the primary selection of the X server `display_name` until the
// handle goes, as above; nothing is handed on at the end, as other programs' selections are not.
std::shared_ptr<void> share_selection_pasteboard(const std::string& display_name);

// A text that is one URL alone (a scheme and "://", or mailto:, with no white space), which
// other programs may also take as a link.
bool is_lone_url(std::string_view text);

}  // namespace orbitnest::appkit::draw::x11
