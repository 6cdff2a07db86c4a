// The basic URL parser. It writes the serialization straight into the Url's one buffer and
// records where each component lies, so a parse costs one allocation in the common case.

#include "platform/url/url.h"

#include <algorithm>

#include "platform/url/url_internal.h"
#include "platform/url/url_scheme.h"

namespace orbitnest::url {

using detail::Failure;
using detail::kAbsent;

namespace {

// Offsets are 32-bit and percent-encoding can triple the input.
constexpr std::size_t kMaxInputLength = std::size_t{1} << 28;

// Accepts the old "C|" spelling as well as "C:"; append_path rewrites the bar to a colon when it
// stores the segment.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && detail::is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

// Each dot may be written "." or "%2e", so the possible lengths are 2, 4 and 6: "..", ".%2e" or
// "%2e.", and "%2e%2e".
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot_segment(s.substr(1))) ||
             (s[3] == '.' && is_single_dot_segment(s.substr(0, 3)));
    case 6:
      return is_single_dot_segment(s.substr(0, 3)) && is_single_dot_segment(s.substr(3));
    default:
      return false;
  }
}

// Removes the last path segment, except a lone drive letter of a file URL.
void shorten_path(std::string& out, std::size_t path_start, bool is_file) {
  // Works on the part of out from path_start onwards. "/a/b" becomes "/a" and "/a" becomes empty;
  // the slash goes too, because append_path starts each segment with its own. For a file URL "/C:"
  // stays, so ".." cannot climb above the drive.
  std::string_view path(out.data() + path_start, out.size() - path_start);
  if (is_file && path.size() == 3 && path[0] == '/' && detail::is_ascii_alpha(path[1]) &&
      path[2] == ':') {
    return;
  }
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos)
    out.resize(path_start + slash);
}

// Bytes that end a path segment or must be percent-encoded in one: one table load per byte on
// the common path.
constexpr std::array<std::uint8_t, 256> make_path_table() {
  // A set entry only means "look closer". The backslash is included for every scheme although it
  // is an ordinary character in non-special ones, so both loops in append_path test special again.
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (detail::kEncodeTable[c] & detail::kPath)
      table[c] = 1;
  }
  table['/'] = 1;
  table['\\'] = 1;
  table['?'] = 1;
  table['#'] = 1;
  return table;
}
constexpr std::array<std::uint8_t, 256> kPathTable = make_path_table();

// The bytes the authority scan looks at; a single pass finds its end, the last "@", and
// whether a port or an IPv6 address may follow.
constexpr std::uint8_t kEndsAuthority = 1;
// Has its own bit because a backslash ends the authority only for special schemes.
constexpr std::uint8_t kBackslash = 2;
constexpr std::uint8_t kAtSign = 4;
constexpr std::uint8_t kColonOrBracket = 8;
constexpr std::array<std::uint8_t, 256> make_authority_table() {
  std::array<std::uint8_t, 256> table{};
  table['/'] = table['?'] = table['#'] = kEndsAuthority;
  table['\\'] = kBackslash;
  table['@'] = kAtSign;
  table[':'] = table['['] = table[']'] = kColonOrBracket;
  return table;
}
constexpr std::array<std::uint8_t, 256> kAuthorityBytes = make_authority_table();

}  // namespace

