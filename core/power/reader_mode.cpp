/*
 * Builds the script that toggles a reading view, by filling colours and a font size into a fixed
 * template. In the page, the script first looks for its overlay by element id; if found, it
 * removes it and stops, so running the same script twice restores the page. Otherwise it picks a
 * content root, cleans a copy of it, and shows that copy in a full-window layer, leaving the
 * page's own elements in place. The layer's close button removes the same element, so the next run
 * opens the view again.
 */
#include "core/power/reader_mode.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orbitnest::power {
namespace {

// The colours of one theme as CSS text. The two palettes below are filled by position, so a change
// in the order of these members must be made in both of them too.
struct ReaderPalette {
  const char* background;
  const char* text;
  const char* bar;
  const char* border;
  const char* accent;
  const char* muted;
};

constexpr ReaderPalette kLight{"#F6F5F2", "#18191B", "#ECEAE4", "#D8D5CD", "#9C4218", "#64625D"};
constexpr ReaderPalette kDark{"#121314", "#F5F2ED", "#18191B", "#2E3034", "#F2A477", "#9E9B95"};

// Placeholders, replaced by plain text substitution because the script is full of braces:
// %bg% %text% %bar% %border% %accent% %muted% %size%.
constexpr const char* kScript = R"JS((function () {
  var existing = document.getElementById("__ob_reader_overlay");
  if (existing) {
    existing.remove();
    return false;
  }
  function visibleLength(el) {
    return (el.innerText || el.textContent || "").trim().length;
  }
  var root = null;
  var primary = document.querySelectorAll("article, [role=\"main\"], main");
  for (var i = 0; i < primary.length; i++) {
    if (visibleLength(primary[i]) > 250) {
      root = primary[i];
      break;
    }
  }
  if (!root) {
    var bestScore = -1;
    var candidates = document.querySelectorAll("article, main, section, div");
    for (var j = 0; j < candidates.length; j++) {
      var length = visibleLength(candidates[j]);
      if (length <= 200) continue;
      var score = 120 * candidates[j].querySelectorAll("p").length + Math.min(length, 4000);
      if (score > bestScore) {
        bestScore = score;
        root = candidates[j];
      }
    }
  }
  if (!root) root = document.body;
  var copy = root.cloneNode(true);
  var chrome = copy.querySelectorAll("script, style, nav, aside, header, footer, iframe, form, button, svg");
  for (var k = 0; k < chrome.length; k++) chrome[k].remove();
  var host = location.hostname;

  var overlay = document.createElement("div");
  overlay.id = "__ob_reader_overlay";
  overlay.style.cssText = "position:fixed;inset:0;z-index:2147483647;overflow-y:auto;" +
    "background:%bg%;color:%text%;" +
    "font-family:-apple-system, BlinkMacSystemFont, \"SF Pro Text\", Georgia, serif;line-height:1.7;";

  var bar = document.createElement("div");
  bar.style.cssText = "position:sticky;top:0;display:flex;justify-content:space-between;" +
    "align-items:center;padding:12px 24px;background:%bar%;border-bottom:1px solid %border%;" +
    "font-family:-apple-system, BlinkMacSystemFont, sans-serif;";
  var badge = document.createElement("span");
  badge.textContent = "Reader Mode";
  badge.style.cssText = "font-size:12px;font-weight:600;color:%accent%;letter-spacing:0.04em;" +
    "text-transform:uppercase;";
  var close = document.createElement("button");
  close.textContent = "Close Reader";
  close.style.cssText = "padding:6px 12px;border-radius:6px;border:1px solid %border%;" +
    "background:%bg%;color:%text%;font-size:12px;cursor:pointer;";
  close.addEventListener("click", function () { overlay.remove(); });
  bar.appendChild(badge);
  bar.appendChild(close);

  var column = document.createElement("main");
  column.style.cssText = "max-width:720px;margin:40px auto 80px;padding:0 24px;font-size:%size%px;";
  var heading = document.createElement("h1");
  heading.textContent = document.title || host;
  heading.style.cssText = "font-size:28px;line-height:1.25;margin-bottom:8px;color:%text%;";
  var source = document.createElement("div");
  source.textContent = host;
  source.style.cssText = "font-size:12px;color:%muted%;margin-bottom:28px;padding-bottom:16px;" +
    "border-bottom:1px solid %border%;";
  column.appendChild(heading);
  column.appendChild(source);
  column.insertAdjacentHTML("beforeend", copy.innerHTML);

  overlay.appendChild(bar);
  overlay.appendChild(column);
  document.documentElement.appendChild(overlay);
  return true;
})();
)JS";

}  // namespace

// Values within the limits pass unchanged; 0 gives 13 and 40 gives 28.
std::uint16_t clamp_reader_font_size(std::uint16_t configured) {
  return std::clamp(configured, kMinReaderFontPx, kMaxReaderFontPx);
}

// The script takes the first article or main element with more than 250 visible characters.
// Failing that, it scores blocks of more than 200 characters at 120 per paragraph plus their
// length, capped at 4000: 12 paragraphs in 3000 characters score 4440 and beat 2 paragraphs in
// 9000, which score 4240. On a tie the earlier block in the document stays, and the body is the
// last resort.
std::string reader_mode_toggle_js(bool dark, std::uint16_t font_size) {
  const ReaderPalette& palette = dark ? kDark : kLight;
  // Each placeholder used in the template needs an entry here, or its name stays in the CSS as
  // text. The order does not matter, since no placeholder is part of another and no value contains
  // a percent sign.
  const std::pair<std::string_view, std::string> values[] = {
      {"%bg%", palette.background}, {"%text%", palette.text},     {"%bar%", palette.bar},
      {"%border%", palette.border}, {"%accent%", palette.accent}, {"%muted%", palette.muted},
      {"%size%", std::to_string(clamp_reader_font_size(font_size))}};
  std::string script = kScript;
  for (const auto& [placeholder, value] : values) {
    // Replaces every occurrence, as several colours are used more than once. The search goes on
    // behind the inserted value, whose length may differ from the placeholder's: "%bg%" has 4
    // characters, its colour 7.
    for (std::size_t at = script.find(placeholder); at != std::string::npos;
         at = script.find(placeholder, at + value.size())) {
      script.replace(at, placeholder.size(), value);
    }
  }
  return script;
}

}  // namespace orbitnest::power
