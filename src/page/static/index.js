// The page's behaviour: the login step, then the main step with its game tables, installation
// box, live panel and settings, and the status line above both. Everything goes through the
// program's JSON API on the same server.
(function ($) {
  'use strict';

  var GAME_POLL_MS = 1000;
  var SESSION_POLL_MS = 1000;
  var STATE_POLL_MS = 1000;
  var INFO_POLL_MS = 3000;
  var SERVERS_POLL_MS = 5000;
  var SETTINGS_MESSAGE_MS = 5000;
  var MAX_NAME_BYTES = 15;  // Warcraft III's own limit for a player name
  var STATE_LABELS = {
    joining: 'label-default',
    lobby: 'label-info',
    loading: 'label-info',
    playing: 'label-success',
    reconnecting: 'label-warning',
    leaving: 'label-warning',
    ended: 'label-default'
  };
  var COLUMNS = ['Location', 'Game name', 'Map', 'Host', 'Slots'];
  // The lists, their tabs and their columns: only the network's own games (those the game-info
  // service knows) have a host and slots to show.
  var TABLES = [
    ['publicGames', 'public', 5],
    ['autohostGames', 'autohost', 5],
    ['otherGames', 'others', 3],
    ['unmoderatedGames', 'unmoderated', 3]
  ];

  // Markup a slots fragment from the network may keep: tables, text and plain formatting.
  // Nothing that loads, navigates, submits or runs (meta, link, base, form, iframe, object,
  // script, style, event attributes, javascript: addresses).
  var FRAGMENT_POLICY = {
    ALLOWED_TAGS: ['table', 'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'th',
      'td', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'div', 'span', 'br', 'hr', 'b', 'i', 'u',
      's', 'em', 'strong', 'small', 'sub', 'sup', 'font', 'center', 'ul', 'ol', 'li', 'a'],
    // No class, style, id or name: the fragment must not take on the page's own looks (a
    // Bootstrap modal over everything) or stand in for its elements.
    ALLOWED_ATTR: ['colspan', 'rowspan', 'align', 'valign', 'width', 'title', 'color', 'href'],
    ALLOW_DATA_ATTR: false,
    RETURN_DOM_FRAGMENT: true
  };
  var KEY_STORAGE = 'quorvane-key';

  // What the main step's polls belong to: a logout starts a new generation, and the polls of
  // the old one end instead of scheduling their next round.
  var generation = 0;
  var sort = { column: null, descending: false };
  var shownOnly = null;    // the game the LAN screen shows alone, by name
  var choices = 0;         // the player's choices so far: a state asked for before one is stale
  var liveGames = 0;       // relayed games that have not ended
  var networkDown = false; // the network's lists could not be reached at the last look
  var networkTrouble = ''; // what is wrong with the network's services, in words; '' if nothing
  var gamesTag = '';       // the ETag of the game list shown
  var servers = {};        // the round trip to each listed server, by address
  var watches = [];        // the maps and words of game names the player watches for
  var choiceSent = $.when();  // the last choice sent (sendChoice)
  var choicesUnanswered = 0;  // choices on their way: a state asked meanwhile may predate them

  function siteName() { return $('body').data('site-name'); }

  // The API's key arrives in the launch address's fragment, which no server ever sees. It is
  // kept for this tab only (sessionStorage belongs to this exact origin, port included) and taken
  // out of the address bar, so that it is neither bookmarked nor shown.
  function takeLaunchKey() {
    var match = /^#key=([0-9a-f]+)$/.exec(window.location.hash);
    var key = match ? match[1] : null;
    try {
      if (key) {
        window.sessionStorage.setItem(KEY_STORAGE, key);
      } else {
        key = window.sessionStorage.getItem(KEY_STORAGE);
      }
    } catch (e) { /* no storage: the key lives as long as the page */ }
    if (match) window.history.replaceState(null, '', window.location.pathname + window.location.search);
    return key;
  }

  // Opened without the key (a bookmark, a typed address) or with a stale one. The launch address
  // pasted into this tab changes only its fragment: the page starts again with the key.
  function askForLaunchAddress() {
    generation += 1;
    $('#step1, #step2, #statusline').hide();
    // Only Windows has Quorvane's icon in the notification area.
    var windows = /Windows/.test(window.navigator.userAgent);
    $('.nokey-windows').toggle(windows);
    $('.nokey-other').toggle(!windows);
    $('#nokey').show();
    $(window).off('hashchange.key').on('hashchange.key', function () {
      if (/^#key=[0-9a-f]+$/.test(window.location.hash)) window.location.reload();
    });
  }

  // A POST whose handler runs only for a reply that arrives and parses as JSON.
  function postJSON(path, data, handler) {
    return $.ajax({ url: path, type: 'POST', data: data || {}, dataType: 'json' })
      .done(function (reply) { if (handler) handler(reply || {}); });
  }

  function showText(box, text) {
    if (text) {
      $(box).text(text).show();
    } else {
      $(box).hide();
    }
  }

  function utf8Length(text) {
    return new TextEncoder().encode(text).length;
  }

  // ---- The status line ----

  function showState(state, fresh) {
    $('#notrunning').hide();
    $('#statusline').show();
    $('#status_login').text(state.logged_in ? 'Logged in as ' + state.name : 'Not logged in');
    if (state.logged_in) {
      var n = state.advertised;
      $('#status_lan').text(n + (n === 1 ? ' game' : ' games') + ' in your LAN screen');
      $('#status_hosting').text('LAN hosting ' + (state.lan_hosting ? 'on' : 'off'));
    } else {
      $('#status_lan, #status_hosting').text('');
    }
    showNetwork(state.logged_in ? state.network : null);
    showWatched(state.watched);
    if (!fresh) return;  // the player chose meanwhile: the choice stands until the next answer
    shownOnly = state.logged_in ? state.show_only : null;
    showChoice(shownOnly, state.logged_in ? state.show_only_gone : null);
    markShownGame();
  }

  // Whether the network's game lists can be reached: an empty list must not pass for a quiet
  // network. When they come back, the line says so until the next change.
  function showNetwork(network) {
    var line = $('#status_network');
    var trouble = network && !network.ok ?
      network.reason || 'The network cannot be reached \u2014 retrying' : '';
    if (trouble !== networkTrouble) {
      networkTrouble = trouble;
      applyFilter();  // an empty list says why
    }
    if (!network) {
      networkDown = false;
      line.text('');
      return;
    }
    if (!network.ok) {
      networkDown = true;
      var text = network.reason || 'The network cannot be reached \u2014 retrying';
      if (network.since > 0) {
        var minutes = Math.floor((Date.now() / 1000 - network.since) / 60);
        text += minutes < 1 ? ' (the last good answer came less than a minute ago)' :
          ' (the last good answer came ' + minutes + (minutes === 1 ? ' minute' : ' minutes') +
          ' ago)';
      }
      line.addClass('text-danger').text(text);
    } else if (networkDown) {
      networkDown = false;
      line.removeClass('text-danger').text('The network is back.');
    }
  }

  // Every second: the status line, and the sign of a client that has gone away.
  function pollState(gen, onFirst) {
    var asked = choices;
    var settled = choicesUnanswered === 0;  // else the client may answer before it has the choice
    postJSON('/state', {}, function (state) {
      if (gen !== generation) return;
      showState(state, settled && asked === choices);
      if (onFirst) {
        onFirst(state);
        onFirst = null;
      } else {
        followLogin(state);
      }
    }).fail(function (xhr) {
      if (xhr.status !== 0) return;
      // What the status line said is no longer true: the login is in the past.
      $('#status_lan, #status_hosting, #status_network').text('');
      $('#status_login').text(function (_, text) {
        return text.indexOf('Logged in as ') === 0 ? 'Was logged in as ' + text.slice(13) : text;
      });
      $('#notrunning').show();
    }).always(function () {
      if (gen === generation) setTimeout(function () { pollState(gen, onFirst); }, STATE_POLL_MS);
    });
  }

  // ---- Login step ----

  // What is wrong with the fields before the network is asked, if anything.
  function checkFields() {
    var name = $('#username').val();
    if (name === '' || $('#password').val() === '') return 'Enter your username and password.';
    if (utf8Length(name) > MAX_NAME_BYTES) {
      return 'A username has at most ' + MAX_NAME_BYTES +
        ' letters (an accented letter counts as two): Warcraft III allows no more.';
    }
    return null;
  }

  // Posts the two fields to `path`; the password is emptied before `handler` sees the reply.
  function postCredentials(path, handler) {
    var wrong = checkFields();
    if (wrong) {
      $('#loginmsg').hide();
      showText('#loginerror', wrong);
      return;
    }
    postJSON(path, { username: $('#username').val(), password: $('#password').val() },
      function (reply) {
        $('#password').val('');
        handler(reply);
      });
  }

  function login(event) {
    event.preventDefault();
    signingUp(false);  // a login, not a new account
    postCredentials('/login', function (reply) {
      if (reply.error) {
        $('#loginmsg').hide();
        showText('#loginerror', reply.error);
        $('#password').focus();
        return;
      }
      $('#username').val('');
      showMainStep();
      $('#mtab li.active a').focus();  // the list is where a player goes next
    });
  }

  // The form's two actions: while the second password is asked for, Enter signs up (Sign Up is
  // the form's submit button and its marked one) and Log in is a button of its own; otherwise
  // Enter logs in.
  function signingUp(on) {
    $('#password2_group').toggle(on);
    $('#signup_btn').attr('type', on ? 'submit' : 'button').toggleClass('btn-primary', on)
      .toggleClass('btn-default', !on);
    $('#login_btn').attr('type', on ? 'button' : 'submit').toggleClass('btn-primary', !on)
      .toggleClass('btn-default', on);
  }

  function submitLoginForm(event) {
    if ($('#password2_group').is(':visible')) {
      signup(event);
    } else {
      login(event);
    }
  }

  // A new account's password is typed twice: the first press of Sign Up asks for it again,
  // the next one creates the account when both are the same.
  function signup(event) {
    event.preventDefault();
    var wrong = checkFields();
    if (wrong) {
      $('#loginmsg').hide();
      showText('#loginerror', wrong);
      return;
    }
    if (!$('#password2_group').is(':visible')) {
      signingUp(true);
      $('#password2').val('').focus();
      return;
    }
    var again = $('#password2').val();
    if (again !== $('#password').val()) {
      $('#loginmsg').hide();
      showText('#loginerror', 'The two passwords are not the same: type them again.');
      $('#password2').val('');
      $('#password').focus();
      return;
    }
    postCredentials('/signup', function (reply) {
      $('#password2').val('');
      if (reply.error) {
        $('#loginmsg').hide();
        showText('#loginerror', reply.error);
      } else {
        signingUp(false);
        $('#loginerror').hide();
        showText('#loginmsg', 'Your account has been created. You can now log in below.');
      }
      $('#password').focus();
    });
  }

  function showLoginStep() {
    $('#step2').hide();
    $('#step1').show();
    $('#username').focus();
    // The network's message can say how to log in (the demo network: with any name).
    postJSON('/motd', {}, function (reply) { showText('#loginmotd', reply.motd); });
  }

  // ---- Main step ----

  function checkVersion() {
    postJSON('/version', {}, function (reply) {
      if (reply.error) {
        showText('#versiondiv', 'Error: ' + reply.error + '.');
      } else if (!reply.up_to_date) {
        showText('#versiondiv', 'A new version is available! Download it at ' +
          $('body').data('download-url'));
      }
    });
  }

  function loadMotd() {
    postJSON('/motd', {}, function (reply) {
      if (reply.motd) showText('#motddiv', reply.motd);
    });
  }

  function loadSettings() {
    postJSON('/get-config', {}, function (reply) {
      $('#cfgNoBroadcast').prop('checked', reply.no_broadcast === true);
      $('#cfgEnableLAN').prop('checked', reply.enable_lan === true);
      $('#cfgAllowLanJoins').prop('checked', reply.allow_lan_joins === true);
      $('#cfgAllowPlainLogin').prop('checked', reply.allow_plain_login === true);
      showText('#cfgwarning', reply.warning);
    });
  }

  // ---- The installation ----

  function showInstallationBox(box, summary) {
    $('.wc3alert').hide();
    $(box).show();
    $('#wc3summary').text(summary);
  }

  function showGoodInstallation(path) {
    $('#wc3good_dir').text(path);
    $('#wc3good_btn').data('path', path);
    showInstallationBox('#wc3gooddiv', 'Warcraft III 1.30.1 is at ' + path + ': start it here');
  }

  function showInstallation(reply) {
    var inst = reply.installation;
    var home = reply.backup_dir || reply.home_dir;
    $('.copyadvice').toggle(!reply.runs_in_wine);
    $('.wineadvice').toggle(!!reply.runs_in_wine);
    if (inst && inst.correct_patch && inst.backup) {
      showGoodInstallation(inst.path);
    } else if (home && inst && inst.correct_patch) {
      $('#wc3backup_src').text(inst.path);
      $('#wc3backup_home').text(home);
      $('#wc3backup_btn, #wc3backup_start').data('path', inst.path);
      showInstallationBox('#wc3backupdiv', 'Warcraft III 1.30.1 is at ' + inst.path +
        ': back it up or start it');
    } else if (inst) {
      $('#wc3bad1_dir').text(inst.path);
      $('#wc3bad1_home').text(home || 'your home folder');
      $('#wc3bad1_start').data('path', inst.path);
      showInstallationBox('#wc3bad1div', 'Warcraft III at ' + inst.path +
        ' is not on patch 1.30.1');
    } else {
      $('#wc3bad2_home').text(home || 'your home folder');
      showInstallationBox('#wc3bad2div', 'Warcraft III was not found: show where it is');
    }
  }

  // ---- The LAN screen check ----

  function showLanCheck(reply) {
    var list = $('#lancheck_list').empty();
    $.each($.isArray(reply.checks) ? reply.checks : [], function (_, check) {
      list.append($('<li></li>').addClass(check.ok ? 'check-ok' : 'check-bad').append(
        $('<strong></strong>').text(check.ok ? 'Fine: ' : 'Problem: '),
        document.createTextNode(check.words || '')));
    });
    $('#lancheck').show();
    $('#lancheck_title').trigger('focus');
  }

  function runLanCheck() {
    postJSON('/lan-check', {}, showLanCheck);
  }

  function loadInstallation() {
    postJSON('/wc3', {}, showInstallation);
  }

  function chooseFolder(event) {
    event.preventDefault();
    var path = $('#wc3path').val();
    if (path === '') {
      showText('#wc3error', 'Enter the folder that holds Warcraft III.exe.');
      return;
    }
    postJSON('/wc3-path', { path: path }, function (reply) {
      if (reply.error) {
        showText('#wc3error', reply.error);
        return;
      }
      $('#wc3error').hide();
      showInstallation(reply);
    });
  }

  function backup() {
    $('#progresserror').hide();
    $('#progressprogress').show();
    $('#progressModal').modal('show');
    postJSON('/wc3-backup', { path: $(this).data('path') }, function (reply) {
      if (reply.error) {
        showText('#progresserror', reply.error);
        $('#progressprogress').hide();
        return;
      }
      $('#progressModal').modal('hide');
      showGoodInstallation(reply.path);
    });
  }

  function startGame() {
    $('#wc3error').hide();
    postJSON('/wc3-start', { path: $(this).data('path') }, function (reply) {
      if (reply.success !== true) {
        showText('#wc3error', reply.error || 'Warcraft III could not be started.');
      }
    });
  }

  // ---- The game tables ----

  function cellValues(game) {
    var app = game.app_game;
    if (app) {
      return [app.location, game.gamename, app.map, app.host,
        app.slots_taken + '/' + app.slots_total];
    }
    return [game.location, game.gamename, game.map, '', ''];
  }

  function isFull(game) {
    var app = game.app_game;
    return !!app && app.slots_total > 0 && app.slots_taken >= app.slots_total;
  }

  // Only what changed is touched: a screen reader is not made to read the row again.
  function fillRow(row, game, values) {
    row.children('td').each(function (i) {
      var cell = $(this);
      if (i >= values.length || cell.data('value') === String(values[i])) return;
      cell.text(values[i]).data('value', String(values[i]));
    });
    var full = isFull(game);
    row.toggleClass('full', full).data('full', full);
    markFull(row.children('td').eq(4), full, values[4]);
    row.data('uid', game.uid).data('gamename', game.gamename).data('ip', game.ip)
      .data('map', values[2] || '');
    if (game.app_game) row.data('gameid', game.app_game.id);
    markWatched(row);
    fillPing(row);
  }

  // ---- The round trip to each server, and the watches ----

  function fillPing(row) {
    var cell = row.children('td.ping');
    var server = servers[row.data('ip')];
    var value = server ? String(server.ping_ms) : '';
    if (cell.data('value') === value) return;
    cell.empty().append(window.QuorvanePing.cell(server)).data('value', value);
  }

  function pollServers(gen) {
    postJSON('/servers', {}, function (list) {
      if (gen !== generation) return;
      servers = {};
      $.each($.isArray(list) ? list : [], function (_, server) { servers[server.ip] = server; });
      $('tr.game').each(function () { fillPing($(this)); });
      if (sort.column === 'ping') $.each(TABLES, function (_, t) { arrangeTable('#' + t[1] + '-tbody'); });
    }).always(function () {
      if (gen === generation) setTimeout(function () { pollServers(gen); }, SERVERS_POLL_MS);
    });
  }

  function isWatched(map) {
    var lower = map.toLowerCase();
    return watches.some(function (w) { return w.toLowerCase() === lower; });
  }

  // The star on a row's map: pressed while the map is watched.
  function markWatched(row) {
    var cell = row.children('td').eq(2);
    var map = row.data('map');
    var star = cell.children('button.watchstar');
    if (!map) {
      star.remove();
      return;
    }
    if (star.length === 0) {
      star = $('<button type="button" class="watchstar"></button>');
      cell.append(star);
    }
    var on = isWatched(map);
    if (star.attr('aria-pressed') === String(on) && star.data('map') === map) return;
    star.attr({ 'aria-pressed': String(on), 'aria-label': 'Watch ' + map,
      title: on ? 'Watched: you are told when a game of it is hosted' : 'Watch this map' })
      .data('map', map);
  }

  function showWatches(reply) {
    if (reply.error) {
      showText('#watcherror', reply.error);
      return;
    }
    $('#watcherror').hide();
    watches = $.isArray(reply.watches) ? reply.watches : [];
    var list = $('#watch_list').empty();
    $.each(watches, function (_, w) {
      var remove = $('<button type="button" class="btn btn-default btn-xs unwatch">Remove</button>')
        .attr('aria-label', 'Stop watching ' + w).data('pattern', w);
      list.append($('<li></li>').append($('<span></span>').text(w), ' ', remove));
    });
    $('#watch_none').toggle(watches.length === 0);
    $('tr.game').each(function () { markWatched($(this)); });
  }

  function loadWatches() {
    postJSON('/watches', {}, showWatches);
  }

  function toggleWatch(event) {
    event.stopPropagation();  // the star is not a click on the row
    var map = $(this).data('map');
    postJSON(isWatched(map) ? '/unwatch' : '/watch', { pattern: map }, showWatches);
  }

  function addWatch(event) {
    event.preventDefault();
    var pattern = $.trim($('#watch_pattern').val());
    if (pattern === '') {
      showText('#watcherror', 'Type a map or a word of a game\'s name to watch for.');
      return;
    }
    postJSON('/watch', { pattern: pattern }, function (reply) {
      showWatches(reply);
      if (!reply.error) $('#watch_pattern').val('');
    });
  }

  // The watched games listed now, in the settings beside the watches.
  function showWatched(watched) {
    var names = $.map($.isArray(watched) ? watched : [], function (g) { return g.gamename; });
    showText('#watched_now', names.length ? 'Listed now: ' + names.join(', ') : '');
  }

  // The slots cell says "full" beside the count; a table without one has nothing to mark.
  function markFull(slots, full, text) {
    if (slots.length === 0) return;
    var marked = slots.children('.label').length > 0;
    if (marked && !full) slots.text(text);
    if (full && !marked) slots.append(' ', $('<span class="label label-default">full</span>'));
  }

  function newGameRow(key, columns) {
    var row = $('<tr class="game" tabindex="0" aria-selected="false"></tr>');
    for (var i = 0; i < columns; ++i) row.append('<td></td>');
    row.append('<td class="ping"></td>');
    return row.data('key', key);
  }

  // Known rows stay where they are; a new row goes right after the row of the game before it.
  function updateTable(tbody, games, columns) {
    var rows = {};
    $(tbody).children('tr.game').each(function () { rows[$(this).data('key')] = $(this); });
    var previous = null;
    $.each(games || [], function (_, game) {
      var key = game.ip + '.' + game.gamename;
      var row = Object.prototype.hasOwnProperty.call(rows, key) ? rows[key] : null;
      if (row) {
        delete rows[key];
      } else {
        row = newGameRow(key, columns);
        if (previous) {
          previous.after(row);
        } else {
          $(tbody).prepend(row);
        }
      }
      fillRow(row, game, cellValues(game).slice(0, columns));
      row.data('order', previous ? previous.data('order') + 1 : 0);
      previous = row;
    });
    $.each(rows, function (_, row) {
      if (row.next().is('tr.gameinfo')) row.next().remove();
      row.remove();
    });
  }

  function sortValue(row) {
    if (sort.column === null) return row.data('order');
    if (sort.column === 'ping') return window.QuorvanePing.sortValue(servers[row.data('ip')]);
    var text = row.children('td').eq(sort.column).text();
    if (sort.column === 4) return parseInt(text, 10) || 0;  // taken slots
    return text.toLowerCase();
  }

  // Full games last; within each part the chosen column's order, else the list's own. The
  // info row of the chosen game stays under it.
  function arrangeTable(tbody) {
    var rows = $(tbody).children('tr.game').get();
    var keyed = $.map(rows, function (row, i) {
      var r = $(row);
      return [{ row: r, full: r.data('full') ? 1 : 0, value: sortValue(r), index: i }];
    });
    keyed.sort(function (a, b) {
      if (a.full !== b.full) return a.full - b.full;
      if (a.value !== b.value) {
        var less = a.value < b.value ? -1 : 1;
        return sort.descending ? -less : less;
      }
      return a.index - b.index;
    });
    // A row already in its place is left there: moving it would take the keyboard's focus
    // (and the screen reader's place) away from it.
    var before = null;  // what the next row must follow; none: it comes first
    $.each(keyed, function (_, k) {
      var info = k.row.next('tr.gameinfo');
      var prev = k.row.prev();
      var inPlace = before ? prev[0] === before : prev.length === 0;
      if (!inPlace) {
        if (before) {
          $(before).after(k.row);
        } else {
          $(tbody).prepend(k.row);
        }
        if (info.length) k.row.after(info);
      }
      before = (info.length ? info : k.row)[0];
    });
  }

  function matchesFilter(row, words) {
    var text = row.children('td:not(.ping)').map(function () {
      return $(this).clone().children('button').remove().end().text();
    }).get().join(' ').toLowerCase();
    return words.every(function (w) { return text.indexOf(w) >= 0; });
  }

  function applyFilter() {
    var words = $.trim($('#filter').val()).toLowerCase().split(/\s+/).filter(Boolean);
    $.each(TABLES, function (_, t) {
      var rows = $('#' + t[1] + '-tbody tr.game');
      rows.each(function () {
        var shown = matchesFilter($(this), words);
        $(this).toggle(shown);
        if ($(this).next().is('tr.gameinfo')) $(this).next().toggle(shown);
      });
      var shownCount = rows.filter(function () { return $(this).css('display') !== 'none'; }).length;
      $('#' + t[1] + '-count').text(words.length ? shownCount + ' of ' + rows.length : rows.length);
      showText('#' + t[1] + '-nomatch', emptyTableText(words, rows.length, shownCount));
    });
  }

  // One line in a table that shows nothing: the filter matches none of its games, or the
  // network's trouble is why it has none (not only the status line says so).
  function emptyTableText(words, rows, shown) {
    if (rows === 0) return networkTrouble ? 'No games to show. ' + networkTrouble + '.' : '';
    if (words.length > 0 && shown === 0) {
      return 'No game matches \u201c' + $.trim($('#filter').val()) + '\u201d.';
    }
    return '';
  }

  function markShownGame() {
    $('tr.game').each(function () {
      var chosen = shownOnly !== null && $(this).data('gamename') === shownOnly;
      $(this).toggleClass('selected', chosen).attr('aria-selected', chosen ? 'true' : 'false');
    });
  }

  function refreshTables(reply) {
    $.each(TABLES, function (_, t) {
      var tbody = '#' + t[1] + '-tbody';
      updateTable(tbody, reply[t[0]], t[2]);
      arrangeTable(tbody);
    });
    applyFilter();
    markShownGame();
  }

  // The games poll names the tag of the list shown (gamesTag): while it is still the one, the
  // answer is a 304 without a body, and the tables stay as they are.
  function pollGames(gen) {
    $.ajax({ url: '/games', type: 'POST', data: gamesTag ? { etag: gamesTag } : {}, dataType: 'json' })
      .done(function (reply, _, xhr) {
        if (gen !== generation || xhr.status === 304) return;
        gamesTag = xhr.getResponseHeader('ETag') || '';
        refreshTables(reply || {});
      }).always(function () {
      if (gen === generation) setTimeout(function () { pollGames(gen); }, GAME_POLL_MS);
    });
  }

  function buildHeaders() {
    $.each(TABLES, function (_, t) {
      var tr = $('<tr></tr>');
      $.each(COLUMNS.slice(0, t[2]), function (i, name) {
        var button = $('<button type="button" class="sort"></button>').text(name)
          .attr('title', 'Sort by ' + name.toLowerCase()).data('column', i);
        tr.append($('<th scope="col" aria-sort="none"></th>').append(button));
      });
      var ping = $('<button type="button" class="sort">Ping</button>')
        .attr('title', 'Sort by the round trip to the game\'s server').data('column', 'ping');
      tr.append($('<th scope="col" class="ping" aria-sort="none"></th>').append(ping));
      $('#' + t[1] + ' table.games thead').empty().append(tr);
    });
  }

  function sortBy() {
    var column = $(this).data('column');
    if (sort.column === column) {
      sort.descending = !sort.descending;
    } else {
      sort = { column: column, descending: false };
    }
    $('table.games th').attr('aria-sort', 'none');
    $('table.games th').filter(function (_, th) {
      return column === 'ping' ? $(th).hasClass('ping') : $(th).index() === column;
    }).attr('aria-sort', sort.descending ? 'descending' : 'ascending');
    $.each(TABLES, function (_, t) { arrangeTable('#' + t[1] + '-tbody'); });
  }

  // The slots fragment comes from the network: only its sanitised markup is inserted.
  function loadGameInfo() {
    var info = $('tr.gameinfo');
    if (info.length === 0) return $.when();
    return $.ajax({ url: '/gameinfo', type: 'POST', data: { gameid: info.data('gameid') }, dataType: 'text' })
      .done(function (body) {
        var cell = info.children('td.gameinfo');
        var json = null;
        try { json = JSON.parse(body); } catch (e) { json = null; }
        if (json && typeof json === 'object' && json.error !== undefined) {
          cell.empty();
        } else {
          // Inside a box of its own that it cannot draw outside of.
          cell.empty().append($('<div class="fragment">')
            .append(window.DOMPurify.sanitize(body, FRAGMENT_POLICY)));
        }
      });
  }

  function pollGameInfo(gen) {
    setTimeout(function () {
      if (gen !== generation) return;
      loadGameInfo().always(function () { pollGameInfo(gen); });
    }, INFO_POLL_MS);
  }

  // Shows or hides the "Only … is shown" line, or says that the chosen game (`gone`) has left
  // the network's lists, while it is away.
  function showChoice(name, gone) {
    if (name) {
      $('#showonly_text').text('Only ' + name + ' is shown in your LAN screen.');
      $('#showall_btn').text('Show all games');
      $('#showonly').show();
    } else if (gone) {
      $('#showonly_text').text(gone + ' is no longer listed \u2014 all games are shown again.');
      $('#showall_btn').text('OK');
      $('#showonly').show();
    } else {
      $('#showonly').hide();
    }
  }

  // `row` stays where it was on the screen as far as the page can scroll by what changed above it.
  function keepInPlace(row, before) {
    if (row && row.length) window.scrollBy(0, row.offset().top - before);
  }

  function selectGame() {
    var row = $(this);
    var before = row.offset().top;
    $('tr.gameinfo').remove();
    choices += 1;
    shownOnly = row.data('gamename');
    markShownGame();
    showChoice(shownOnly, null);  // at once: the LAN screen follows as the request arrives
    keepInPlace(row, before);
    sendChoice(function () {
      return $.ajax({ url: '/show', type: 'POST', data: { uid: row.data('uid') } });
    });
    var gameid = row.data('gameid');
    if (gameid && gameid !== '0') {
      var info = $('<tr class="gameinfo"><td class="gameinfo"></td></tr>');
      info.children('td').attr('colspan', row.children('td').length);
      info.data('gameid', gameid);
      row.after(info);
      loadGameInfo();
    }
  }

  // Back to every game; the keyboard goes back to the row that was chosen.
  function showAll() {
    choices += 1;
    var chosen = $('tr.game.selected:visible').first();
    sendChoice(function () {
      return postJSON('/show-all', {}, function () { shownAll(chosen); });
    });
  }

  function shownAll(chosen) {
    choices += 1;  // a state asked for while this was on its way is stale too
    shownOnly = null;
    var before = chosen.length ? chosen.offset().top : 0;
    $('tr.gameinfo').remove();
    showChoice(null, null);
    keepInPlace(chosen, before);
    markShownGame();
    if (chosen.length) chosen.focus();
  }

  // The player's choices reach the client in the order they were made: a "Show all games"
  // that overtook the choice before it would leave that choice standing.
  function sendChoice(send) {
    choicesUnanswered += 1;
    var counted = function () {
      return send().always(function () { choicesUnanswered -= 1; });
    };
    choiceSent = choiceSent.then(counted, counted);
  }

  // ---- Settings and the account ----

  function settingsMessage(text) {
    showText('#settingsinfo', text);
    setTimeout(function () { $('#settingsinfo').hide(); }, SETTINGS_MESSAGE_MS);
  }

  function saveSettings() {
    var box = $(this);
    $('#settingssaved').text('');
    postJSON('/set-config', {
      no_broadcast: $('#cfgNoBroadcast').is(':checked') ? 'yes' : '',
      enable_lan: $('#cfgEnableLAN').is(':checked') ? 'yes' : '',
      allow_lan_joins: $('#cfgAllowLanJoins').is(':checked') ? 'yes' : '',
      allow_plain_login: $('#cfgAllowPlainLogin').is(':checked') ? 'yes' : ''
    }, function (reply) {
      if (reply.error) {
        box.prop('checked', !box.is(':checked'));  // as it is kept
        showText('#settingserror', reply.error);
        return;
      }
      $('#settingserror').hide();
      $('#settingssaved').text('Saved');
    });
  }

  function validate() {
    $('#settingsinfo').hide();
    var key = $.trim($('#validate_key').val());
    if (key === '') {
      showText('#validateerror', 'Enter the validation key.');
      return;
    }
    $('#validateerror').hide();
    $('#validate_key').val('');
    postJSON('/validate', { key: key }, function (reply) {
      settingsMessage(reply.error ? reply.error :
        'The validation request was sent successfully! If the key is correct, your Quorvane ' +
        'account should now be validated in your ' + siteName() + ' account.');
    });
    $('#validateModal').modal('hide');
  }

  // Back to the login form: the list's polls end, what it showed goes.
  function leaveList() {
    generation += 1;
    gamesTag = '';
    $('table.games tbody, #sessions-tbody').empty();
    $('#sessions, #showonly, #joinfailed, #lancheck').hide();
    $('#filter').val('');
    showLoginStep();
    pollState(generation);
  }

  function logout() {
    $('#logoutModal').modal('hide');
    postJSON('/logout', {}, leaveList);
  }

  // Every open page follows the login: a logout in another tab, or a session the network ended,
  // takes this one back to the login form (saying why, when it was not the player); a login in
  // another tab takes it to the list.
  function followLogin(state) {
    if ($('#step2').is(':visible') && !state.logged_in) {
      leaveList();
      if (state.ended) showText('#loginerror', state.ended);
    } else if ($('#step1').is(':visible') && state.logged_in) {
      $('#loginerror, #loginmsg').hide();
      showMainStep();
    }
  }

  function askLogout() {
    if (liveGames > 0) {
      $('#logoutModal').modal('show');
    } else {
      logout();
    }
  }

  // ---- The relayed games ----

  // How the link to the host stands, in a player's words; the counts stay in the JSON.
  function connectionText(game) {
    if (game.state === 'ended') return '';  // the state says so, the reason why
    if (game.state === 'leaving') return 'Leaving \u2014 telling the host';
    if (game.state === 'reconnecting') {
      var silent = game.silent_ms !== null && game.silent_ms !== undefined ?
        ' \u2014 no word from the host for ' + Math.floor(game.silent_ms / 1000) + '\u00a0s' : '';
      return 'Reconnecting' + silent + (game.reconnect_ms_left !== null ?
        ', ' + Math.ceil(game.reconnect_ms_left / 1000) + '\u00a0s left' : '');
    }
    var text = 'Connection good';
    if (game.reconnections > 0) {
      text += ' \u2014 ' + game.reconnections +
        (game.reconnections === 1 ? ' drop recovered' : ' drops recovered');
      var outages = game.link ? game.link.outages : [];
      var last = outages.length > 0 ? outages[outages.length - 1] : null;
      if (last && last[1] !== null) {
        text += ' (the last lasted ' + Math.max(1, Math.round((last[0] - last[1]) / 1000)) +
          '\u00a0s, mended ' + Math.round(last[1] / 1000) + '\u00a0s ago)';
      }
    }
    // A figure and its unit stay on one line.
    if (game.round_trip_ms !== null) text += ', round trip ' + game.round_trip_ms + '\u00a0ms';
    if (!game.protected) text += ' (disconnect protection off)';
    return text;
  }

  // The link's last minutes, drawn, while the game lives and has something to show.
  function linkChart(game) {
    if (!game.link || game.state === 'ended' || !window.QuorvaneLinkChart) return null;
    if (game.link.round_trips.length === 0 && game.link.outages.length === 0) return null;
    return $('<div class="linkchartbox"></div>').append(window.QuorvaneLinkChart.draw(game.link));
  }

  function sessionRow(game) {
    var label = $('<span class="label"></span>')
      .addClass(STATE_LABELS[game.state] || 'label-default').text(game.state);
    var since = new Date(game.since * 1000).toLocaleTimeString();
    var connection = connectionText(game);
    // A reason that the connection's words already give is not said twice.
    var reason = game.reason && game.reason !== connection ? game.reason : '';
    return $('<tr></tr>').append(
      $('<td></td>').text((game.game || 'Joining') + ' (since ' + since + ')'),
      $('<td></td>').append(label),
      $('<td></td>').text(connection).append(linkChart(game)),
      $('<td class="reason"></td>').text(reason));
  }

  // A join that ended before the host said a word: why, above the list the player joins from,
  // for as long as the live panel keeps it.
  function joinFailure(list) {
    var failed = null;
    $.each(list, function (_, game) {
      if (game.state === 'ended' && game.frames_from_host === 0 && game.reason) failed = game;
    });
    if (!failed) return '';
    return 'Joining ' + (failed.game || 'the game') + ' failed: ' + failed.reason;
  }

  function pollSessions(gen) {
    postJSON('/sessions', {}, function (games) {
      if (gen !== generation) return;
      var list = $.isArray(games) ? games : [];
      var body = $('#sessions-tbody').empty();
      liveGames = 0;
      $.each(list, function (_, game) {
        body.append(sessionRow(game));
        if (game.state !== 'ended') liveGames += 1;
      });
      $('#sessions').toggle(list.length > 0);
      showText('#joinfailed', joinFailure(list));
    }).always(function () {
      if (gen === generation) setTimeout(function () { pollSessions(gen); }, SESSION_POLL_MS);
    });
  }

  function showMainStep() {
    $('#step1').hide();
    $('#step2').show();
    generation += 1;
    gamesTag = '';
    var gen = generation;
    checkVersion();
    loadMotd();
    loadSettings();
    loadInstallation();
    pollGames(gen);
    pollSessions(gen);
    pollGameInfo(gen);
    pollServers(gen);
    loadWatches();
    pollState(gen);
  }

  // The tabs follow the WAI-ARIA tabs pattern: the chosen tab is the one stop of the Tab key in
  // the row; the arrow keys, Home and End move to another and show it.
  function markTabs() {
    $('#mtab a[role="tab"]').each(function () {
      var chosen = $(this).parent().hasClass('active');
      $(this).attr({ 'aria-selected': chosen ? 'true' : 'false', tabindex: chosen ? '0' : '-1' });
    });
  }

  function moveBetweenTabs(event) {
    var tabs = $('#mtab a[role="tab"]');
    var at = tabs.index(this);
    var to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    tabs.eq((to + tabs.length) % tabs.length).tab('show').focus();
  }

  // A dialog hands the keyboard back to what opened it when it closes.
  function returnFocusFromDialogs() {
    var opener = null;
    $('.modal').on('show.bs.modal', function () { opener = document.activeElement; })
      .on('hidden.bs.modal', function () {
        if (opener && $(opener).is(':visible')) opener.focus();
        opener = null;
      });
  }

  // "LAN hosting on/off" in the status line leads to the setting that says what it is.
  function showHostingSetting(event) {
    event.preventDefault();
    if (!$('#step2').is(':visible')) return;
    $('#settings-tab').tab('show');
    $('#cfgEnableLAN').focus();
  }

  // Handlers are bound once; the steps come and go.
  function bindHandlers() {
    returnFocusFromDialogs();
    $('#status_hosting').on('click', showHostingSetting);
    $('#login_form').on('submit', submitLoginForm);
    // While it is the submit button, the form's submit event brings its clicks.
    $('#signup_btn').on('click', function (event) {
      if ($(this).attr('type') !== 'submit') signup(event);
    });
    $('#login_btn').on('click', function (event) {
      if ($(this).attr('type') !== 'submit') login(event);
    });
    $('#username, #password').on('input', function () {
      $('#loginerror').hide();
      $('#loginmsg').hide();
    });
    $(document).on('click', 'button.watchstar', toggleWatch);
    $(document).on('click', 'button.unwatch', function () {
      postJSON('/unwatch', { pattern: $(this).data('pattern') }, showWatches);
    });
    $('#watch_form').on('submit', addWatch);
    $(document).on('click', 'tr.game', selectGame);
    $(document).on('keydown', 'tr.game', function (event) {
      if (event.target !== this) return;  // the star in the row is a button of its own
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        selectGame.call(this);
      }
    });
    $(document).on('click', 'tr.gameinfo a', function (event) { event.preventDefault(); });
    $(document).on('click', 'button.sort', sortBy);
    // The whole header cell sorts, not only its words.
    $(document).on('click', 'table.games th', function (event) {
      if (!$(event.target).is('button.sort')) $(this).children('button.sort').trigger('click');
    });
    $('#mtab').on('keydown', 'a[role="tab"]', moveBetweenTabs);
    $('#mtab').on('shown.bs.tab', markTabs);
    markTabs();
    $('#filter').on('input', applyFilter);
    $('#showall_btn').on('click', showAll);
    $('#lancheck_btn, #lancheck_again').on('click', runLanCheck);
    $('#lancheck_close').on('click', function () {
      $('#lancheck').hide();
      $('#lancheck_btn').trigger('focus');
    });
    $('#logout_btn').on('click', askLogout);
    $('#logout_confirm').on('click', logout);
    $('#cfgNoBroadcast, #cfgEnableLAN, #cfgAllowLanJoins, #cfgAllowPlainLogin').on('change', saveSettings);
    $('#validate_btn').on('click', validate);
    // Enter in the key's field validates, as in any form.
    $('#validate_key').on('keydown', function (event) {
      if (event.key === 'Enter') {
        event.preventDefault();
        validate();
      }
    });
    $('#wc3backup_btn').on('click', backup);
    $('.wc3start').on('click', startGame);
    $('#wc3path_form').on('submit', chooseFolder);
  }

  $(function () {
    var key = takeLaunchKey();
    if (!key) {
      askForLaunchAddress();
      return;
    }
    $.ajaxSetup({ headers: { 'X-Quorvane-Key': key } });
    $(document).ajaxError(function (_, xhr) { if (xhr.status === 403) askForLaunchAddress(); });
    buildHeaders();
    bindHandlers();
    // A reload, a reopened tab or a second browser window picks up where the player was.
    generation += 1;
    pollState(generation, function (state) {
      if (state.logged_in) {
        showMainStep();
      } else {
        showLoginStep();
      }
    });
  });
}(jQuery));
