/*
 * Keeps one X11 selection in step with the program over a connection and an unshown window of its
 * own. A serving thread reads the events of that connection: it answers other programs that ask
 * for our contents, and collects what they send when we ask for theirs. The main thread publishes
 * contents, or starts a conversion and sleeps on a condition variable until the thread reports an
 * answer or time runs out. One mutex guards what the two threads share, and it is released around
 * waits for the server's replies. Values too large for one request travel in pieces, each sent
 * after the receiver deletes the previous one from the property. Two functions at the end attach
 * such clipboards to the pasteboards and return handles that detach them.
 */
#include "platform/appkit/draw/x11/x11_clipboard.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orbitnest::appkit::draw::x11 {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Waits for the server's reply on each call. The 0 asks the server to create the atom if nobody
// has named it yet, so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Filled in once by connect() before the thread starts and not changed afterwards, which is why
// both threads read the atoms without the mutex.
struct Atoms {
  // The selection served: CLIPBOARD, or PRIMARY.
  xcb_atom_t selection = 0;
  xcb_atom_t targets = 0;
  xcb_atom_t timestamp = 0;
  xcb_atom_t utf8_string = 0;
  xcb_atom_t text_plain_utf8 = 0;
  xcb_atom_t text_plain = 0;
  xcb_atom_t text = 0;
  xcb_atom_t uri_list = 0;
  xcb_atom_t png = 0;
  // As a property's type, this says that the value will follow in pieces.
  xcb_atom_t incr = 0;
  xcb_atom_t clipboard_manager = 0;
  // The selection a clipboard manager keeps: CLIPBOARD.
  xcb_atom_t clipboard_manager_keeps = 0;
  xcb_atom_t save_targets = 0;
  // The property of our window that other programs' answers are put in.
  xcb_atom_t answer = 0;
  // A message to our own window that wakes the thread.
  xcb_atom_t wake = 0;
  // A property of our window, touched when we take the clipboard to learn the server's time.
  xcb_atom_t taken = 0;
};

// A property's value as another program gave it.
struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  uint8_t format = 8;
  Bytes data;
};

// Latin-1 bytes equal the first 256 code points, so two output bytes are enough. 0xE9 becomes 0xC0
// | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string utf8_from_latin1(std::string_view latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Characters beyond Latin-1 become "?", as other programs do for STRING.
std::string latin1_from_utf8(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the whole sequence, so a character outside Latin-1 yields
    // one "?" and not one for each byte: E2 82 AC has length 3 and becomes a single "?".
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (length == 1) {
      out += static_cast<char>(c);
    } else if (length == 2 && i + 1 < utf8.size()) {
      // Reverses utf8_from_latin1: C3 A9 gives (3 << 6) | 0x29 = 0xE9, which fits one byte. C4 80
      // gives 0x100, which does not, and becomes "?". A sequence cut off by the end of the text
      // also becomes "?", and the step past the end stops the loop.
      const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += code <= 0xFF ? static_cast<char>(code) : '?';
    } else {
      out += '?';
    }
    i += length;
  }
  return out;
}

// The URIs of a text/uri-list, one a line, without its comments.
std::string text_from_uri_list(std::string_view list) {
  std::string out;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // A last line without a newline leaves end at npos; the list must then be emptied by hand,
    // both to end the loop and because npos + 1 wraps to 0.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

const char* selection_atom_name(X11Selection selection) {
  switch (selection) {
    case X11Selection::clipboard: return "CLIPBOARD";
    case X11Selection::primary: return "PRIMARY";
    case X11Selection::drag: return "XdndSelection";
  }
  return "CLIPBOARD";
}

const char* selection_description(X11Selection selection) {
  switch (selection) {
    case X11Selection::clipboard: return "clipboard";
    case X11Selection::primary: return "primary selection";
    case X11Selection::drag: return "drag and drop";
  }
  return "clipboard";
}

}  // namespace

