// Bundled at build time, with the DOM implementation turndown parses HTML with outside a browser,
// into Vendors/turndown/turndown.js: it defines the global TurndownService.
globalThis.TurndownService = require('turndown');
