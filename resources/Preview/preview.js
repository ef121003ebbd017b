// The preview page's own script: the settings MathJax and Mermaid read when they are loaded, and
// the reports of the page's geometry to the program (over the web channel "bridge").
(function () {
  'use strict';

  // Completed and handed to mermaid.initialize by the program.
  window.mermaidConfig = {
    startOnLoad: false,
    securityLevel: 'strict',
    flowchart: { htmlLabels: false }
  };

  // MathJax typesets the page by itself when it starts, and finds the math the renderer marks
  // with the class "arithmatex" (\( … \) inline, \[ … \] displayed).
  window.MathJax = {
    startup: {
      typeset: true,
      pageReady: function () {
        return MathJax.startup.defaultPageReady().then(function () { pushGeometry('render'); });
      }
    },
    options: {
      enableMenu: false,
      ignoreHtmlClass: 'tex2jax_ignore',
      processHtmlClass: 'tex2jax_process|arithmatex'
    },
    tex: {
      inlineMath: [['\\(', '\\)']],
      displayMath: [['\\[', '\\]']],
      processEscapes: true
    },
    svg: { fontCache: 'global' }
  };

  // Elements hidden by their own style attribute do not count. Asked of every block at every
  // change, so only elements with a style attribute have their style looked at. (The tooltip
  // Mermaid adds to the body is in no part, so it is never asked about.)
  function isHidden(element) {
    if (!element.hasAttribute('style'))
      return false;
    var style = element.style;
    return (style.visibility || '').indexOf('hidden') >= 0 || (style.display || '').indexOf('none') >= 0;
  }

  // The places of the shown elements in the document. In a part near the view each element is
  // measured; a part farther away is laid out only as a whole (asking for the places of its
  // elements would lay it out), and its elements share its height in turn, until it comes near.
  var measuredAt = 0;
  function geometry(reason) {
    var elements = [];
    var top = window.scrollY;
    measuredAt = top;
    var viewport = window.innerHeight;
    parts().forEach(function (part) {
      var shown = Array.prototype.filter.call(part.children, function (element) { return !isHidden(element); });
      if (!shown.length)
        return;
      var box = part.getBoundingClientRect();
      if (box.bottom > -viewport && box.top < 2 * viewport) {
        shown.forEach(function (element) {
          var place = element.getBoundingClientRect();
          elements.push([place.top + top, place.height]);
        });
      } else {
        var share = box.height / shown.length;
        shown.forEach(function (element, k) { elements.push([box.top + top + k * share, share]); });
      }
    });
    return {
      kind: 'geometry',
      reason: reason,
      y: top,
      vh: viewport,
      dh: document.documentElement.scrollHeight,
      els: elements
    };
  }

  var waiting = null;
  function send(report) {
    if (window.quilleryBridge)
      window.quilleryBridge.report(JSON.stringify(report));
    else
      waiting = report;
  }
  window.quilleryBridgeReady = function () {
    send(waiting || geometry('ready'));
    waiting = null;
  };

  // The body holds the text's top-level nodes in parts of a hundred nodes or so, each laid out
  // only near the view: a keystroke then lays out and paints its own part and the body's few
  // hundred parts, not the tens of thousands of blocks of a long text. What the program calls the
  // body's nodes are the nodes of its parts, in order.
  var PART_NODES = 100;
  function isPart(node) {
    return node.nodeType === 1 && node.tagName === 'QUILLERY-PART';
  }
  function parts() {
    return document.body ? Array.prototype.filter.call(document.body.children, isPart) : [];
  }
  function shownNodes() {
    var all = [];
    parts().forEach(function (part) { Array.prototype.push.apply(all, part.childNodes); });
    return all;
  }
  // The shown node after `node`, in its part or the next.
  function nextShown(node) {
    if (node.nextSibling)
      return node.nextSibling;
    for (var part = node.parentNode.nextElementSibling; part; part = part.nextElementSibling) {
      if (isPart(part) && part.firstChild)
        return part.firstChild;
    }
    return null;
  }
  // The nodes (an array) in a fragment, in new parts of the usual size.
  function newParts(nodes) {
    var fragment = document.createDocumentFragment();
    for (var i = 0; i < nodes.length; i += PART_NODES) {
      var part = document.createElement('quillery-part');
      part.append.apply(part, nodes.slice(i, i + PART_NODES));
      fragment.appendChild(part);
    }
    return fragment;
  }
  // Puts the nodes (an array) before the shown node `before`, or after the last shown node. They
  // go into the part of `before` (or the last part, unless it is full) while it stays within twice
  // its size; else that part keeps what comes before `before`, and the nodes and the part's rest
  // go on in new parts of the usual size.
  function place(nodes, before) {
    if (!nodes.length)
      return;
    var all = parts();
    var part = before ? before.parentNode : all[all.length - 1];
    if (part && (before || part.childNodes.length < PART_NODES) &&
        part.childNodes.length + nodes.length <= 2 * PART_NODES) {
      if (before)
        before.before.apply(before, nodes);
      else
        part.append.apply(part, nodes);
      return;
    }
    var rest = nodes.slice();
    for (var node = before; node; node = node.nextSibling)
      rest.push(node);
    document.body.insertBefore(newParts(rest), part ? part.nextSibling : document.body.firstChild);
    if (part && !part.firstChild)
      document.body.removeChild(part);
  }
  function remove(nodes) {
    nodes.forEach(function (node) {
      var part = node.parentNode;
      part.removeChild(node);
      if (!part.firstChild)
        document.body.removeChild(part);
    });
  }

  // Replaces the body's content with the HTML, touching only the top-level nodes that changed:
  // typing changes one block, and the rest of the page (with its typeset math and drawn diagrams)
  // stays as it is. Each inserted node remembers the HTML it came from.
  function sourceOf(node) {
    if (node.nodeType !== 1)
      return node.nodeType + ':' + node.textContent;
    return node.__quillerySource !== undefined ? node.__quillerySource : node.outerHTML;
  }
  // The nodes of the HTML, in a fragment, each element remembering the HTML it came from.
  function parsed(html) {
    var template = document.createElement('template');
    template.innerHTML = html;
    var nodes = template.content.childNodes;
    for (var i = 0; i < nodes.length; i++) {
      if (nodes[i].nodeType === 1)
        nodes[i].__quillerySource = nodes[i].outerHTML;
    }
    return template.content;
  }
  // The length of the HTML the body shows, for quilleryReplaceNodes.
  window.quilleryBodyLength = 0;
  window.quillerySetBody = function (html) {
    window.quilleryBodyLength = html.length;
    var next = Array.prototype.slice.call(parsed(html).childNodes);
    var nextSources = next.map(sourceOf);
    var current = shownNodes();
    var start = 0;
    while (start < next.length && start < current.length && sourceOf(current[start]) === nextSources[start])
      start++;
    var endNext = next.length - 1;
    var endCurrent = current.length - 1;
    while (endNext >= start && endCurrent >= start && sourceOf(current[endCurrent]) === nextSources[endNext]) {
      endNext--;
      endCurrent--;
    }
    var anchor = endCurrent + 1 < current.length ? current[endCurrent + 1] : null;
    remove(current.slice(start, endCurrent + 1));
    place(next.slice(start, endNext + 1), anchor);
  };

  // Whether `node` becomes `next` by taking its content: both text, or elements of one kind with
  // the same attributes in the same order (a diagram already drawn has one more).
  function takesContentOf(node, next) {
    if (node.nodeType !== next.nodeType)
      return false;
    if (node.nodeType === 3)
      return true;
    if (node.nodeType !== 1 || node.tagName !== next.tagName || node.attributes.length !== next.attributes.length)
      return false;
    for (var i = 0; i < node.attributes.length; i++) {
      if (node.attributes[i].name !== next.attributes[i].name)
        return false;
    }
    return true;
  }

  // Replaces `removed` top-level nodes from `index` on with the nodes of `html` (an edit, or the
  // next part of a long text). Answers false, changing nothing, unless the body shows HTML of
  // `shownLength` characters in `shownNodes` nodes, as the update expects.
  // Gives `node` the content of `next`, a node it takes the content of (takesContentOf). Where
  // both hold as many child nodes, only the children that differ change, each the same way in
  // turn: a long list with one changed item (a table of contents whose heading was typed into)
  // lays out that item again, not the whole list.
  function takeContent(node, next) {
    if (node.nodeType === 3) {
      if (node.data !== next.data)
        node.data = next.data;
      return;
    }
    for (var i = 0; i < next.attributes.length; i++) {
      if (node.attributes[i].value !== next.attributes[i].value)
        node.setAttribute(next.attributes[i].name, next.attributes[i].value);
    }
    var olds = Array.prototype.slice.call(node.childNodes);
    var nexts = Array.prototype.slice.call(next.childNodes);
    if (olds.length !== nexts.length) {
      node.replaceChildren.apply(node, nexts);
      return;
    }
    for (var k = 0; k < olds.length; k++) {
      if (olds[k].isEqualNode(nexts[k]))
        continue;
      if (takesContentOf(olds[k], nexts[k]))
        takeContent(olds[k], nexts[k]);
      else
        node.replaceChild(nexts[k], olds[k]);
    }
  }

  window.quilleryReplaceNodes = function (shownLength, shownNodes, index, removed, html, nextLength) {
    if (window.quilleryBodyLength !== shownLength)
      return false;
    // One walk over the parts counts the nodes shown and finds the node at `index`.
    var first = null;
    var counted = 0;
    parts().forEach(function (part) {
      var count = part.childNodes.length;
      if (!first && index < counted + count)
        first = part.childNodes[index - counted];
      counted += count;
    });
    if (counted !== shownNodes)
      return false;
    var incoming = Array.prototype.slice.call(parsed(html).childNodes);
    // A typed character changes a block, not its kind: the block takes the new content in
    // place. Kept, a block out of sight keeps its place and the height it was last seen with,
    // and the blocks around it need no new layout.
    var olds = [];
    for (var node = first; node && olds.length < removed; node = nextShown(node))
      olds.push(node);
    if (removed === incoming.length && olds.every(function (old, k) { return takesContentOf(old, incoming[k]); })) {
      olds.forEach(function (old, k) {
        var next = incoming[k];
        takeContent(old, next);
        if (old.nodeType === 1)
          old.__quillerySource = next.__quillerySource;
      });
    } else {
      var after = olds.length ? nextShown(olds[olds.length - 1]) : first;
      remove(olds);
      place(incoming, after);
    }
    window.quilleryBodyLength = nextLength;
    return true;
  };

  // The selection for the clipboard: its HTML with the colours the page shows written on each
  // copied element (the theme's rules do not travel with it), its text, and the text colour of
  // the element that holds the whole selection (for what the copy has outside any element).
  var transparent = 'rgba(0, 0, 0, 0)';
  function colourCopies(range, fragment, holder) {
    var reached = document.createTreeWalker(holder, NodeFilter.SHOW_ELEMENT, {
      acceptNode: function (node) {
        return range.intersectsNode(node) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
      }
    });
    var copies = document.createTreeWalker(fragment, NodeFilter.SHOW_ELEMENT);
    // The copy holds clones of the elements the range reaches, in the same order.
    for (var original = reached.nextNode(), copy = copies.nextNode(); original && copy;
         original = reached.nextNode(), copy = copies.nextNode()) {
      if (original.tagName !== copy.tagName)
        return;
      var style = getComputedStyle(original);
      var parent = original.parentElement ? getComputedStyle(original.parentElement) : null;
      if (!parent || style.color !== parent.color)
        copy.style.color = style.color;
      if (style.backgroundColor !== transparent)
        copy.style.backgroundColor = style.backgroundColor;
    }
  }
  window.quilleryCopiedSelection = function () {
    var selection = window.getSelection();
    if (!selection || selection.rangeCount === 0)
      return null;
    var box = document.createElement('div');
    var colour = '';
    for (var i = 0; i < selection.rangeCount; i++) {
      var range = selection.getRangeAt(i);
      var holder = range.commonAncestorContainer;
      if (holder.nodeType !== 1)
        holder = holder.parentElement;
      var fragment = range.cloneContents();
      if (holder) {
        colourCopies(range, fragment, holder);
        if (!colour)
          colour = getComputedStyle(holder).color;
      }
      // The parts the selection crosses are not copied, only what they hold.
      Array.prototype.slice.call(fragment.querySelectorAll('quillery-part')).forEach(function (part) {
        while (part.firstChild)
          part.parentNode.insertBefore(part.firstChild, part);
        part.parentNode.removeChild(part);
      });
      box.appendChild(fragment);
    }
    return { html: box.innerHTML, text: selection.toString(), color: colour };
  };

  // Measuring every top-level element of a long text takes a while, so the geometry is sent
  // once the page has stopped changing for a moment (typing goes on meanwhile), after a frame.
  // A page that keeps changing by itself (math and diagrams of a long text drawn one after the
  // other) still sends it every half second, so that the elements' places are never long out of
  // date. The program's own changes of the body come in runs (typing, the parts of a long text),
  // each followed by a push for its content: measuring a long text between two of them would only
  // hold up the next, so the half second starts again with each.
  var geometryTimer = null;
  var geometryReason = null;
  var geometryAsked = 0;
  function pushGeometry(reason) {
    if (geometryTimer === null || reason === 'content') {
      geometryReason = reason;
      geometryAsked = Date.now();
      clearTimeout(geometryTimer);
    } else if (Date.now() - geometryAsked < 500) {
      clearTimeout(geometryTimer);
    } else {
      return;
    }
    geometryTimer = setTimeout(function () {
      geometryTimer = null;
      requestAnimationFrame(function () { send(geometry(geometryReason)); });
    }, 150);
  }
  window.quilleryPushGeometry = pushGeometry;

  // Scrolls made by the program are reported as such, so that they are not followed back.
  var programmaticUntil = 0;
  window.quilleryScrollTo = function (y) {
    if (Math.abs(window.scrollY - y) < 0.5)
      return;
    programmaticUntil = Date.now() + 150;
    window.scrollTo(window.scrollX, y);
  };

  // The places of the blocks in parts far from the view are shares of their part's height: a view
  // moved far from where they were last measured has them measured again.
  var scrollScheduled = false;
  window.addEventListener('scroll', function () {
    if (scrollScheduled)
      return;
    scrollScheduled = true;
    requestAnimationFrame(function () {
      scrollScheduled = false;
      // With the page's height as it is now: the view may have gone to an end that was laid out
      // for the move (End), before the next report of the places.
      send({
        kind: 'scroll',
        y: window.scrollY,
        vh: window.innerHeight,
        dh: document.documentElement.scrollHeight,
        programmatic: Date.now() < programmaticUntil
      });
      if (Math.abs(window.scrollY - measuredAt) > window.innerHeight / 2)
        pushGeometry('scroll');
    });
  }, { passive: true });
  window.addEventListener('resize', function () { pushGeometry('resize'); });

  // On screen a part is laid out on its own, so the margins of its first block and of the block
  // before it (the last of the part before) do not meet as margins of neighbouring blocks do: the
  // part gets a margin of its own (--quillery-join, used by the page's style) that takes the space
  // between the two back to the larger margin (with negative ones, the largest plus the most
  // negative). Only the parts a change reaches, and the part after each, are looked at again;
  // every part when the styles change.
  function shownChild(element, step) {
    while (element && getComputedStyle(element).display === 'none')
      element = element[step];
    return element;
  }
  // The space a part needs, read from the styles as they are: every part's is read before any is
  // set, so a long text costs one pass of the page's styles, not one per part.
  function joinValue(part) {
    var before = part.previousElementSibling;
    var space = 0;
    if (before && isPart(before)) {
      var last = shownChild(before.lastElementChild, 'previousElementSibling');
      var first = shownChild(part.firstElementChild, 'nextElementSibling');
      if (last && first) {
        var above = parseFloat(getComputedStyle(last).marginBottom) || 0;
        var below = parseFloat(getComputedStyle(first).marginTop) || 0;
        space = Math.max(above, below, 0) + Math.min(above, below, 0) - above - below;
      }
    }
    return space ? space + 'px' : '';
  }
  function join(list) {
    var values = list.map(joinValue);
    list.forEach(function (part, k) {
      var value = values[k];
      if (part.style.getPropertyValue('--quillery-join') === value)
        return;
      if (value)
        part.style.setProperty('--quillery-join', value);
      else
        part.style.removeProperty('--quillery-join');
    });
  }
  function joinAll() {
    join(parts());
  }
  function partOf(node) {
    while (node && node.parentNode !== document.body)
      node = node.parentNode;
    return node && isPart(node) ? node : null;
  }
  function joinChanged(records) {
    var reached = new Set();
    var reach = function (node) {
      var part = partOf(node);
      if (part) {
        reached.add(part);
        if (part.nextElementSibling)
          reached.add(part.nextElementSibling);
      }
    };
    records.forEach(function (record) {
      if (record.target !== document.body) {
        reach(record.target);
        return;
      }
      Array.prototype.forEach.call(record.addedNodes, reach);
      if (record.nextSibling)
        reach(record.nextSibling);
    });
    join(Array.from(reached).filter(function (part) { return partOf(part) === part; }));
  }
  function stylesChanged(records) {
    var isStyle = function (node) { return node && node.nodeType === 1 && node.tagName === 'STYLE'; };
    if (records.some(function (record) {
      return record.target === document.body || isStyle(record.target) || isStyle(record.target.parentNode) ||
        Array.prototype.some.call(record.addedNodes, isStyle) || Array.prototype.some.call(record.removedNodes, isStyle);
    }))
      joinAll();
  }

  // End goes to the end of the text at once. Parts out of sight have the height they were last
  // seen with (or a guess, never laid out yet): going to the end of those heights would stop
  // short once the last parts come into view and are laid out. So the last parts, as many as the
  // view shows at the end, are laid out first; they lay out as usual again once the view has
  // been drawn there.
  window.quilleryScrollToEnd = function () {
    var all = parts();
    var needed = window.innerHeight;
    var laidOut = [];
    for (var k = all.length - 1; k >= 0 && needed > 0; k--) {
      all[k].setAttribute('data-quillery-end', '');
      laidOut.push(all[k]);
      needed -= all[k].getBoundingClientRect().height;
    }
    window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        laidOut.forEach(function (part) { part.removeAttribute('data-quillery-end'); });
      });
    });
  };
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'End' || event.defaultPrevented || event.altKey || event.shiftKey || event.metaKey)
      return;
    var target = event.target;
    if (target && target.nodeType === 1 && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName)))
      return;
    event.preventDefault();
    window.quilleryScrollToEnd();
  });

  document.addEventListener('DOMContentLoaded', function () {
    var header = document.createElement('div');
    header.id = 'quillery-print-header';
    header.appendChild(document.createElement('span'));
    header.appendChild(document.createElement('span'));
    document.documentElement.appendChild(header);
    new MutationObserver(function () { pushGeometry('change'); })
      .observe(document.body, { childList: true, subtree: true });
    new MutationObserver(joinChanged).observe(document.body, { childList: true, subtree: true, characterData: true });
    var styles = new MutationObserver(stylesChanged);
    styles.observe(document.head, { childList: true, subtree: true, characterData: true });
    styles.observe(document.body, { attributes: true, attributeFilter: ['class'] });
    if (window.ResizeObserver)
      new ResizeObserver(function () { pushGeometry('resize'); }).observe(document.body);
  });
})();