bool is_lone_url(std::string_view text) {
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  // These addresses have no "://" and need their own test. The prefix is 7 characters long, so
  // more than 7 means that something follows it.
  if (text.starts_with("mailto:") && text.size() > 7) return true;
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0 || colon + 3 == text.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Everything both threads work with. The connection, window, atoms and piece size are set before
// the thread starts and stay fixed. The contents, ownership fields and the current reading are
// shared under the mutex, while the list of outgoing transfers belongs to the serving thread alone
// and needs no lock.
struct X11Clipboard::State {
  xcb_connection_t* conn = nullptr;
  xcb_window_t window = 0;
  Atoms atoms;
  // The largest value put into a property at once; anything longer is sent in pieces of this size.
  std::size_t piece_bytes = 0;
  std::thread thread;

  mutable std::mutex mutex;
  // Signalled when the reading finishes and also when a piece arrives, so that convert() can work
  // out its deadline again.
  std::condition_variable progressed;
  // What we offer, and whether the clipboard is still ours; `generation` counts our takings, so
  // a loss reported for an earlier one is not taken for the latest.
  Contents contents;
  bool ours = false;
  uint64_t generation = 0;
  // How many times another program took the selection from us.
  int64_t taken = 0;
  // The server's time when we last took the clipboard, as TIMESTAMP gives it.
  uint32_t taken_at = 0;
  // Set when the connection fails, and not cleared again. From then on publish() only stores the
  // contents and convert() returns at once.
  bool lost = false;
  bool stopping = false;

  // The one reading under way (the main thread's).
  struct Reading {
    // Tells readings apart. The thread drops the lock while it fetches a property, and compares
    // this afterwards to see whether convert() has given up and moved on meanwhile.
    uint64_t serial = 0;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t target = XCB_ATOM_NONE;
    bool waiting = false;
    bool in_pieces = false;
    bool done = false;
    std::optional<Property> answer;
    Clock::time_point last_progress;
  };
  Reading reading;
  uint64_t next_serial = 0;
  // The owner did not answer the last conversion in time: asking it for more would only wait again.
  bool owner_silent = false;

  // Answers going to other programs in pieces: the next piece goes when the last one was taken
  // (the requestor deleted the property).
  struct Sending {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    Bytes data;
    // Bytes already sent. Once it equals the size of the data, the next piece is empty, and that
    // marks the end for the requestor.
    std::size_t offset = 0;
    Clock::time_point last_progress;
  };
  std::vector<Sending> sending;

  // The order matters: the flag is set first, then a message wakes the thread out of its blocking
  // wait, and the connection closes only after the join, since the thread uses it until then. If
  // connect() failed before starting the thread, only the disconnect is left to do.
  ~State() {
    if (thread.joinable()) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      // xcb_send_event reads 32 bytes, the size of an event on the wire, whatever the size of the
      // struct.
      char message[32] = {};
      xcb_client_message_event_t wake{};
      wake.response_type = XCB_CLIENT_MESSAGE;
      wake.format = 32;
      wake.window = window;
      wake.type = atoms.wake;
      std::memcpy(message, &wake, sizeof(wake));
      // With an empty event mask the server delivers the event to the client that created the
      // window, which is us.
      xcb_send_event(conn, 0, window, XCB_EVENT_MASK_NO_EVENT, message);
      xcb_flush(conn);
      thread.join();
    }
    if (conn != nullptr) xcb_disconnect(conn);
  }

  // Reads and deletes in one request; for a value sent in pieces, the deletion is what asks the
  // owner for the next one. The length is counted in 4-byte units, hence the division. It waits
  // for a reply, so call it without holding the mutex.
  std::optional<Property> take_property(xcb_window_t owner, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 1, owner, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
    if (reply == nullptr) return std::nullopt;
    Property out;
    out.type = reply->type;
    out.format = reply->format;
    const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply));
    out.data.assign(value, value + xcb_get_property_value_length(reply));
    std::free(reply);
    // No type means that the property does not exist. One that exists but is empty is still
    // returned, because piece_arrived() takes an empty value as the end of a transfer.
    if (out.type == XCB_ATOM_NONE) return std::nullopt;
    return out;
  }

  // The targets we offer for these contents.
  std::vector<xcb_atom_t> offered_targets(const Contents& offered) const {
    // These two are listed whatever the contents. A lone URL copied together with a PNG yields 2 +
    // 5 + 1 + 1 = 9 targets.
    std::vector<xcb_atom_t> out{atoms.targets, atoms.timestamp};
    if (auto text = offered.find(NSPasteboardTypeString); text != offered.end()) {
      const xcb_atom_t text_targets[] = {atoms.utf8_string, atoms.text_plain_utf8, atoms.text_plain, atoms.text,
                                         XCB_ATOM_STRING};
      out.insert(out.end(), std::begin(text_targets), std::end(text_targets));
      if (is_lone_url(std::string_view(reinterpret_cast<const char*>(text->second.data()), text->second.size())))
        out.push_back(atoms.uri_list);
    }
    if (offered.contains(NSPasteboardTypePNG)) out.push_back(atoms.png);
    return out;
  }

  // What we give for a target: the property's type and bytes; none for a target we do not offer.
  std::optional<Property> answer_for(const Contents& offered, xcb_atom_t target) const {
    // TARGETS and TIMESTAMP do not come here; answer() deals with them first. Each target accepted
    // here must also be listed by offered_targets().
    if (target == atoms.png) {
      auto png = offered.find(NSPasteboardTypePNG);
      if (png == offered.end()) return std::nullopt;
      return Property{atoms.png, 8, png->second};
    }
    auto it = offered.find(NSPasteboardTypeString);
    if (it == offered.end()) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(it->second.data()), it->second.size());
    const auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // TEXT leaves the encoding to the owner, and the property's type tells the requestor which one
    // it got, so the answer is typed UTF8_STRING and not TEXT.
    if (target == atoms.utf8_string || target == atoms.text) return Property{atoms.utf8_string, 8, it->second};
    if (target == atoms.text_plain_utf8 || target == atoms.text_plain) return Property{target, 8, it->second};
    if (target == XCB_ATOM_STRING) return Property{XCB_ATOM_STRING, 8, bytes(latin1_from_utf8(text))};
    if (target == atoms.uri_list && is_lone_url(text)) return Property{atoms.uri_list, 8, bytes(std::string(text) + "\r\n")};
    return std::nullopt;
  }

  // Runs on the serving thread. Every request gets a notification, even one we refuse, because the
  // requestor is waiting for it.
  void answer(const xcb_selection_request_event_t& request) {
    // Requestors from before ICCCM name no property: the target is the property.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    Contents offered;
    {
      // A copy lets the answer be built and sent without holding up publish() on the main thread.
      std::lock_guard lock(mutex);
      offered = contents;
    }
    bool given = false;
    if (request.selection == atoms.selection && request.target == atoms.timestamp) {
      uint32_t time;
      {
        std::lock_guard lock(mutex);
        time = taken_at;
      }
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
      given = true;
    } else if (request.selection == atoms.selection && request.target == atoms.targets) {
      const auto targets = offered_targets(offered);
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<uint32_t>(targets.size()), targets.data());
      given = true;
    } else if (request.selection == atoms.selection) {
      if (auto value = answer_for(offered, request.target)) {
        // A value of exactly piece_bytes still goes whole; one byte more starts a transfer in
        // pieces.
        if (value->data.size() > piece_bytes) {
          start_sending(request.requestor, property, std::move(*value));
        } else {
          xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, value->type, 8,
                              static_cast<uint32_t>(value->data.size()), value->data.data());
        }
        // This holds for a transfer in pieces too: the requestor must be told of the property to
        // find the INCR mark there.
        given = true;
      }
    }
    // Sent after the property was written on the same connection, so the value is in place when
    // the requestor hears of it.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // Naming no property is how a refusal is told.
    notify.property = given ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    char event[32] = {};
    std::memcpy(event, &notify, sizeof(notify));
    xcb_send_event(conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(conn);
  }

  // Only announces the transfer: the property gets the INCR type and the total size, and the data
  // waits in the list. The first real piece goes out when the requestor deletes this announcement.
  void start_sending(xcb_window_t requestor, xcb_atom_t property, Property value) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Must come before the property is written and the requestor notified, or its first deletion
    // could go unseen and the transfer would stall. Event masks are kept per client, so the
    // requestor's own choice of events is untouched.
    xcb_change_window_attributes(conn, requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<uint32_t>(value.data.size());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, requestor, property, atoms.incr, 32, 1, &size);
    sending.push_back({requestor, property, value.type, std::move(value.data), 0, Clock::now()});
  }

  // The requestor took a piece (deleted the property): the next one, or the empty one that ends.
  void send_next_piece(const xcb_property_notify_event_t& e) {
    // A requestor that went away mid-way leaves its transfer behind; it is dropped in time, long
    // after a requestor that is only slow would have taken its next piece.
    std::erase_if(sending, [&](const Sending& s) { return Clock::now() - s.last_progress > 3 * kClipboardPieceTimeout; });
    // One window can receive several transfers, so both window and property must match. Deletions
    // of unrelated properties on a watched window find nothing here and are ignored.
    auto it = std::find_if(sending.begin(), sending.end(),
                           [&](const Sending& s) { return s.requestor == e.window && s.property == e.atom; });
    if (it == sending.end()) return;
    // 600000 bytes in pieces of 262144 go as 262144, 262144, 75712 and finally 0.
    const std::size_t size = std::min(piece_bytes, it->data.size() - it->offset);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                        static_cast<uint32_t>(size), it->data.data() + it->offset);
    it->offset += size;
    it->last_progress = Clock::now();
    if (size == 0) {
      const xcb_window_t requestor = it->requestor;
      sending.erase(it);
      // Events are chosen per window and not per property, so watching stops only when no other
      // transfer to this window remains.
      const bool more = std::any_of(sending.begin(), sending.end(), [&](const Sending& s) { return s.requestor == requestor; });
      if (!more) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(conn, requestor, XCB_CW_EVENT_MASK, &none);
      }
    }
    xcb_flush(conn);
  }

  // The caller must hold the mutex. No answer here means that the owner refused or the connection
  // was lost; a timeout leaves the reading unfinished instead.
  void finish_reading(std::optional<Property> answer) {
    reading.answer = std::move(answer);
    reading.done = true;
    progressed.notify_all();
  }

  // Another program took the clipboard from us, unless we took it again since.
  void lose_clipboard() {
    // The event may be about an earlier ownership, so the server is asked who owns the selection
    // now. If we lost it and published again before the event was handled, the owner is our window
    // and nothing changes.
    uint64_t asked_at;
    xcb_get_selection_owner_cookie_t cookie;
    {
      std::lock_guard lock(mutex);
      asked_at = generation;
      // Sent under the mutex because publish() raises the generation and claims the selection
      // under it too. The question therefore reaches the server after the claim that this
      // generation stands for.
      cookie = xcb_get_selection_owner(conn, atoms.selection);
    }
    auto* reply = xcb_get_selection_owner_reply(conn, cookie, nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    std::lock_guard lock(mutex);
    // A changed generation means that publish() ran while we waited, which makes the reply out of
    // date. The last test keeps one loss from being counted twice.
    if (generation != asked_at || owner == window || !ours) return;
    ours = false;
    ++taken;
  }

  // Handles the owner's reply to convert(). A notification for another selection or target than
  // the current reading's is dropped, as is one that comes when nobody waits.
  void answer_arrived(const xcb_selection_notify_event_t& e) {
    uint64_t serial;
    {
      std::lock_guard lock(mutex);
      if (!reading.waiting || reading.done || e.selection != reading.selection || e.target != reading.target) return;
      serial = reading.serial;
      if (e.property == XCB_ATOM_NONE) return finish_reading(std::nullopt);
    }
    std::optional<Property> value = take_property(window, e.property);
    std::lock_guard lock(mutex);
    // The property was fetched without the lock, so the reading may have timed out or been
    // replaced since.
    if (reading.serial != serial || !reading.waiting || reading.done) return;
    if (value && value->type == atoms.incr) {
      // The pieces follow, each put on the property after we deleted the last one.
      reading.in_pieces = true;
      // Starts as an empty buffer for piece_arrived() to fill; the real type is known only from
      // the pieces.
      reading.answer = Property{XCB_ATOM_NONE, 8, {}};
      reading.last_progress = Clock::now();
      progressed.notify_all();
      return;
    }
    finish_reading(std::move(value));
  }

  // Called for each new value on our answer property, including ordinary answers and the INCR mark
  // itself. Those appear before the owner's notification, while in_pieces is still false, and are
  // left for answer_arrived() to fetch.
  void piece_arrived() {
    uint64_t serial;
    {
      std::lock_guard lock(mutex);
      if (!reading.waiting || reading.done || !reading.in_pieces) return;
      serial = reading.serial;
    }
    std::optional<Property> piece = take_property(window, atoms.answer);
    std::lock_guard lock(mutex);
    if (reading.serial != serial || !reading.waiting || reading.done || !piece) return;
    reading.last_progress = Clock::now();
    // An empty piece ends the transfer, and its type becomes that of the whole value.
    if (piece->data.empty()) {
      Property whole = std::move(*reading.answer);
      whole.type = piece->type;
      return finish_reading(std::move(whole));
    }
    reading.answer->data.insert(reading.answer->data.end(), piece->data.begin(), piece->data.end());
    progressed.notify_all();
  }

  void handle(xcb_generic_event_t* generic) {
    // The top bit only marks events sent by another client rather than made by the server.
    // Selection notifications from owners carry it, so it must be masked off before comparing.
    switch (generic->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<xcb_selection_request_event_t*>(generic));
        break;
      case XCB_SELECTION_CLEAR: {
        auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(generic);
        if (e->selection == atoms.selection) lose_clipboard();
        break;
      }
      case XCB_SELECTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(generic);
        if (e->requestor == window) answer_arrived(*e);
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(generic);
        // New values are pieces or answers for us. Our own deletions in take_property() raise
        // events on the same property and must not be taken for data.
        if (e->window == window && e->atom == atoms.answer && e->state == XCB_PROPERTY_NEW_VALUE) {
          piece_arrived();
        } else if (e->window == window && e->atom == atoms.taken) {
          // publish() touches this property just after claiming the selection, and the event
          // carries the server's time.
          std::lock_guard lock(mutex);
          taken_at = e->time;
        } else if (e->window != window && e->state == XCB_PROPERTY_DELETE) {
          send_next_piece(*e);
        }
        break;
      }
      default:
        break;
    }
  }

  // The thread's loop. The wait returns null only when the connection has failed; an ordinary stop
  // goes through the flag, checked after each event, which is why the destructor has to send one.
  void serve() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
      handle(event);
      std::free(event);
      std::lock_guard lock(mutex);
      if (stopping) return;
    }
    std::lock_guard lock(mutex);
    lost = true;
    // Lets a waiting convert() return at once instead of sitting out its timeout.
    if (reading.waiting && !reading.done) finish_reading(std::nullopt);
  }

  // Asks the clipboard's owner for the target and waits for its answer (main thread).
  std::optional<Property> convert(xcb_atom_t target) { return convert(atoms.selection, target); }
  // The mutex is held from setting up the reading until the wait releases it, so the thread cannot
  // look at an answer before the reading is ready. There is room for one reading, so calls must
  // not overlap.
  std::optional<Property> convert(xcb_atom_t selection, xcb_atom_t target) {
    std::unique_lock lock(mutex);
    owner_silent = false;
    if (lost) return std::nullopt;
    reading = Reading{.serial = ++next_serial,
                      .selection = selection,
                      .target = target,
                      .waiting = true,
                      .last_progress = Clock::now()};
    xcb_convert_selection(conn, window, selection, target, atoms.answer, XCB_CURRENT_TIME);
    xcb_flush(conn);
    // Each piece that comes gives the owner time for the next.
    const auto given_up_at = [&] {
      // Before any piece, the time runs from the request; once the value comes in pieces, it runs
      // afresh from the latest one. A long transfer thus may take longer than either timeout as
      // long as it keeps moving.
      return reading.last_progress + (reading.in_pieces ? kClipboardPieceTimeout : kClipboardAnswerTimeout);
    };
    while (!reading.done) {
      // The deadline may have moved while we slept, so a timeout counts only if the newly computed
      // deadline has passed too.
      if (progressed.wait_until(lock, given_up_at()) == std::cv_status::timeout && !reading.done &&
          Clock::now() >= given_up_at()) {
        break;
      }
    }
    // Separates silence from refusal: a refused conversion is done but has no answer, and another
    // target may still be worth asking for.
    owner_silent = !reading.done;
    std::optional<Property> answer = reading.done ? std::move(reading.answer) : std::nullopt;
    // Clears the waiting flag, so whatever arrives late is ignored by the thread.
    reading = Reading{};
    return answer;
  }

  // An empty list can mean a refusal, a malformed answer, silence or no connection. Callers who
  // care about silence check owner_silent straight afterwards, before another conversion resets
  // it.
  std::vector<xcb_atom_t> targets_of_owner() {
    std::vector<xcb_atom_t> out;
    auto answer = convert(atoms.targets);
    if (!answer || answer->format != 32) return out;
    out.resize(answer->data.size() / sizeof(xcb_atom_t));
    // Copied rather than cast, since a byte buffer is not an array of atoms.
    std::memcpy(out.data(), answer->data.data(), out.size() * sizeof(xcb_atom_t));
    return out;
  }

  std::optional<std::string> read_text() {
    const std::vector<xcb_atom_t> offered = targets_of_owner();
    if (owner_silent) return std::nullopt;
    // Owners that list no targets are asked for the usual two.
    std::vector<xcb_atom_t> wanted{atoms.utf8_string, XCB_ATOM_STRING};
    if (!offered.empty()) {
      wanted.clear();
      // UTF-8 forms come before Latin-1, which would lose characters, and the URI list is the last
      // resort.
      const xcb_atom_t best_first[] = {atoms.utf8_string, atoms.text_plain_utf8, XCB_ATOM_STRING,
                                       atoms.text,        atoms.text_plain,      atoms.uri_list};
      for (xcb_atom_t best : best_first) {
        if (std::find(offered.begin(), offered.end(), best) != offered.end()) wanted.push_back(best);
      }
    }
    for (xcb_atom_t target : wanted) {
      auto answer = convert(target);
      // Silence ends the search, so an unresponsive owner costs one timeout and not one for each
      // target. A refusal moves on to the next target.
      if (owner_silent) return std::nullopt;
      if (!answer) continue;
      std::string text(answer->data.begin(), answer->data.end());
      while (!text.empty() && text.back() == '\0') text.pop_back();
      // Decoding follows the type the owner gave, not the target asked for: a request for TEXT may
      // well be answered with STRING.
      if (answer->type == XCB_ATOM_STRING) return utf8_from_latin1(text);
      if (answer->type == atoms.uri_list) return text_from_uri_list(text);
      return text;
    }
    return std::nullopt;
  }
};