namespace detail {

// Expects pos just past the path's leading slash, since a "/" is written in front of each segment.
// Returns the index of the "?" or "#" that ended the path, or the input's length. With
// state_override those two do not end the path and are escaped instead. "a/../b" gives "/b".
std::size_t append_path(std::string& out,
                        std::size_t path_start,
                        std::string_view input,
                        std::size_t pos,
                        bool special,
                        bool is_file,
                        bool state_override) {
  std::size_t n = input.size();
  if (!state_override && !is_file) {
    // Most paths need no encoding and hold no dot segments: copy those whole.
    std::size_t end = pos;
    // A dot segment can only begin with "." or "%", so the first byte of each segment is enough to
    // rule one out. "a.b" stays on the fast path, while "%41" leaves it although it is no dot
    // segment.
    bool simple = end >= n || (input[end] != '.' && input[end] != '%');
    for (; simple && end < n; ++end) {
      auto c = static_cast<unsigned char>(input[end]);
      if (kPathTable[c] == 0)
        continue;
      if (c == '?' || c == '#')
        break;
      if (c == '/') {
        char next = end + 1 < n ? input[end + 1] : '\0';
        simple = next != '.' && next != '%';
      } else {
        simple = c == '\\' && !special;
      }
    }
    // Nothing has been written up to here, so when the scan gives up, the general loop can start
    // afresh from the same pos. An empty path comes out as "/".
    if (simple) {
      out += '/';
      out.append(input.data() + pos, end - pos);
      return end;
    }
  }
  for (;;) {
    // Marks the segment's slash, not its first character, so cutting back to it removes the slash
    // as well.
    std::size_t segment_start = out.size();
    out += '/';
    // Start of the bytes read but not yet copied. Plain stretches are appended in one piece, and
    // each escape flushes the stretch before it and restarts run after the escaped byte.
    std::size_t run = pos;
    bool at_slash = false;
    bool at_end = false;
    while (pos < n && !at_end) {
      const auto* block = reinterpret_cast<const unsigned char*>(input.data() + pos);
      // Skips eight bytes at a time while none needs attention; the length test keeps the block
      // inside the input. Otherwise the loop below walks this block byte by byte.
      if (pos + 8 <= n && (kPathTable[block[0]] | kPathTable[block[1]] | kPathTable[block[2]] |
                           kPathTable[block[3]] | kPathTable[block[4]] | kPathTable[block[5]] |
                           kPathTable[block[6]] | kPathTable[block[7]]) == 0) {
        pos += 8;
        continue;
      }
      std::size_t block_end = std::min(pos + 8, n);
      for (; pos < block_end; ++pos) {
        auto c = static_cast<unsigned char>(input[pos]);
        if (kPathTable[c] == 0 || (c == '\\' && !special))
          continue;
        if (c == '/' || c == '\\') {
          at_slash = true;
          at_end = true;
          break;
        }
        if ((c == '?' || c == '#') && !state_override) {
          at_end = true;
          break;
        }
        out.append(input.data() + run, pos - run);
        append_escape(out, c);
        run = pos + 1;
      }
    }
    out.append(input.data() + run, pos - run);
    std::string_view segment(out.data() + segment_start + 1, out.size() - segment_start - 1);
    // Drops the segment and then its parent. When ".." is the last segment a slash is put back, so
    // "a/b/.." gives "/a/"; when more follows, the next segment brings its own.
    if (is_double_dot_segment(segment)) {
      out.resize(segment_start);
      shorten_path(out, path_start, is_file);
      if (!at_slash)
        out += '/';
    } else if (is_single_dot_segment(segment)) {
      out.resize(segment_start);
      if (!at_slash)
        out += '/';
    } else if (is_file && segment_start == path_start && is_windows_drive_letter(segment)) {
      out[segment_start + 2] = ':';
    }
    if (!at_slash)
      return pos;
    // The loop goes round even if the input ends after the slash, which writes an empty last
    // segment: "a/" gives "/a/".
    ++pos;
  }
}

}  // namespace detail

// Runs the state machine over one prepared input. Each state is a member function that
// continues with the next state, so the control flow reads like the standard's.
class UrlBuilder {
 public:
  // out_ is the Url's own buffer, which run clears before reading the base, so base must be a
  // different object from url. The input and base must outlive the builder.
  UrlBuilder(Url& url, std::string_view input, const Url* base)
      : url_(url), out_(url.href_), in_(input), n_(input.size()), base_(base) {}

