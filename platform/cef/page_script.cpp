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
  // A page shown again from the back/forward cache is a new showing: its title and icons are
  // told again.
  window.addEventListener('pageshow', (event) => {
    if (!event.persisted) return;
    lastTitle = null;
    lastIcons = null;
    title();
    icons();
  });
  // The pointer shape the page asks for, as the toolkit draws the pointer itself: the computed
  // cursor under the pointer, and for 'auto' what a browser shows (a hand over links, an I-beam
  // over editable fields and text).
  const cursorOver = (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return 'default';
    const cursor = getComputedStyle(target).cursor;
    if (cursor !== 'auto') return cursor;
    if (target.closest('a[href]')) return 'pointer';
    if (target.isContentEditable || target.matches('textarea, input:not([type=button], [type=submit], ' +
        '[type=reset], [type=checkbox], [type=radio], [type=range], [type=color], [type=file], [type=image])'))
      return 'text';
    const range = document.caretRangeFromPoint ? document.caretRangeFromPoint(event.clientX, event.clientY) : null;
    const node = range ? range.startContainer : null;
    if (!node || node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) return 'default';
    const text = document.createRange();
    text.selectNodeContents(node);
    for (const box of text.getClientRects()) {
      if (event.clientX >= box.left && event.clientX <= box.right &&
          event.clientY >= box.top && event.clientY <= box.bottom) return 'text';
    }
    return 'default';
  };
  let lastCursor = 'default';
  document.addEventListener('mousemove', (event) => {
    const cursor = cursorOver(event);
    if (cursor !== lastCursor) { lastCursor = cursor; report({kind: 'cursor', cursor}); }
  }, {capture: true, passive: true});
  let lastStatus = '';
  document.addEventListener('mouseover', (event) => {
    const link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    const text = link ? link.href : '';
    if (text !== lastStatus) { lastStatus = text; report({kind: 'status', text}); }
  }, true);
  document.addEventListener('contextmenu', (event) => {
    // As in any browser, only the user's own right click opens the menu, not a page's script.
    if (!event.isTrusted) return;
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

namespace orbitnest::cef::detail {

const char* permission_page_script() {
  return R"JS((() => {
  if (typeof __obPermissionAsk !== 'function') return;
  const ask = __obPermissionAsk;
  try { delete window.__obPermissionAsk; } catch (e) {}
  const waiting = new Map();
  let next = 1;
  Object.defineProperty(window, '__obPermissionAnswer', {
    value: (id, granted) => { const done = waiting.get(id); if (done) { waiting.delete(id); done(granted); } },
  });
  const request = (kind) => new Promise((resolve) => {
    const id = next++;
    waiting.set(id, resolve);
    ask(JSON.stringify({id, kind, origin: location.origin}));
  });
  const state = (name) => navigator.permissions.query({name}).then((s) => s.state, () => 'prompt');
  if (window.Notification && Notification.requestPermission) {
    const original = Notification.requestPermission.bind(Notification);
    Notification.requestPermission = function(callback) {
      const result = Notification.permission !== 'default'
          ? Promise.resolve(Notification.permission)
          : request('notifications').then((granted) => granted ? original() : 'denied');
      if (typeof callback === 'function') result.then(callback);
      return result;
    };
  }
  if (navigator.geolocation) {
    for (const name of ['getCurrentPosition', 'watchPosition']) {
      const original = navigator.geolocation[name].bind(navigator.geolocation);
      navigator.geolocation[name] = function(success, error, options) {
        state('geolocation').then((now) => now === 'prompt' ? request('geolocation') : now === 'granted')
            .then((granted) => {
              if (granted) original(success, error, options);
              else if (typeof error === 'function')
                error({code: 1, PERMISSION_DENIED: 1, message: 'User denied Geolocation'});
            });
        return 0;
      };
    }
  }
  if (navigator.mediaDevices && navigator.mediaDevices.getUserMedia) {
    const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = function(constraints) {
      const kinds = [];
      if (constraints && constraints.audio) kinds.push('microphone');
      if (constraints && constraints.video) kinds.push('camera');
      return request('media:' + kinds.join(',')).then((granted) => granted
          ? original(constraints)
          : Promise.reject(new DOMException('Permission denied', 'NotAllowedError')));
    };
  }
  if (navigator.clipboard) {
    for (const name of ['readText', 'read']) {
      if (!navigator.clipboard[name]) continue;
      const original = navigator.clipboard[name].bind(navigator.clipboard);
      navigator.clipboard[name] = function() {
        return state('clipboard-read').then((now) => now === 'prompt' ? request('clipboard') : now === 'granted')
            .then((granted) => granted
                ? original()
                : Promise.reject(new DOMException('Read permission denied.', 'NotAllowedError')));
      };
    }
  }
})();)JS";
}

}  // namespace orbitnest::cef::detail