X11Clipboard::X11Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as its unique_ptr needs. Destroying the state stops and
// joins the thread.
X11Clipboard::~X11Clipboard() = default;

// An empty display name means the one in $DISPLAY, and piece_bytes of 0 means 256 KiB. On an early
// return the half-built State closes the connection itself.
Result<std::shared_ptr<X11Clipboard>> X11Clipboard::connect(const std::string& display_name, std::size_t piece_bytes,
                                                             X11Selection selection) {
  auto state = std::make_unique<State>();
  int screen_number = 0;
  state->conn = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  // xcb_connect returns a connection object even when it fails, so the error has to be asked for.
  if (xcb_connection_has_error(state->conn)) {
    return Error("cannot connect to the X server " +
                 (display_name.empty() ? std::string("of $DISPLAY") : display_name) + " for its " +
                 selection_description(selection));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(state->conn));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (it.data == nullptr) return Error("the X server has no screen for a clipboard window");
  xcb_connection_t* c = state->conn;
  state->atoms = {.selection = intern(c, selection_atom_name(selection)),
                  .targets = intern(c, "TARGETS"),
                  .timestamp = intern(c, "TIMESTAMP"),
                  .utf8_string = intern(c, "UTF8_STRING"),
                  .text_plain_utf8 = intern(c, "text/plain;charset=utf-8"),
                  .text_plain = intern(c, "text/plain"),
                  .text = intern(c, "TEXT"),
                  .uri_list = intern(c, "text/uri-list"),
                  .png = intern(c, "image/png"),
                  .incr = intern(c, "INCR"),
                  .clipboard_manager = intern(c, "CLIPBOARD_MANAGER"),
                  .clipboard_manager_keeps = intern(c, "CLIPBOARD"),
                  .save_targets = intern(c, "SAVE_TARGETS"),
                  .answer = intern(c, "ORBITNEST_CLIPBOARD"),
                  .wake = intern(c, "ORBITNEST_CLIPBOARD_WAKE"),
                  .taken = intern(c, "ORBITNEST_CLIPBOARD_TAKEN")};
  // Room for the request's own header besides the data.
  const std::size_t largest = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
  // The server's limit is in 4-byte units. A limit of 65535 units gives 262140 - 64 = 262076
  // bytes, slightly under the default of 262144, so the smaller of the two is used.
  state->piece_bytes = std::min<std::size_t>(piece_bytes > 0 ? piece_bytes : 256 * 1024, largest);
  // Never shown: it only owns the clipboard and receives other programs' answers.
  state->window = xcb_generate_id(c);
  // Both the arrival of pieces and the time of taking the clipboard are learned from property
  // events on this window. Selection events need no mask.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, 0, state->window, it.data->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_flush(c);
  // The thread keeps a plain pointer. Moving the unique_ptr below does not move the State, and its
  // destructor joins the thread before the memory goes.
  State* served = state.get();
  state->thread = std::thread([served] { served->serve(); });
  return std::make_shared<X11Clipboard>(std::move(state));
}

