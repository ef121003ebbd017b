// Bundled at build time, with the DOM implementation turndown parses HTML with outside a browser,
// into Vendors/turndown/turndown.js: it defines the global TurndownService.
//
// The script context has no timers; the DOM implementation only names them when it loads (its
// window object offers them), and nothing the conversion does starts one.
(function (global) {
  function unavailable() {
    throw new Error('timers are not available here');
  }
  ['setTimeout', 'setInterval'].forEach(function (name) {
    if (typeof global[name] === 'undefined') global[name] = unavailable;
  });
  ['clearTimeout', 'clearInterval'].forEach(function (name) {
    if (typeof global[name] === 'undefined') global[name] = function () {};
  });
})(globalThis);

globalThis.TurndownService = require('turndown');
