// How a server's round trip reads in the game tables: the figure, three bars that a player
// reads at a glance (three good, two fair, one poor: the bands host bots use, below 130 ms and
// up to 250 ms), and the band in words for screen readers, so that colour is never the only
// sign.
(function (window) {
  'use strict';

  var GOOD_BELOW_MS = 130;
  var FAIR_UP_TO_MS = 250;

  function band(ms) {
    if (ms < GOOD_BELOW_MS) return { name: 'good', bars: 3 };
    if (ms <= FAIR_UP_TO_MS) return { name: 'fair', bars: 2 };
    return { name: 'poor', bars: 1 };
  }

  // The cell's content for `server` ({ping_ms}), or none when it has not been measured.
  function cell(server) {
    var span = document.createElement('span');
    if (!server) return span;
    if (server.ping_ms === null || server.ping_ms === undefined) {
      span.className = 'ping ping-none';
      span.textContent = 'no answer';
      return span;
    }
    var b = band(server.ping_ms);
    span.className = 'ping ping-' + b.name;
    var bars = document.createElement('span');
    bars.className = 'pingbars';
    bars.setAttribute('aria-hidden', 'true');
    bars.textContent = '\u25ae\u25ae\u25ae'.slice(0, b.bars) + '\u25af\u25af'.slice(0, 3 - b.bars);
    var words = document.createElement('span');
    words.className = 'sr-only';
    words.textContent = ' (' + b.name + ')';
    span.appendChild(bars);
    span.appendChild(document.createTextNode(' ' + server.ping_ms + '\u00a0ms'));
    span.appendChild(words);
    span.title = b.name;
    return span;
  }

  // What the column sorts by: unmeasured and silent servers last.
  function sortValue(server) {
    if (!server || server.ping_ms === null || server.ping_ms === undefined) return Infinity;
    return server.ping_ms;
  }

  window.QuorvanePing = { band: band, cell: cell, sortValue: sortValue };
}(window));