  // Resets the Url, then looks for a scheme. After a failure the Url holds a partial result, so
  // callers must discard it.
  Failure run() {
    out_.clear();
    out_.reserve(n_ + 16);
    url_.port_.reset();
    url_.has_host_ = false;
    url_.has_opaque_path_ = false;
    url_.query_start_ = kAbsent;
    url_.fragment_start_ = kAbsent;
    if (n_ > kMaxInputLength)
      return Failure::too_long;
    // Text is a scheme only if a colon directly follows it, so "a/b:c" has none. Nothing is
    // written to out_ before the colon is found, and no_scheme relies on that empty buffer.
    if (n_ > 0 && detail::is_ascii_alpha(in_[0])) {
      std::size_t i = 1;
      while (i < n_ && detail::is_scheme_code_point(in_[i]))
        ++i;
      if (i < n_ && in_[i] == ':') {
        out_.resize(i);
        for (std::size_t j = 0; j < i; ++j)
          out_[j] = detail::to_ascii_lower(in_[j]);
        url_.scheme_end_ = static_cast<std::uint32_t>(i);
        out_ += ':';
        set_scheme_type();
        return after_scheme(i + 1);
      }
    }
    return no_scheme();
  }

 private:
  int at(std::size_t pos) const { return pos < n_ ? static_cast<unsigned char>(in_[pos]) : -1; }
  std::uint32_t here() const { return static_cast<std::uint32_t>(out_.size()); }

  // Reads the scheme from out_, so the lower-cased scheme and scheme_end_ must be in place first.
  // The later states depend on the two fields set here.
  void set_scheme_type() {
    type_ = scheme_type(std::string_view(out_.data(), url_.scheme_end_));
    special_ = type_ != SchemeType::other;
  }

