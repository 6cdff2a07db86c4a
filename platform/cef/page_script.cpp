#include "platform/cef/page_script.h"

namespace orbitnest::cef::detail {

const char* engine_page_script() {
  return R"JS((() => {
  if (window !== window.top || typeof __obEngineReport !== 'function') return;
  const report = (message) => { try { __obEngineReport(JSON.stringify(message)); } catch (e) {} };
  let lastTitle = null;
  const title = () => {
    const text = document.title;
    if (text !== lastTitle) { lastTitle = text; report({kind: 'title', title: text}); }
  };
  let lastIcons = null;
  const icons = () => {
    const urls = [...document.querySelectorAll('link[rel~="icon" i]')]
        .map((link) => link.href).filter((href) => href);
    if (urls.length === 0 && /^https?:$/.test(location.protocol))
      urls.push(new URL('/favicon.ico', location.href).href);
    const key = JSON.stringify(urls);
    if (key !== lastIcons) { lastIcons = key; report({kind: 'icons', urls}); }
  };
  const watch = () => {
    title();
    icons();
    const observer = new MutationObserver(() => { title(); icons(); });
    observer.observe(document.head || document.documentElement,
                     {subtree: true, childList: true, characterData: true, attributes: true});
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
  let lastStatus = '';
  document.addEventListener('mouseover', (event) => {
    const link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    const text = link ? link.href : '';
    if (text !== lastStatus) { lastStatus = text; report({kind: 'status', text}); }
  }, true);
  document.addEventListener('contextmenu', (event) => {
    const target = event.target || {};
    const link = target.closest ? target.closest('a[href]') : null;
    const tag = (target.tagName || '').toLowerCase();
    const media = tag === 'img' ? 1 : tag === 'video' ? 2 : tag === 'audio' ? 3 : 0;
    report({kind: 'contextmenu', x: event.clientX, y: event.clientY,
            link: link ? link.href : '', source: media ? (target.currentSrc || target.src || '') : '',
            selection: String(getSelection() || ''), media,
            editable: !!(target.isContentEditable || tag === 'input' || tag === 'textarea')});
  }, true);
  document.addEventListener('fullscreenchange', () => {
    report({kind: 'fullscreen', on: !!document.fullscreenElement});
  });
})();)JS";
}

}  // namespace orbitnest::cef::detail