// Stores the contents before claiming the selection, so a request that follows the claim finds the
// new ones. They are kept even when the connection is lost, since holds_ours() then reports them
// as current.
void X11Clipboard::publish(const Contents& contents) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.contents = contents;
  if (s.lost) return;
  ++s.generation;
  s.ours = true;
  xcb_set_selection_owner(s.conn, s.window, s.atoms.selection, XCB_CURRENT_TIME);
  // Touching a property of ours brings the server's time right after it gave us the clipboard.
  xcb_change_property(s.conn, XCB_PROP_MODE_APPEND, s.window, s.atoms.taken, XCB_ATOM_INTEGER, 32, 0, nullptr);
  xcb_flush(s.conn);
}

bool X11Clipboard::holds_ours() const {
  std::lock_guard lock(state_->mutex);
  // Without the server, the copy we keep is all there is.
  return state_->ours || state_->lost;
}

// Asks the owner for its targets and waits for the answer. An owner that lists none gives an empty
// result here, although read() would still try two text targets on it.
std::vector<std::string> X11Clipboard::types() {
  State& s = *state_;
  std::vector<std::string> out;
  const std::vector<xcb_atom_t> offered = s.targets_of_owner();
  const auto offers = [&](xcb_atom_t target) { return std::find(offered.begin(), offered.end(), target) != offered.end(); };
  if (offers(s.atoms.utf8_string) || offers(s.atoms.text_plain_utf8) || offers(XCB_ATOM_STRING) ||
      offers(s.atoms.text) || offers(s.atoms.text_plain) || offers(s.atoms.uri_list)) {
    out.emplace_back(NSPasteboardTypeString);
  }
  if (offers(s.atoms.png)) out.emplace_back(NSPasteboardTypePNG);
  return out;
}

