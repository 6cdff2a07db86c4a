/*
 * Builds the new-tab page as one self-contained HTML string and can wrap it in a data address.
 * Colours, links and shortcut hints come from constant tables, while the style sheet and script
 * are fixed text. newtab_html_with_engine joins them in document order, filling in the theme's
 * colours and the search engine's name and address prefix. The styles and the script each rely on
 * names that are defined by the generated parts around them.
 */
#include <array>
#include <string>

#include "core/keys/shortcut_label.h"
#include "core/newtab/newtab.h"

namespace orbitnest::newtab {
namespace {

// The two palettes below are initialised by position, so a field added or moved here must be added
// or moved in both, and given its variable name in root_variables().
struct ThemeColours {
  std::string_view bg, surface, surface_hover, border, text, muted, accent, accent_text;
};

constexpr ThemeColours kLight{"#F6F5F2", "#FFFFFF", "#DFDDD5", "#D3D0C8",
                              "#1A1B1D", "#50545C", "#9C4218", "#FFFFFF"};
constexpr ThemeColours kDark{"#121314", "#222427", "#2B2E33", "#2E3136",
                             "#F0F1F2", "#A8ADB5", "#F2A477", "#121314"};

// Both strings are written into the page as they stand, without HTML escaping, so an entry must
// not hold characters such as "<" or a double quote.
struct QuickLink {
  std::string_view label;
  std::string_view url;
};

constexpr std::array<QuickLink, 5> kQuickLinks{{
    {"Google", "https://www.google.com/"},
    {"GitHub", "https://github.com/"},
    {"Hacker News", "https://news.ycombinator.com/"},
    {"Wikipedia", "https://www.wikipedia.org/"},
    {"Python Docs", "https://docs.python.org/"},
}};

// `keys` is passed through keys::shortcut_label before display; `label` goes into the page
// unescaped.
struct ShortcutHint {
  std::string_view keys;
  std::string_view label;
};

constexpr std::array<ShortcutHint, 5> kShortcuts{{
    {"Cmd+T", "New Tab"},
    {"Cmd+L", "Address Bar"},
    {"Cmd+K", "Palette"},
    {"Cmd+\\", "Sidebar"},
    {"Cmd+Shift+A", "Agent Drawer"},
}};

// Contains no colour values of its own: each colour is a var(--...) reference to a variable
// written by root_variables(). This one sheet therefore serves both themes.
constexpr std::string_view kStyle = R"CSS(
*, *::before, *::after { box-sizing: border-box; margin: 0; padding: 0; }
html, body {
  height: 100%;
  background: var(--bg);
  color: var(--text);
  font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif;
  -webkit-font-smoothing: antialiased;
  -moz-osx-font-smoothing: grayscale;
}
a, button { cursor: pointer; }
:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
.visually-hidden {
  position: absolute; width: 1px; height: 1px; padding: 0; margin: -1px;
  overflow: hidden; clip: rect(0, 0, 0, 0); white-space: nowrap; border: 0;
}
main {
  min-height: 100%;
  display: flex; flex-direction: column; align-items: center;
  padding: 32px 24px 64px;
  gap: 24px;
}
main > * { width: 100%; max-width: 620px; }
header { display: flex; align-items: baseline; justify-content: space-between; gap: 12px; }
h1 { font-size: 28px; font-weight: 600; letter-spacing: -0.02em; color: var(--text); }
.tagline { font-size: 13px; color: var(--muted); }
#nav-form {
  display: flex; align-items: center; gap: 8px;
  background: var(--surface);
  border: 1px solid var(--border);
  border-radius: 10px;
  padding: 6px 6px 6px 14px;
}
#nav-form:focus-within { border-color: var(--accent); }
#q {
  flex: 1; min-width: 0; min-height: 40px;
  background: transparent; border: none; outline: none;
  color: var(--text); font: inherit; font-size: 15px; line-height: 1.4;
}
#q::placeholder { color: var(--muted); }
#nav-form button {
  min-height: 40px; padding: 0 18px;
  background: var(--accent); color: var(--accent-text);
  border: none; border-radius: 6px;
  font: inherit; font-size: 13px; font-weight: 600;
}
#nav-form button:hover { opacity: 0.92; }
#nav-form button:active { opacity: 0.84; }
.quick-links { display: flex; flex-wrap: wrap; gap: 8px; }
.quick-links a {
  display: inline-flex; align-items: center; min-height: 36px;
  background: var(--surface);
  border: 1px solid var(--border);
  border-radius: 6px;
  padding: 8px 12px;
  font-size: 13px; color: var(--text); text-decoration: none;
}
.quick-links a:hover { background: var(--surface-hover); border-color: var(--accent); }
.shortcuts {
  display: flex; flex-wrap: wrap; gap: 16px;
  padding-top: 8px;
  border-top: 1px solid var(--border);
  color: var(--muted); font-size: 12px;
}
kbd {
  font-family: ui-monospace, SFMono-Regular, Menlo, monospace;
  font-size: 11px;
  color: var(--text); background: var(--surface);
  border: 1px solid var(--border); border-radius: 4px;
  padding: 2px 6px; margin-right: 5px;
}
@media (prefers-reduced-motion: reduce) {
  *, *::before, *::after { transition: none !important; animation: none !important; }
}
)CSS";