  void take_scheme_from_base() {
    out_.assign(base_->href_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    set_scheme_type();
  }

  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  Failure after_scheme(std::size_t pos) {
    if (type_ == SchemeType::file)
      return file_state(pos);
    if (special_) {
      if (base_ != nullptr && base_->scheme() == url_.scheme())
        return relative_state(pos);
      while (pos < n_ && (in_[pos] == '/' || in_[pos] == '\\'))
        ++pos;
      return authority_state(pos);
    }
    if (at(pos) == '/') {
      if (at(pos + 1) == '/')
        return authority_state(pos + 2);
      no_authority();
      url_.path_start_ = here();
      return path_then_rest(pos + 1);
    }
    return opaque_path_state(pos);
  }

  Failure no_scheme() {
    int c = at(0);
    if (base_ == nullptr || (base_->has_opaque_path_ && c != '#'))
      return Failure::missing_scheme;
    // Only a fragment can be resolved against an opaque path. The base is copied up to its own
    // fragment, so its offsets hold unchanged in the new buffer. finish is not needed, as it
    // leaves opaque paths alone.
    if (base_->has_opaque_path_) {
      std::size_t end =
          base_->fragment_start_ != kAbsent ? base_->fragment_start_ : base_->href_.size();
      out_.assign(base_->href_, 0, end);
      url_.scheme_end_ = base_->scheme_end_;
      url_.username_start_ = base_->username_start_;
      url_.username_end_ = base_->username_end_;
      url_.host_start_ = base_->host_start_;
      url_.host_end_ = base_->host_end_;
      url_.path_start_ = base_->path_start_;
      url_.query_start_ = base_->query_start_;
      url_.has_opaque_path_ = true;
      set_scheme_type();
      fragment_state(1);
      return Failure::none;
    }
    take_scheme_from_base();
    if (type_ == SchemeType::file)
      return file_state(0);
    return relative_state(0);
  }

  // Places the credentials and host as empty ranges at the current end, so the offsets stay in
  // order even without an authority.
  void no_authority() {
    std::uint32_t end = here();
    url_.username_start_ = url_.username_end_ = url_.host_start_ = url_.host_end_ = end;
    url_.has_host_ = false;
  }

  // The base's credentials, host and port (the scheme is already the base's).
  void copy_base_authority() {
    // The base's offsets are reused as they stand, which works only while out_ holds exactly the
    // scheme and its colon. With a host, the copy runs to the path and so includes the port.
    // Without one it stops at host_end_, leaving out the "/." that finish may have put before the
    // base's path.
    std::size_t from = base_->scheme_end_ + 1;
    std::size_t to = base_->has_host_ ? base_->path_start_ : base_->host_end_;
    out_.append(base_->href_, from, to - from);
    url_.username_start_ = base_->username_start_;
    url_.username_end_ = base_->username_end_;
    url_.host_start_ = base_->host_start_;
    url_.host_end_ = base_->host_end_;
    url_.port_ = base_->port_;
    url_.has_host_ = base_->has_host_;
  }

  void copy_base_path() {
    std::size_t start = base_->path_start_;
    out_.append(base_->href_, start, base_->path_end() - start);
  }

  // The copy starts with the "?" itself and stops before the fragment. The start is taken anew
  // because the query may land at a different offset than in the base.
  void copy_base_query() {
    if (base_->query_start_ == kAbsent)
      return;
    url_.query_start_ = here();
    std::size_t end =
        base_->fragment_start_ != kAbsent ? base_->fragment_start_ : base_->href_.size();
    out_.append(base_->href_, base_->query_start_, end - base_->query_start_);
  }

  // Resolves against a base with the same scheme. Two slashes start a new authority, one keeps the
  // base's authority, and anything else starts from the base's path too.
  Failure relative_state(std::size_t pos) {
    int c = at(pos);
    if (c == '/' || (special_ && c == '\\')) {
      int next = at(pos + 1);
      if (special_ && (next == '/' || next == '\\')) {
        pos += 2;
        while (pos < n_ && (in_[pos] == '/' || in_[pos] == '\\'))
          ++pos;
        return authority_state(pos);
      }
      if (!special_ && next == '/')
        return authority_state(pos + 2);
      copy_base_authority();
      url_.path_start_ = here();
      return path_then_rest(pos + 1);
    }
    copy_base_authority();
    url_.path_start_ = here();
    copy_base_path();
    // Empty input and a lone fragment keep the base's query, whereas "?" replaces it.
    if (c == -1) {
      copy_base_query();
      return finish();
    }
    if (c == '?')
      return rest(pos);
    if (c == '#') {
      copy_base_query();
      return rest(pos);
    }
    // The last segment gives way to the input: "c" against "/a/b" leaves "/a", then append_path
    // adds "/c". File URLs have their own state, so no drive letter needs protection here.
    shorten_path(out_, url_.path_start_, false);
    return path_then_rest(pos);
  }

  // Starts after the slashes. One pass finds the end of the authority and the last "@"; everything
  // before that "@" is credentials, so in "a@b@h" the host is "h".
  Failure authority_state(std::size_t pos) {
    out_ += "//";
    url_.username_start_ = here();
    std::size_t end = pos;
    std::size_t last_at = std::string_view::npos;
    std::uint8_t seen = 0;
    for (; end < n_; ++end) {
      std::uint8_t kind = kAuthorityBytes[static_cast<unsigned char>(in_[end])];
      if (kind == 0)
        continue;
      if ((kind & kEndsAuthority) != 0 || ((kind & kBackslash) != 0 && special_))
        break;
      if ((kind & kAtSign) != 0)
        last_at = end;
      // A colon inside the credentials sets this as well. That merely makes host_state scan for a
      // port and find none.
      seen |= kind;
    }
    std::size_t host_begin = pos;
    if (last_at != std::string_view::npos) {
      std::string_view credentials = in_.substr(pos, last_at - pos);
      // The first colon separates username and password, so a password may contain more of them.
      // An empty password loses its colon: "u:@h" is stored as "u@h".
      std::size_t colon = credentials.find(':');
      detail::append_percent_encoded(out_, credentials.substr(0, colon), detail::kUserinfo);
      url_.username_end_ = here();
      if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
        out_ += ':';
        detail::append_percent_encoded(out_, credentials.substr(colon + 1), detail::kUserinfo);
      }
      if (out_.size() > url_.username_start_)
        out_ += '@';
      host_begin = last_at + 1;
      // Credentials without a host fail for every scheme, even those that otherwise allow an empty
      // host.
      if (host_begin == end)
        return Failure::host_missing;
    } else {
      url_.username_end_ = here();
    }
    return host_state(host_begin, end, (seen & kColonOrBracket) != 0);
  }