// Each call asks the owner afresh, first for its targets and then for the data. A type other than
// text and PNG gives nothing, without asking.
std::optional<std::vector<uint8_t>> X11Clipboard::read(std::string_view type) {
  State& s = *state_;
  if (type == NSPasteboardTypeString) {
    auto text = s.read_text();
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
  }
  if (type == NSPasteboardTypePNG) {
    // Some owners answer any target with their text: ask only for what is listed.
    const std::vector<xcb_atom_t> offered = s.targets_of_owner();
    if (std::find(offered.begin(), offered.end(), s.atoms.png) == offered.end()) return std::nullopt;
    auto png = s.convert(s.atoms.png);
    if (!png) return std::nullopt;
    return std::move(png->data);
  }
  return std::nullopt;
}

// Asks a running clipboard manager to copy our contents so that they outlive this process. The
// thread must still be serving, because the manager fetches each target from us before it replies.
void X11Clipboard::hand_to_clipboard_manager() {
  State& s = *state_;
  std::vector<xcb_atom_t> kept;
  {
    std::lock_guard lock(s.mutex);
    if (!s.ours || s.lost || s.contents.empty()) return;
    kept = s.offered_targets(s.contents);
  }
  // A manager keeps the clipboard only; the primary selection goes with its owner.
  if (s.atoms.selection != s.atoms.clipboard_manager_keeps) return;
  auto* reply = xcb_get_selection_owner_reply(s.conn, xcb_get_selection_owner(s.conn, s.atoms.clipboard_manager), nullptr);
  const bool manager = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  if (!manager) return;
  // The targets worth keeping; the manager asks for each while we wait, and the thread answers.
  std::erase_if(kept, [&](xcb_atom_t target) { return target == s.atoms.targets || target == s.atoms.timestamp; });
  // convert() names this same property in its request, and the manager reads from it which targets
  // to save. It must therefore be written first.
  xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, s.window, s.atoms.answer, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(kept.size()), kept.data());
  // The result does not matter; the wait does, as it keeps us alive until the manager has replied
  // or the time is up.
  s.convert(s.atoms.clipboard_manager, s.atoms.save_targets);
}