// Resolves the typed text the way the omnibar does for the common cases, then navigates.
constexpr std::string_view kScript = R"JS(
function resolveNavigation(text) {
  const value = text.trim();
  if (!value) return null;
  if (/^(https?|file|about|data):/i.test(value)) return value;
  if (/^(localhost|127\.0\.0\.1)(:\d+)?(\/|$)/i.test(value)) return "http://" + value;
  if (!/\s/.test(value) && value.includes(".") && !value.startsWith(".") && !value.endsWith(".")) {
    return "https://" + value;
  }
  return SEARCH_PREFIX + encodeURIComponent(value);
}
document.getElementById("nav-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const target = resolveNavigation(document.getElementById("q").value);
  if (target) window.location.href = target;
});
)JS";

// Writes the palette as custom properties on the root element, such as "--bg: #121314;" for the
// dark theme. The names are the link to kStyle; renaming one here without changing it there leaves
// the rules that use it without a colour.
std::string root_variables(const ThemeColours& c) {
  std::string out = ":root {\n";
  const std::pair<std::string_view, std::string_view> entries[] = {
      {"--bg", c.bg},         {"--surface", c.surface}, {"--surface-hover", c.surface_hover},
      {"--border", c.border}, {"--text", c.text},       {"--muted", c.muted},
      {"--accent", c.accent}, {"--accent-text", c.accent_text}};
  for (const auto& [name, value] : entries) {
    out += "  ";
    out += name;
    out += ": ";
    out += value;
    out += ";\n";
  }
  out += "}";
  return out;
}

}  // namespace

std::string newtab_html_with_engine(std::uint8_t theme, config::SearchEngine engine) {
  const ThemeColours& colours = theme == 1 ? kLight : kDark;
  const std::string engine_name(config::display_name(engine));
  const std::string search_prefix(config::search_url_prefix(engine));

  std::string html;
  // Room for the usual page size up front, to save repeated growth while appending; a longer page
  // still works.
  html.reserve(8 * 1024);
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>New Tab | orbitnest</title>\n<style>\n";
  // Goes inside the same style element as kStyle, which is opened just above and closed just
  // below.
  html += root_variables(colours);
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<main>\n";
  html += "<header>\n<h1>orbitnest</h1>\n<span class=\"tagline\">Local Chromium workspace</span>\n"
          "</header>\n";
  // The ids "nav-form" and "q" are looked up by the script and styled by kStyle, so the three must
  // change together.
  html += "<form id=\"nav-form\" role=\"search\">\n";
  // The placeholder disappears once the user types, so this hidden label gives the field a lasting
  // name for screen readers. The engine name is inserted unescaped here and in the attribute
  // below.
  html += "<label class=\"visually-hidden\" for=\"q\">Search " + engine_name +
          " or enter a URL</label>\n";
  html += "<input id=\"q\" name=\"q\" type=\"text\" placeholder=\"Search " + engine_name +
          " or enter a URL...\" autofocus autocomplete=\"off\" spellcheck=\"false\">\n";
  html += "<button type=\"submit\">Go</button>\n</form>\n";
  html += "<nav class=\"quick-links\" aria-label=\"Quick destinations\">\n";
  for (const auto& link : kQuickLinks) {
    html += "<a href=\"";
    html += link.url;
    html += "\">";
    html += link.label;
    html += "</a>\n";
  }
  html += "</nav>\n<footer class=\"shortcuts\" aria-label=\"Keyboard shortcuts\">\n";
  for (const auto& hint : kShortcuts) {
    html += "<span><kbd>";
    html += keys::shortcut_label(hint.keys);
    html += "</kbd>";
    html += hint.label;
    html += "</span>\n";
  }
  // The prefix lands inside a double-quoted script string without escaping, so it must contain no
  // quote, backslash or line break. The constant belongs to the same script element as kScript,
  // which reads it when a search is submitted.
  html += "</footer>\n</main>\n<script>\nconst SEARCH_PREFIX = \"" + search_prefix + "\";";
  html += kScript;
  html += "</script>\n</body>\n</html>\n";
  return html;
}

// Base64 matters here because the page is full of "#" characters, from colours and selectors, and
// a raw "#" in an address would start its fragment and cut the page off. The result begins with
// the prefix that is_newtab_uri is declared to accept.
std::string newtab_data_uri_with_engine(std::uint8_t theme, config::SearchEngine engine) {
  return std::string(kNewtabDataUriPrefix) + base64_encode(newtab_html_with_engine(theme, engine));
}

}  // namespace orbitnest::newtab
