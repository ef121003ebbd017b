// The entry point of the HTML-to-Markdown conversion: one global function taking an HTML string
// and answering its Markdown. turndown.js (loaded first) defines TurndownService.
var html2markdown = (function () {
  var service = null;
  return function (html) {
    if (service === null) {
      service = new TurndownService({
        headingStyle: 'atx',
        codeBlockStyle: 'fenced',
        bulletListMarker: '-',
        emDelimiter: '*',
        strongDelimiter: '**'
      });
    }
    return service.turndown(String(html));
  };
})();
