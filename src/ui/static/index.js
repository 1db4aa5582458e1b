// The page's behaviour: the login step, then the main step with its game tables, installation
// boxes and settings. Everything goes through the program's JSON API on the same server.
(function ($) {
  'use strict';

  var GAME_POLL_MS = 1000;
  var SESSION_POLL_MS = 1000;
  var STATE_LABELS = {
    joining: 'label-default',
    lobby: 'label-info',
    loading: 'label-info',
    playing: 'label-success',
    reconnecting: 'label-warning',
    ended: 'label-default'
  };
  var INFO_POLL_MS = 3000;
  var SETTINGS_MESSAGE_MS = 5000;
  var TABLES = [
    ['publicGames', '#public-tbody'],
    ['autohostGames', '#autohost-tbody'],
    ['otherGames', '#others-tbody'],
    ['unmoderatedGames', '#unmoderated-tbody']
  ];

  // Markup a slots fragment from the network may keep: tables, text and plain formatting.
  // Nothing that loads, navigates, submits or runs (meta, link, base, form, iframe, object,
  // script, style, event attributes, javascript: addresses).
  var FRAGMENT_POLICY = {
    ALLOWED_TAGS: ['table', 'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'th',
      'td', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'div', 'span', 'br', 'hr', 'b', 'i', 'u',
      's', 'em', 'strong', 'small', 'sub', 'sup', 'font', 'center', 'ul', 'ol', 'li', 'a'],
    ALLOWED_ATTR: ['class', 'colspan', 'rowspan', 'align', 'valign', 'width', 'title', 'color',
      'href'],
    ALLOW_DATA_ATTR: false,
    RETURN_DOM_FRAGMENT: true
  };
  var KEY_STORAGE = 'quorvane-key';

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

  // Opened without the key (a bookmark, a typed address) or with a stale one.
  function askForLaunchAddress() {
    $('#step1, #step2').hide();
    $('#nokey').show();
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

  // ---- Login step ----

  // Posts the two fields to `path`; the fields are emptied before `handler` sees the reply.
  function postCredentials(path, handler) {
    postJSON(path, { username: $('#username').val(), password: $('#password').val() },
      function (reply) {
        $('#username').val('');
        $('#password').val('');
        handler(reply);
      });
  }

  function login(event) {
    event.preventDefault();
    postCredentials('/login', function (reply) {
      if (reply.error) {
        showText('#loginerror', reply.error);
        $('#username').focus();
        return;
      }
      $('#step1').hide();
      $('#step2').show();
      startMainStep();
    });
  }

  function signup(event) {
    event.preventDefault();
    postCredentials('/signup', function (reply) {
      if (reply.error) {
        showText('#loginerror', reply.error);
      } else {
        showText('#loginmsg', 'Your account has been created. You can now login below.');
      }
      $('#username').focus();
    });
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
    });
  }

  function showInstallationBox(box) {
    $('.wc3alert').hide();
    $(box).show();
  }

  function showGoodInstallation(path) {
    $('#wc3good_dir').text(path);
    $('#wc3good_btn').data('path', path);
    showInstallationBox('#wc3gooddiv');
  }

  function loadInstallation() {
    postJSON('/wc3', {}, function (reply) {
      var inst = reply.installation;
      var home = reply.backup_dir || reply.home_dir;
      if (inst && inst.correct_patch && inst.backup) {
        showGoodInstallation(inst.path);
      } else if (home && inst && inst.correct_patch) {
        $('#wc3backup_src').text(inst.path);
        $('#wc3backup_home').text(home);
        $('#wc3backup_btn').data('path', inst.path);
        showInstallationBox('#wc3backupdiv');
      } else if (home && inst) {
        $('#wc3bad1_dir').text(inst.path);
        $('#wc3bad1_home').text(home);
        showInstallationBox('#wc3bad1div');
      } else if (home) {
        $('#wc3bad2_home').text(home);
        showInstallationBox('#wc3bad2div');
      }
    });
  }

  function cellValues(game) {
    var app = game.app_game;
    if (app) {
      return [app.location, game.gamename, app.map, app.host,
        app.slots_taken + '/' + app.slots_total];
    }
    return [game.location, game.gamename, game.map, '', ''];
  }

  function newGameRow(key, game, values) {
    var row = $('<tr class="game"></tr>');
    $.each(values, function (_, value) { row.append($('<td></td>').text(value)); });
    row.data('key', key).data('uid', game.uid);
    if (game.app_game) row.data('gameid', game.app_game.id);
    return row;
  }

  // Known rows stay where they are; a new row goes right after the row of the game before it.
  function updateTable(tbody, games) {
    var rows = {};
    $(tbody).children('tr.game').each(function () { rows[$(this).data('key')] = $(this); });
    var previous = null;
    $.each(games || [], function (_, game) {
      var key = game.ip + '.' + game.gamename;
      var values = cellValues(game);
      var row = Object.prototype.hasOwnProperty.call(rows, key) ? rows[key] : null;
      if (row) {
        row.data('uid', game.uid);
        row.children('td').each(function (i) {
          if ($(this).text() !== String(values[i])) $(this).text(values[i]);
        });
        if (game.app_game) row.data('gameid', game.app_game.id);
        delete rows[key];
      } else {
        row = newGameRow(key, game, values);
        if (previous) {
          previous.after(row);
        } else {
          $(tbody).prepend(row);
        }
      }
      previous = row;
    });
    $.each(rows, function (_, row) { row.remove(); });
  }

  function pollGames() {
    postJSON('/games', {}, function (reply) {
      $.each(TABLES, function (_, t) { updateTable(t[1], reply[t[0]]); });
    }).always(function () { setTimeout(pollGames, GAME_POLL_MS); });
  }

  // The slots fragment comes from the network: only its sanitised markup is inserted.
  function pollGameInfo() {
    var info = $('tr.gameinfo');
    if (info.length === 0) return;
    $.ajax({ url: '/gameinfo', type: 'POST', data: { gameid: info.data('gameid') }, dataType: 'text' })
      .done(function (body) {
        var cell = info.children('td.gameinfo');
        var json = null;
        try { json = JSON.parse(body); } catch (e) { json = null; }
        if (json && typeof json === 'object' && json.error !== undefined) {
          cell.empty();
        } else {
          cell.empty().append(window.DOMPurify.sanitize(body, FRAGMENT_POLICY));
        }
      })
      .always(function () { setTimeout(pollGameInfo, INFO_POLL_MS); });
  }

  function selectGame() {
    var row = $(this);
    $('tr.game').removeClass('selected');
    $('tr.gameinfo').remove();
    row.addClass('selected');
    $.ajax({ url: '/show', type: 'POST', data: { uid: row.data('uid') } });
    var gameid = row.data('gameid');
    if (gameid && gameid !== '0') {
      var info = $('<tr class="gameinfo"><td class="gameinfo" colspan="5"></td></tr>');
      info.data('gameid', gameid);
      row.after(info);
      pollGameInfo();
    }
  }

  function settingsMessage(text) {
    showText('#settingsinfo', text);
    setTimeout(function () { $('#settingsinfo').hide(); }, SETTINGS_MESSAGE_MS);
  }

  function saveSettings() {
    $.ajax({
      url: '/set-config', type: 'POST', data: {
        no_broadcast: $('#cfgNoBroadcast').is(':checked') ? 'yes' : '',
        enable_lan: $('#cfgEnableLAN').is(':checked') ? 'yes' : '',
        allow_lan_joins: $('#cfgAllowLanJoins').is(':checked') ? 'yes' : '',
        allow_plain_login: $('#cfgAllowPlainLogin').is(':checked') ? 'yes' : ''
      }
    });
  }

  function validate() {
    $('#settingsinfo').hide();
    var key = $('#validate_key').val();
    $('#validate_key').val('');
    postJSON('/validate', { key: key }, function (reply) {
      settingsMessage(reply.error ? reply.error :
        'The validation request was sent successfully! If the key is correct, your Quorvane ' +
        'account should now be validated in your ' + siteName() + ' account.');
    });
    $('#validateModal').modal('hide');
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
    $.ajax({ url: '/wc3-start', type: 'POST', data: { path: $(this).data('path') } });
  }

  // ---- The relayed games ----

  function sessionRow(game) {
    var label = $('<span class="label"></span>')
      .addClass(STATE_LABELS[game.state] || 'label-default').text(game.state);
    var state = $('<td></td>').append(label);
    if (game.state === 'reconnecting' && game.reconnect_ms_left !== null) {
      state.append(document.createTextNode(' ' + Math.ceil(game.reconnect_ms_left / 1000) + ' s left'));
    }
    var since = new Date(game.since * 1000).toLocaleTimeString();
    var protection = !game.protected ? 'off' :
      game.empty_actions_used + ' of ' + game.empty_actions_granted + ' empty actions used, ' +
      game.reconnections + ' reconnection' + (game.reconnections === 1 ? '' : 's');
    return $('<tr></tr>').append(
      $('<td></td>').text(game.game + ' (' + game.host + ':' + game.port + ', since ' + since + ')'),
      state,
      $('<td></td>').text(game.round_trip_ms === null ? '-' : game.round_trip_ms + ' ms'),
      $('<td></td>').text(protection),
      $('<td></td>').text(game.frames_to_host + ' sent, ' + game.frames_from_host +
        ' received, ' + game.buffered_frames + ' kept'));
  }

  function pollSessions() {
    postJSON('/sessions', {}, function (games) {
      var list = $.isArray(games) ? games : [];
      var body = $('#sessions-tbody').empty();
      $.each(list, function (_, game) { body.append(sessionRow(game)); });
      $('#sessions').toggle(list.length > 0);
    }).always(function () { setTimeout(pollSessions, SESSION_POLL_MS); });
  }

  function startMainStep() {
    checkVersion();
    loadMotd();
    loadSettings();
    loadInstallation();
    $(document).on('click', 'tr.game', selectGame);
    $(document).on('click', 'tr.gameinfo a', function (event) { event.preventDefault(); });
    $('#cfgNoBroadcast, #cfgEnableLAN, #cfgAllowLanJoins, #cfgAllowPlainLogin').on('change', saveSettings);
    $('#validate_btn').on('click', validate);
    $('#wc3backup_btn').on('click', backup);
    $('#wc3good_btn').on('click', startGame);
    pollGames();
    pollSessions();
    setTimeout(pollGames, GAME_POLL_MS);
    setTimeout(pollGameInfo, INFO_POLL_MS);
  }

  $(function () {
    var key = takeLaunchKey();
    if (!key) {
      askForLaunchAddress();
      return;
    }
    $.ajaxSetup({ headers: { 'X-Quorvane-Key': key } });
    $(document).ajaxError(function (_, xhr) { if (xhr.status === 403) askForLaunchAddress(); });
    $('#step1').show();
    $('#username').focus();
    $('#login_form').on('submit', login);
    $('#signup_btn').on('click', signup);
    $('#username').on('keypress', function () {
      if ($(this).val() !== '') {
        $('#loginerror').hide();
        $('#loginmsg').hide();
      }
    });
  });
}(jQuery));