// The count only grows, so two differing results mean that the selection was lost in between.
int64_t X11Clipboard::taken_by_others() const {
  std::lock_guard lock(state_->mutex);
  return state_->taken;
}

// Returns null if the server cannot be reached, leaving the pasteboard as it was. Otherwise the
// clipboard stays attached until the returned handle is released.
std::shared_ptr<void> share_general_pasteboard(const std::string& display_name) {
  auto clipboard = X11Clipboard::connect(display_name);
  if (!clipboard) {
    std::fprintf(stderr, "orbitnest: %s; copying and pasting stay inside the browser\n",
                 clipboard.error().message().c_str());
    return nullptr;
  }
  NSPasteboard& pasteboard = NSPasteboard::general_pasteboard();
  pasteboard.set_desktop_clipboard(*clipboard);
  // What the browser copied last stays on the desktop after it quits, where a manager keeps it.
  static std::weak_ptr<X11Clipboard> last_shared;
  // A static initializer registers the exit handler once, however often this function runs. It
  // comes after last_shared, so the handler runs before that pointer is destroyed. The pointer is
  // weak, so a clipboard already gone is skipped.
  static const bool at_exit = [] {
    return std::atexit([] {
      if (auto shared = last_shared.lock()) shared->hand_to_clipboard_manager();
    }) == 0;
  }();
  (void)at_exit;
  last_shared = *clipboard;
  DesktopClipboard* shared = clipboard->get();
  // The handle points at the clipboard without owning it: the pasteboard does.
  return std::shared_ptr<void>(static_cast<void*>(shared), [shared](void*) {
    // Detaches only if this clipboard is still the attached one, so releasing an old handle does
    // not remove one shared later.
    NSPasteboard& pasteboard = NSPasteboard::general_pasteboard();
    if (pasteboard.desktop_clipboard() == shared) pasteboard.set_desktop_clipboard(nullptr);
  });
}

// Works like share_general_pasteboard() for the primary selection, with the default piece size.
// There is no handing over at exit, as hand_to_clipboard_manager() would return without doing
// anything for this selection.
std::shared_ptr<void> share_selection_pasteboard(const std::string& display_name) {
  auto primary = X11Clipboard::connect(display_name, 0, X11Selection::primary);
  if (!primary) {
    std::fprintf(stderr, "orbitnest: %s; a middle click pastes what was selected in the browser only\n",
                 primary.error().message().c_str());
    return nullptr;
  }
  NSPasteboard::selection_pasteboard().set_desktop_clipboard(*primary);
  DesktopClipboard* shared = primary->get();
  // The handle points at the selection without owning it: the pasteboard does.
  return std::shared_ptr<void>(static_cast<void*>(shared), [shared](void*) {
    NSPasteboard& pasteboard = NSPasteboard::selection_pasteboard();
    // As above, a clipboard attached since then is left in place.
    if (pasteboard.desktop_clipboard() == shared) pasteboard.set_desktop_clipboard(nullptr);
  });
}

}  // namespace orbitnest::appkit::draw::x11