  Failure host_state(std::size_t begin, std::size_t end, bool may_have_port) {
    // Colons between brackets belong to an IPv6 address, so "[::1]:81" is split at the colon after
    // the bracket.
    bool inside_brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = begin; may_have_port && i < end; ++i) {
      char c = in_[i];
      if (c == '[') {
        inside_brackets = true;
      } else if (c == ']') {
        inside_brackets = false;
      } else if (c == ':' && !inside_brackets) {
        colon = i;
        break;
      }
    }
    std::size_t host_end = colon == std::string_view::npos ? end : colon;
    std::string_view host = in_.substr(begin, host_end - begin);
    if (host.empty() && (special_ || colon != std::string_view::npos))
      return Failure::host_missing;
    url_.host_start_ = here();
    if (!host.empty()) {
      Failure failure = detail::append_host(out_, host, special_);
      if (failure != Failure::none)
        return failure;
    }
    url_.host_end_ = here();
    url_.has_host_ = true;
    if (colon != std::string_view::npos) {
      Failure failure = port_state(colon + 1, end);
      if (failure != Failure::none)
        return failure;
    }
    return path_start_state(end);
  }

  // The range check after each digit keeps value at or below 65535, so the next step reaches at
  // most 655359 and cannot overflow. Leading zeros are harmless: "0081" is 81.
  Failure port_state(std::size_t begin, std::size_t end) {
    std::uint32_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
      char c = in_[i];
      if (!detail::is_ascii_digit(c))
        return Failure::invalid_port;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535)
        return Failure::port_out_of_range;
    }
    // A colon with nothing after it is accepted and not written out.
    if (begin == end)
      return Failure::none;
    if (static_cast<int>(value) != default_port(type_)) {
      url_.port_ = static_cast<std::uint16_t>(value);
      out_ += ':';
      out_ += std::to_string(value);
    }
    return Failure::none;
  }

  Failure path_start_state(std::size_t pos) {
    url_.path_start_ = here();
    int c = at(pos);
    if (special_) {
      if (c == '/' || c == '\\')
        ++pos;
      return path_then_rest(pos);
    }
    if (c == -1)
      return finish();
    if (c == '?' || c == '#')
      return rest(pos);
    if (c == '/')
      ++pos;
    return path_then_rest(pos);
  }

  Failure path_then_rest(std::size_t pos) {
    pos = detail::append_path(out_, url_.path_start_, in_, pos, special_, type_ == SchemeType::file,
                              false);
    return rest(pos);
  }

  Failure opaque_path_state(std::size_t pos) {
    no_authority();
    url_.has_opaque_path_ = true;
    url_.path_start_ = here();
    std::size_t run = pos;
    for (; pos < n_; ++pos) {
      auto c = static_cast<unsigned char>(in_[pos]);
      if (c == '?' || c == '#')
        break;
      // Spaces stay as they are except one directly before "?" or "#". With two spaces before "?",
      // only the second becomes "%20".
      if (c == ' ') {
        int next = at(pos + 1);
        if (next == '?' || next == '#') {
          out_.append(in_.data() + run, pos - run);
          out_ += "%20";
          run = pos + 1;
        }
      } else if (detail::in_encode_set(c, detail::kC0Control)) {
        out_.append(in_.data() + run, pos - run);
        detail::append_escape(out_, c);
        run = pos + 1;
      }
    }
    out_.append(in_.data() + run, pos - run);
    return rest(pos);
  }

  // Continues at "?", "#" or the end of the input.
  Failure rest(std::size_t pos) {
    // query_state stops at "#" or the end, so the second test can use its result directly. finish
    // must come last, since it may shift the offsets set here.
    if (at(pos) == '?')
      pos = query_state(pos + 1);
    if (at(pos) == '#')
      fragment_state(pos + 1);
    return finish();
  }

  std::size_t query_state(std::size_t pos) {
    // The offset points at the "?", and it is set even when nothing follows, so an empty query
    // remains distinct from an absent one.
    url_.query_start_ = here();
    out_ += '?';
    // Both query sets hold "#", so one scan finds the bytes to encode and the query's end.
    detail::EncodeSet set = special_ ? detail::kSpecialQuery : detail::kQuery;
    std::size_t run = pos;
    // run stays at pos although i starts further on, so the skipped bytes are copied with the
    // first flush.
    std::size_t i = detail::skip_unencoded(in_, pos, set);
    for (; i < n_; ++i) {
      auto c = static_cast<unsigned char>(in_[i]);
      if (!detail::in_encode_set(c, set))
        continue;
      if (c == '#')
        break;
      out_.append(in_.data() + run, i - run);
      detail::append_escape(out_, c);
      run = i + 1;
    }
    out_.append(in_.data() + run, i - run);
    return i;
  }

  void fragment_state(std::size_t pos) {
    url_.fragment_start_ = here();
    out_ += '#';
    detail::append_percent_encoded(out_, in_.substr(pos), detail::kFragment);
  }

  // Handles what follows "file:", or a relative reference whose base is a file URL. Backslashes
  // count as slashes, and the base is used only if it is a file URL itself.
  Failure file_state(std::size_t pos) {
    int c = at(pos);
    if (c == '/' || c == '\\')
      return file_slash_state(pos + 1);
    if (base_is_file()) {
      copy_base_authority();
      url_.path_start_ = here();
      if (c == -1) {
        copy_base_path();
        copy_base_query();
        return finish();
      }
      if (c == '?') {
        copy_base_path();
        return rest(pos);
      }
      if (c == '#') {
        copy_base_path();
        copy_base_query();
        return rest(pos);
      }
      // Input that starts with a drive letter replaces the base's whole path: "D:/x" against
      // "/C:/a" gives "/D:/x". Otherwise the last segment is dropped, but a lone drive stays.
      if (!starts_with_windows_drive_letter(pos)) {
        copy_base_path();
        shorten_path(out_, url_.path_start_, true);
      }
      return path_then_rest(pos);
    }
    empty_file_host();
    url_.path_start_ = here();
    return path_then_rest(pos);
  }

  Failure file_slash_state(std::size_t pos) {
    int c = at(pos);
    if (c == '/' || c == '\\')
      return file_host_state(pos + 1);
    if (base_is_file()) {
      copy_base_authority();
      url_.path_start_ = here();
      // A path from the root stays on the base's drive: "/x" against "/C:/a/b" gives "/C:/x". The
      // test for a slash or the end after the colon makes sure the drive is a complete segment.
      if (!starts_with_windows_drive_letter(pos)) {
        std::string_view base_path = base_->path();
        if (base_path.size() >= 3 && base_path[0] == '/' && detail::is_ascii_alpha(base_path[1]) &&
            base_path[2] == ':' && (base_path.size() == 3 || base_path[3] == '/')) {
          out_.append(base_path.substr(0, 3));
        }
      }
    } else {
      empty_file_host();
      url_.path_start_ = here();
    }
    return path_then_rest(pos);
  }

  Failure file_host_state(std::size_t pos) {
    std::size_t end = pos;
    while (end < n_ && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' && in_[end] != '#')
      ++end;
    std::string_view buffer = in_.substr(pos, end - pos);
    empty_file_host();
    if (is_windows_drive_letter(buffer)) {
      url_.path_start_ = here();
      return path_then_rest(pos);
    }
    if (!buffer.empty()) {
      // No port is split off for file URLs, so "h:81" reaches append_host whole and fails on its
      // colon.
      Failure failure = detail::append_host(out_, buffer, true);
      if (failure != Failure::none)
        return failure;
      if (std::string_view(out_).substr(url_.host_start_) == "localhost") {
        out_.resize(url_.host_start_);
      }
      url_.host_end_ = here();
    }
    return path_start_state(end);
  }

  void empty_file_host() {
    out_ += "//";
    std::uint32_t end = here();
    url_.username_start_ = url_.username_end_ = url_.host_start_ = url_.host_end_ = end;
    // The host is present though empty, which keeps finish from adding "/." to a path that begins
    // with two slashes.
    url_.has_host_ = true;
  }

  // pos must not exceed n_, or the unsigned subtraction would wrap. The letter must be a whole
  // segment: "C:/" and "C|?" match, "C:x" does not.
  bool starts_with_windows_drive_letter(std::size_t pos) const {
    if (n_ - pos < 2 || !is_windows_drive_letter(in_.substr(pos, 2)))
      return false;
    if (n_ - pos == 2)
      return true;
    char c = in_[pos + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
  }

  Failure finish() {
    // A path whose first segment is empty would read back as a host: "/." keeps it a path.
    if (!url_.has_host_ && !url_.has_opaque_path_) {
      std::size_t start = url_.path_start_;
      // "foo:/..//b" resolves to the path "//b" and is stored as "foo:/.//b". The path offset
      // moves past the two inserted bytes, so path_start_ still marks "//b", and the query and
      // fragment offsets move along with it.
      if (url_.path_end() - start > 1 && out_[start] == '/' && out_[start + 1] == '/') {
        out_.insert(start, "/.");
        url_.path_start_ += 2;
        if (url_.query_start_ != kAbsent)
          url_.query_start_ += 2;
        if (url_.fragment_start_ != kAbsent)
          url_.fragment_start_ += 2;
      }
    }
    return Failure::none;
  }

  Url& url_;
  std::string& out_;
  std::string_view in_;
  std::size_t n_;
  // Null when there is no base; states that can be reached without one must check it first.
  const Url* base_;
  SchemeType type_ = SchemeType::other;
  bool special_ = false;
};

namespace {

Failure parse_into(Url& url, std::string_view input, const Url* base) {
  // prepared may point into storage, so storage has to live until run returns.
  std::string storage;
  std::string_view prepared = detail::prepare_input(input, storage, true);
  return UrlBuilder(url, prepared, base).run();
}

Error parse_error(Failure failure) {
  return Error(std::string("invalid URL: ") + detail::describe(failure));
}

}  // namespace

Result<Url> Url::parse(std::string_view input) {
  Url url;
  Failure failure = parse_into(url, input, nullptr);
  if (failure != Failure::none)
    return parse_error(failure);
  return url;
}

Result<Url> Url::parse(std::string_view input, const Url& base) {
  Url url;
  Failure failure = parse_into(url, input, &base);
  if (failure != Failure::none)
    return parse_error(failure);
  return url;
}

// Parses the base on its own first and, if that fails, wraps its error so the message tells which
// of the two strings was wrong.
Result<Url> Url::parse(std::string_view input, std::string_view base) {
  Url base_url;
  Failure failure = parse_into(base_url, base, nullptr);
  if (failure != Failure::none)
    return Error("invalid URL: invalid base URL", parse_error(failure));
  return parse(input, base_url);
}

// Runs the same parser as parse, so both accept the same input, but returns before any Error is
// built.
bool Url::can_parse(std::string_view input, std::optional<std::string_view> base) {
  Url url;
  if (!base)
    return parse_into(url, input, nullptr) == Failure::none;
  Url base_url;
  if (parse_into(base_url, *base, nullptr) != Failure::none)
    return false;
  return parse_into(url, input, &base_url) == Failure::none;
}

}  // namespace orbitnest::url
