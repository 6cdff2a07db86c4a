/*
 * Builds the error page as one self-contained string with its styles inline, so showing it needs
 * no further request. The address and error text are escaped, put into the template, and the
 * finished page is encoded into an address the browser can load directly.
 */
#include "app/cef_app/handler/error_page.h"

#include <fmt/format.h>

#include "core/keys/shortcut_label.h"
#include "core/newtab/newtab.h"

namespace orbitnest::cef_app::handler {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass, so the ampersand of an inserted reference is not escaped again: an ampersand
  // followed by a less-than sign becomes nine characters. Single quotes pass unchanged, so the
  // result does not suit a single-quoted attribute.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string error_page_html(std::string_view failed_url, std::string_view error_text,
                            int error_code) {
  // Doubled braces come out as single ones in the styles; each plain pair takes the next argument
  // in order. New style rules must double their braces too.
  return fmt::format(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head><meta charset=\"utf-8\"><title>Failed to load</title>\n"
      "<style>\n"
      "  body {{ margin:0; height:100vh; display:flex; align-items:center; "
      "justify-content:center;\n"
      "         background:#141413; color:#EDEBE5; "
      "font-family:-apple-system,BlinkMacSystemFont,sans-serif; }}\n"
      "  .card {{ max-width:520px; padding:28px; background:#191917; border:1px solid #2C2B28; "
      "border-radius:14px; }}\n"
      "  h2 {{ font-size:18px; margin:0 0 10px; }}\n"
      "  p {{ font-size:13px; color:#9B9992; line-height:1.5; word-break:break-word; }}\n"
      "  code {{ color:#EDEBE5; background:#21211F; padding:2px 6px; border-radius:5px; }}\n"
      "</style></head>\n"
      "<body><div class=\"card\">\n"
      "  <h2>Page could not be loaded</h2>\n"
      "  <p><code>{}</code></p>\n"
      "  <p style=\"margin-top:10px;\">Error: {} ({})</p>\n"
      "  <p style=\"margin-top:8px;\">Check the address or press {} to try again.</p>\n"
      "</div></body></html>",
      escape_html(failed_url), escape_html(error_text), error_code, keys::shortcut_label("Cmd+R"));
}

std::string error_page_data_url(std::string_view failed_url, std::string_view error_text,
                                int error_code) {
  // Base64 keeps characters such as "#" and "%" in the page from being read as part of the address
  // syntax.
  return "data:text/html;charset=utf-8;base64," +
         newtab::base64_encode(error_page_html(failed_url, error_text, error_code));
}

}  // namespace orbitnest::cef_app::handler
