/*
 * Holds two self-contained JavaScript programs as raw string literals and hands out pointers to
 * them, so the caller owns nothing and must not free the result. Each is a function that runs
 * itself and returns at once when its binding is missing, so the binding has to exist before the
 * script runs. The first only sends: page events become JSON messages with a `kind`, passed to
 * `__obEngineReport`. The second makes a round trip: a wrapped API call sends a numbered question
 * through `__obPermissionAsk`, and `__obPermissionAnswer` later finds the waiting call by that
 * number and lets it go on or fail. The two share no state.
 */
#include "platform/cef/targets/page_script.h"

namespace orbitnest::cef::detail {

// Two guards decide what is armed. The document stored in `__obEngineDocument` stops a second run
// for the same document, while `windowArmed` tells whether this world has already served an
// earlier one. Listeners on `document` are added for each new document, but `pageshow` and
// `beforeprint` sit on the window and outlive it, so adding them again would report each print
// twice. The `pageshow` handler looks up `__obEngineShownAgain` on `globalThis` when it fires,
// because a later run replaces that function with one that resets the newer document's `lastTitle`
// and `lastIcons`; a captured copy would reset stale variables.
const char* engine_page_script() {
  return R"JS((() => {
  if (window !== window.top || typeof __obEngineReport !== 'function') return;
  // A window keeps its worlds when its first, blank document gives way to a page of the same
  // origin (a page window.open opened): the script is run again for that page, and arms each
  // document once.
  if (globalThis.__obEngineDocument === document) return;
  const windowArmed = globalThis.__obEngineDocument !== undefined;
  globalThis.__obEngineDocument = document;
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
  // While the page loads, its title is told as soon as the parser gives it (the rest of the page
  // may be seconds away). Only the head is watched so: a title in the body, and changes made
  // while the body comes, are told once the page is parsed (below).
  let loadingObserver = null;
  if (document.readyState === 'loading') {
    loadingObserver = new MutationObserver(() => {
      title();
      if (document.body) loadingObserver.disconnect();
    });
    loadingObserver.observe(document, {subtree: true, childList: true, characterData: true});
  }
  const watch = () => {
    if (loadingObserver) loadingObserver.disconnect();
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
  globalThis.__obEngineShownAgain = () => {
    lastTitle = null;
    lastIcons = null;
    title();
    icons();
  };
  if (!windowArmed) {
    window.addEventListener('pageshow', (event) => {
      if (event.persisted) globalThis.__obEngineShownAgain();
    });
    // The page asks for the print dialog, by its own print() or the browser's: the dialog that
    // comes is this page's, whichever page the person is typing into meanwhile.
    window.addEventListener('beforeprint', () => report({kind: 'print'}));
  }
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

// `waiting` maps each id to the function that finishes its call. The entry is deleted before that
// function runs, so a repeated or unknown id does nothing, and only the boolean true counts as
// granted. The `kind` strings are a contract with `handle_permission_request`, which drops a kind
// it does not know, and a dropped question is answered as denied. Asking for both audio and video
// sends "media:microphone,camera", asking for video alone "media:camera". On refusal, media and
// clipboard promises reject with NotAllowedError and geolocation calls the page's error callback
// with code 1, while notifications call the original either way to read the resulting state.
const char* permission_page_script() {
  // Runs before the page's scripts, which may then replace any global or built-in method of
  // this world: everything the wrappers call later is taken now. A question names only what is
  // asked; the browser knows which frame asks.
  return R"JS((() => {
  if (typeof __obPermissionAsk !== 'function') return;
  const ask = __obPermissionAsk;
  try { delete window.__obPermissionAsk; } catch (e) {}
  const apply = Reflect.apply;
  const PristinePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const after = (promise, fulfilled, rejected) => apply(promiseThen, promise, [fulfilled, rejected]);
  const PristineDOMException = DOMException;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  // Pending questions by id; without a prototype, no setter of the page's ever sees them.
  const waiting = Object.create(null);
  let next = 1;
  define(window, '__obPermissionAnswer', {
    value: (id, granted) => {
      const decided = waiting[id];
      if (!decided) return;
      delete waiting[id];
      decided(granted === true);
    },
  });
  // Every request asks the browser, whose rules answer at once where they hold an answer: what
  // the engine holds is only the browser's last answer.
  const request = (kind, decided) => {
    const id = next++;
    waiting[id] = decided;
    ask('{"id":' + id + ',"kind":"' + kind + '"}');
  };
  // A method is replaced on its prototype, so that a call through any object of this world (the
  // prototype's own method called on an instance) asks too; the engine refuses whatever reaches
  // it around the wrappers until the browser has answered.
  const wrap = (prototype, name, make) => {
    const descriptor = prototype ? describe(prototype, name) : undefined;
    if (!descriptor || typeof descriptor.value !== 'function') return;
    define(prototype, name, {value: make(descriptor.value), writable: descriptor.writable,
                             enumerable: descriptor.enumerable, configurable: descriptor.configurable});
  };
  if (window.Notification && typeof Notification.requestPermission === 'function') {
    const Notice = Notification;
    const original = Notice.requestPermission;
    // Answered with the engine's state once it holds the browser's answer: granted, denied, or
    // still 'default' when the question was dismissed.
    Notice.requestPermission = function(callback) {
      const result = new PristinePromise(
          (resolve) => request('notifications', () => resolve(apply(original, Notice, []))));
      if (typeof callback === 'function') after(result, callback);
      return result;
    };
  }
  if (window.Geolocation) {
    for (const name of ['getCurrentPosition', 'watchPosition']) {
      wrap(Geolocation.prototype, name, (original) => function(success, error, options) {
        const geolocation = this;
        request('geolocation', (granted) => {
          if (granted) {
            try { apply(original, geolocation, [success, error, options]); } catch (e) {}
          } else if (typeof error === 'function') {
            error({code: 1, PERMISSION_DENIED: 1, message: 'User denied Geolocation'});
          }
        });
        return 0;
      });
    }
  }
  if (window.MediaDevices) {
    wrap(MediaDevices.prototype, 'getUserMedia', (original) => function(constraints) {
      const devices = this;
      const audio = !!(constraints && constraints.audio);
      const video = !!(constraints && constraints.video);
      const kind = 'media:' + (audio ? 'microphone' : '') + (audio && video ? ',' : '') +
          (video ? 'camera' : '');
      return new PristinePromise((resolve, reject) => request(kind, (granted) => {
        if (!granted) { reject(new PristineDOMException('Permission denied', 'NotAllowedError')); return; }
        try { resolve(apply(original, devices, [constraints])); } catch (e) { reject(e); }
      }));
    });
  }
  if (window.Clipboard) {
    for (const name of ['readText', 'read']) {
      wrap(Clipboard.prototype, name, (original) => function(...given) {
        const clipboard = this;
        return new PristinePromise((resolve, reject) => request('clipboard', (granted) => {
          if (!granted) { reject(new PristineDOMException('Read permission denied.', 'NotAllowedError')); return; }
          try { resolve(apply(original, clipboard, given)); } catch (e) { reject(e); }
        }));
      });
    }
  }
})();)JS";
}

}  // namespace orbitnest::cef::detail
