// The live panel's picture of a relayed game's link to its host: the kernel's round trip over
// the last five minutes as a line, each outage as a shaded band with its length, and each
// mended one marked where the game came back. Drawn as SVG by the page itself; the same in
// words for screen readers.
(function (window) {
  'use strict';

  var SVG = 'http://www.w3.org/2000/svg';
  var SPAN_S = 300;  // five minutes, one unit a second
  var HEIGHT = 40;
  var FLOOR_MS = 50;  // the scale never magnifies a steady link's jitter into a storm

  function make(name, attributes) {
    var node = document.createElementNS(SVG, name);
    Object.keys(attributes).forEach(function (key) { node.setAttribute(key, attributes[key]); });
    return node;
  }

  // x of a moment `agoMs` before now; the newest at the right edge.
  function x(agoMs) {
    return Math.max(0, Math.min(SPAN_S, SPAN_S - agoMs / 1000));
  }

  function seconds(ms) {
    var s = ms / 1000;
    return (s < 10 ? Math.round(s * 10) / 10 : Math.round(s)) + ' s';
  }

  function outageLength(o) {
    return o[0] - (o[1] === null ? 0 : o[1]);
  }

  // What the picture shows, in one sentence or two.
  function describe(link) {
    var trips = link.round_trips.map(function (p) { return p[1]; });
    var words = [];
    if (trips.length > 0) {
      // Folded by a loop: spreading a long history into arguments would overflow the stack.
      var least = trips[0];
      var most = trips[0];
      trips.forEach(function (t) {
        least = Math.min(least, t);
        most = Math.max(most, t);
      });
      words.push('Round trip over the last 5 minutes: ' + least + ' to ' + most + ' ms, now ' +
        trips[trips.length - 1] + ' ms.');
    } else {
      words.push('No round trip measured yet.');
    }
    if (link.outages.length === 0) {
      words.push('No drop.');
    } else {
      words.push(link.outages.length + (link.outages.length === 1 ? ' drop: ' : ' drops: ') +
        link.outages.map(function (o) {
          return seconds(outageLength(o)) + (o[1] === null ? ', still going on' : ', mended');
        }).join('; ') + '.');
    }
    return words.join(' ');
  }

  function draw(link) {
    var svg = make('svg', { class: 'linkchart', viewBox: '0 0 ' + SPAN_S + ' ' + HEIGHT,
      role: 'img', 'aria-label': describe(link), focusable: 'false' });
    var most = FLOOR_MS;
    link.round_trips.forEach(function (p) { most = Math.max(most, p[1]); });
    link.outages.forEach(function (o) {
      var from = x(o[0]);
      var to = x(o[1] === null ? 0 : o[1]);
      svg.appendChild(make('rect', { class: 'outage', x: from, y: 0,
        width: Math.max(1, to - from), height: HEIGHT }));
      if (to - from >= 16) {
        var label = make('text', { class: 'outagelabel', x: (from + to) / 2, y: 11,
          'text-anchor': 'middle', 'aria-hidden': 'true' });
        label.textContent = seconds(outageLength(o));
        svg.appendChild(label);
      }
      if (o[1] !== null) {
        svg.appendChild(make('path', { class: 'mended', d: 'M' + to + ' ' + HEIGHT + 'l-3 -6h6z' }));
      }
    });
    if (link.round_trips.length > 0) {
      var points = [];
      link.round_trips.forEach(function (p) {
        var y = (HEIGHT - 3 - (p[1] / (most * 1.1)) * (HEIGHT - 16)).toFixed(1);
        // A lone measurement is drawn as a short stroke, not a point nobody sees.
        if (link.round_trips.length === 1) points.push((x(p[0]) - 3).toFixed(1) + ',' + y);
        points.push(x(p[0]).toFixed(1) + ',' + y);
      });
      svg.appendChild(make('polyline', { class: 'roundtrip', points: points.join(' ') }));
    }
    return svg;
  }

  window.QuorvaneLinkChart = { draw: draw, describe: describe };
}(window));
