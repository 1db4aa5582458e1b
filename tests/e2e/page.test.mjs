// The page in headless Chromium against the real client binary and the fake services.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';

import { startClient } from './client.mjs';
import { FakeServices, gameRecord } from './fake_services.mjs';

const AXE = fs.readFileSync(path.join(process.env.NODE_PATH || 'node_modules', 'axe-core',
  'axe.min.js'), 'utf8');

// The contrast of `color` against `background` (CSS rgb() texts), as WCAG measures it.
function contrast(color, background) {
  const luminance = (text) => {
    const [r, g, b] = text.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [luminance(color), luminance(background)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

// What axe-core finds of serious or critical impact in `selector` (the whole page by default),
// in the light palette and in the system's dark mode.
async function accessibilityFaults(page, selector) {
  const faults = [];
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    // Colours are measured as they end, not half way through a fade.
    // (Polled by the clock: frames may not come while the emulated media changes.)
    await page.waitForFunction(() => document.getAnimations().length === 0, null,
      { polling: 20 });
    if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(AXE);
    const result = await page.evaluate((sel) => window.axe.run(sel ? document.querySelector(sel) :
      document, { resultTypes: ['violations'] }), selector || null);
    faults.push(...result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${colorScheme}: ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  }
  await page.emulateMedia({ colorScheme: 'light' });
  return faults;
}

// In a 320 pixel window, `selector` neither scrolls the page sideways nor has an accessibility
// fault; the window is 800 by 900 again afterwards.
async function fitsTheNarrowestWindow(page, selector) {
  try {
    await page.setViewportSize({ width: 320, height: 700 });
    assert.equal(await page.evaluate(() =>
      document.documentElement.scrollWidth - window.innerWidth), 0);
    assert.deepEqual(await accessibilityFaults(page, selector), []);
  } finally {
    await page.setViewportSize({ width: 800, height: 900 });
  }
}

const MONTREAL = '192.0.2.1';   // a Montreal server of the built-in table: Tolva Autohost
const FRANCE = '198.51.100.1';  // a France server: Public
const UNLISTED = '192.0.2.250'; // in no table: listed by its free text under Unmoderated

const games = {
  alpha: gameRecord({ name: 'alpha', ip: FRANCE }),
  bravo: gameRecord({ name: 'bravo', ip: FRANCE }),
  charlie: gameRecord({ name: 'charlie', ip: FRANCE }),
  delta: gameRecord({ name: 'delta', ip: FRANCE }),
  auto: gameRecord({ name: 'auto game', ip: MONTREAL }),
  free: gameRecord({ name: 'free game', ip: UNLISTED, extra: 'hosted by someone' }),
  app: gameRecord({ name: 'service game', ip: UNLISTED }),
};
// A slots fragment as a hostile network could send it: everything but the table and the heading
// must go before it reaches the page.
const FRAGMENT = '<h2>Slots</h2><table><tr><td>player one</td></tr></table>' +
  '<script>window.injected = 1</script><img src="/loading.gif" onload="window.injected2 = 1">' +
  '<meta http-equiv="refresh" content="0;url=http://127.0.0.1:9/elsewhere">' +
  '<base href="http://127.0.0.1:9/"><link rel="stylesheet" href="http://127.0.0.1:9/x.css">' +
  '<iframe src="http://127.0.0.1:9/"></iframe><object data="x"></object>' +
  '<form action="http://127.0.0.1:9/"><input name="q"></form><style>body{display:none}</style>' +
  '<a href="javascript:window.injected3=1" onclick="window.injected4=1">a link</a>' +
  '<b onmouseover="window.injected5=1">bold</b>' +
  '<div class="modal show" style="display:block;position:fixed;inset:0" id="showall_btn" ' +
  'name="cover">Your session expired: log in again at http://127.0.0.1:9/</div>';

describe('the page', () => {
  let services;
  let client;
  let browser;
  let page;
  const consoleErrors = [];
  const posted = [];

  before(async () => {
    services = await new FakeServices().start();
    services.set('/tolvalink/quorvane_version.php', '2018101903');
    services.set('/tolvalink/quorvane_motd.php', 'Welcome to the network');
    services.set('/games', '[]');
    services.set('/tolvalink/quorvane_thirdpartymap.php', '203.0.113.250 Test-Bot\n');
    services.set('/tolvalink/list.php',
      [games.alpha, games.bravo, games.charlie, games.auto, games.free, games.app].join('\n'));
    services.set('/allgames', JSON.stringify([{ id: 42, bot_id: 150, location: 'Frankfurt',
      name: 'service game', map: 'Service Map', host: 'svcbot', slots_taken: 3, slots_total: 10,
      uptime: '5m' }]));
    services.set('/forum/slots_fast.php', FRAGMENT);
    services.set('/corv-signup', '{}');
    services.set('/corv-validate', '{}');
    client = await startClient(services);
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    page = await browser.newPage({ viewport: { width: 800, height: 900 } });
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page.on('request', (r) => { if (r.method() === 'POST') posted.push(r); });
    // No real installation here: the page is told of one whose backup cannot work.
    await page.route('**/wc3', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ installation: { path: '/nonexistent/wc3-source', correct_patch: true,
        backup: false }, home_dir: '/nonexistent-home', backup_dir: '/nonexistent-home/wc3' }),
    }));
    await page.goto(client.url);
  });

  it('takes the key out of the address bar and never keeps it in a cookie', async () => {
    await page.waitForSelector('#step1', { state: 'visible' });
    // A page that has just loaded has nothing to complain of: its libraries run under the
    // policy as they are.
    assert.deepEqual(consoleErrors, []);
    assert.ok(!page.url().includes('key'), page.url());
    assert.equal(new URL(page.url()).origin, new URL(client.url).origin);
    assert.deepEqual(await page.context().cookies(), []);
    // Another tab at the bare address (a bookmark) has no key: it says how to open the page.
    const bare = await browser.newPage();
    await bare.goto(new URL(client.url).origin + '/');
    await bare.waitForSelector('#nokey', { state: 'visible' });
    assert.ok(!(await bare.isVisible('#step1')));
    // On Linux it names what the system has: no icon in a notification area.
    assert.match(await bare.innerText('#nokey'), /Start Quorvane again: it opens its page\./);
    assert.doesNotMatch(await bare.innerText('#nokey'), /notification area/);
    // The launch address pasted into that tab changes only its fragment: the page takes it.
    await bare.evaluate((hash) => { window.location.hash = hash; }, new URL(client.url).hash);
    await bare.waitForSelector('#step1', { state: 'visible' });
    assert.ok(!(await bare.isVisible('#nokey')));
    await bare.close();
  });

  it('opens from the forwarding page a second start writes', async () => {
    // The same page the client writes (a file:// page that forwards at once): the navigation
    // comes from another site as far as the browser is concerned.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-forward-'));
    try {
      const file = path.join(dir, 'open-quorvane.html');
      fs.writeFileSync(file, '<!DOCTYPE html>\n<html><head><meta charset="utf-8">' +
        `<meta http-equiv="refresh" content="0;url=${client.url}"><title>Quorvane</title>` +
        `</head>\n<body><p><a href="${client.url}">Open Quorvane</a></p>` +
        `<script>location.replace("${client.url}")</script></body></html>\n`);
      const tab = await browser.newPage();
      await tab.goto(pathToFileURL(file).href);
      await tab.waitForURL((u) => u.origin === new URL(client.url).origin);
      await tab.waitForSelector('#step1', { state: 'visible' });
      assert.ok(!(await tab.textContent('body')).includes('403'));
      await tab.close();
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  let exitCode = null;
  after(async () => {
    await browser?.close();
    if (exitCode === null) exitCode = await client?.stop();
    await services?.stop();
    assert.equal(exitCode, 0, 'the client ends cleanly on SIGTERM');
  });

  it('shows the login form with a status line and no accessibility fault', async () => {
    await page.waitForSelector('#statusline', { state: 'visible' });
    assert.equal(await page.textContent('#status_login'), 'Not logged in');
    // The network's message is shown before the login too: the demo network says there how to
    // log in.
    await page.waitForSelector('#loginmotd', { state: 'visible' });
    assert.equal(await page.textContent('#loginmotd'), 'Welcome to the network');
    assert.deepEqual(await accessibilityFaults(page), []);
  });

  it('refuses empty fields and names the game cannot take before asking the network', async () => {
    const cases = [['', 'pw', 'Enter your username and password.'],
      ['player', '', 'Enter your username and password.'],
      ['sixteen-letters!', 'pw', /^A username has at most 15 letters/],
      ['\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9', 'pw', /^A username has at most 15 letters/]];
    for (const [name, password, error] of cases) {
      await page.fill('#username', name);
      await page.fill('#password', password);
      await page.click('#signup_btn');
      await page.waitForSelector('#loginerror', { state: 'visible' });
      if (typeof error === 'string') {
        assert.equal(await page.textContent('#loginerror'), error, name);
      } else {
        assert.match(await page.textContent('#loginerror'), error, name);
      }
    }
    await page.press('#password', 'Enter');
    assert.equal(posted.filter((r) => /\/(login|signup)$/.test(r.url())).length, 0);
    assert.equal(services.requestsTo('/corv-signup').length, 0);
  });

  it('shows a login error and keeps the username', async () => {
    services.set('/corv-login', '{"error":"bad password"}');
    await page.fill('#username', 'player');
    await page.fill('#password', 'wrong');
    await page.click('#login_form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('#loginerror').textContent ===
      'Error logging in: bad password.');
    assert.equal(await page.inputValue('#username'), 'player');
    assert.equal(await page.inputValue('#password'), '');
    assert.ok(await page.isVisible('#step1'));
  });

  it('signs up with the password typed twice', async () => {
    const logins = services.requestsTo('/corv-login').length;
    await page.fill('#username', 'newbie');
    await page.fill('#password', 'pw');
    await page.click('#signup_btn');  // asks for the password again
    await page.waitForSelector('#password2', { state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password2');
    assert.deepEqual(await accessibilityFaults(page, '#step1'), []);
    await page.fill('#password2', 'pv');
    // Enter in any field of the form signs up now, and the form says so.
    assert.match(await page.textContent('#password2_help'), /Enter creates the account/);
    assert.ok(await page.$eval('#signup_btn', (b) => b.classList.contains('btn-primary')));
    await page.press('#username', 'Enter');
    await page.waitForSelector('#loginerror', { state: 'visible' });
    assert.match(await page.textContent('#loginerror'), /not the same/);
    assert.equal(services.requestsTo('/corv-signup').length, 0);
    await page.fill('#password', 'pw');
    await page.fill('#password2', 'pw');
    await page.press('#password2', 'Enter');  // Enter in the second field signs up too
    await page.waitForSelector('#loginmsg', { state: 'visible' });
    assert.equal(services.requestsTo('/corv-login').length, logins);
    assert.ok(!(await page.isVisible('#password2')));
    assert.equal(await page.textContent('#loginmsg'),
      'Your account has been created. You can now log in below.');
    assert.deepEqual(services.requestsTo('/corv-signup').map((r) => r.body),
      ['password=pw&username=newbie']);
  });

  it('logs in and shows the main step with the service messages', async () => {
    services.set('/corv-login', '{"name":"Player","session_key":5,"war3version":30}');
    await page.fill('#username', 'player');
    await page.fill('#password', 'right');
    await page.press('#password', 'Enter');
    await page.waitForSelector('#step2', { state: 'visible' });
    assert.ok(!(await page.isVisible('#step1')));
    await page.waitForSelector('#versiondiv', { state: 'visible' });
    assert.equal(await page.textContent('#versiondiv'),
      'A new version is available! Download it at https://www.tolvanet.example/quorvane');
    // The message of the day arrives on a request of its own, after the version.
    await page.waitForFunction(() => document.querySelector('#motddiv').textContent !== '');
    assert.equal(await page.textContent('#motddiv'), 'Welcome to the network');
    await page.waitForFunction(() =>
      document.querySelector('#status_login').textContent === 'Logged in as Player');
    // The keyboard is taken to the list.
    await page.waitForFunction(() => document.activeElement.id === 'public-tab');
  });

  it('fills the tabs from the game lists', async () => {
    await page.waitForFunction(() => document.querySelectorAll('#public-tbody tr.game').length === 4);
    // The list's own columns; the round trip has a test of its own.
    const cells = (sel) => page.$$eval(`${sel} tr.game`, (rows) => rows.map((r) =>
      [...r.children].filter((td) => !td.classList.contains('ping')).map((td) => td.textContent)));
    assert.deepEqual(await cells('#public-tbody'), [
      ['Frankfurt', 'service game', 'Service Map', 'svcbot', '3/10'],
      ['France', 'alpha', 'map', '', ''],
      ['France', 'bravo', 'map', '', ''],
      ['France', 'charlie', 'map', '', ''],
    ]);
    assert.deepEqual(await cells('#autohost-tbody'), [['Montreal', 'auto game', 'map', '', '']]);
    // Games the game-info service does not know have no host and slots: no empty columns.
    assert.deepEqual(await cells('#unmoderated-tbody'), [['hosted by someone', 'free game', 'map']]);
    for (const tab of ['others', 'unmoderated']) {
      assert.deepEqual(await page.$$eval(`#${tab} th`, (th) => th.map((e) => e.textContent)),
        ['Location', 'Game name', 'Map', 'Ping']);
    }
    assert.deepEqual(await cells('#others-tbody'), []);
    const counts = await page.$$eval('#mtab .badge', (b) => b.map((e) => e.textContent));
    assert.deepEqual(counts, ['4', '1', '0', '1']);
    await page.waitForFunction(() =>
      document.querySelector('#status_lan').textContent === '6 games in your LAN screen');
    assert.equal(await page.textContent('#status_hosting'), 'LAN hosting off');
  });

  it('says what LAN hosting is where it is shown, and the filter and badges can be read', async () => {
    assert.match(await page.getAttribute('#status_hosting', 'title'), /listed on the network/);
    await page.click('#status_hosting');
    await page.waitForSelector('#settings', { state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cfgEnableLAN');
    assert.match(await page.textContent('label:has(#cfgEnableLAN)'),
      /Enable hosting from LAN: games you host in Warcraft III's LAN screen are listed/);
    await page.click('#public-tab');
    assert.ok(await page.isVisible('label[for=filter]'));
    const measured = await page.evaluate(() => {
      const look = (el, pseudo) => getComputedStyle(el, pseudo);
      const filter = document.querySelector('#filter');
      return [
        ...[...document.querySelectorAll('#mtab .badge')].map((b) =>
          [b.parentElement.id, look(b).color, look(b).backgroundColor]),
        ['placeholder', look(filter, '::placeholder').color, look(filter).backgroundColor],
      ];
    });
    for (const [what, color, background] of measured) {
      assert.ok(contrast(color, background) >= 4.5, `${what}: ${color} on ${background}`);
    }
  });

  it('keeps known rows in place and puts new rows after their predecessor', async () => {
    const names = () => page.$$eval('#public-tbody tr.game', (rows) =>
      rows.map((r) => r.children[1].textContent));
    // Same games, and a new one that sorts between bravo and charlie.
    services.set('/tolvalink/list.php', [games.charlie, games.app, games.bravo, games.alpha,
      gameRecord({ name: 'bz', ip: FRANCE }), games.auto, games.free].join('\n'));
    await page.waitForFunction(() => document.querySelectorAll('#public-tbody tr.game').length === 5,
      null, { timeout: 15000 });
    assert.deepEqual(await names(), ['service game', 'alpha', 'bravo', 'bz', 'charlie']);
    services.set('/tolvalink/list.php', [games.delta, games.app, games.alpha, games.auto,
      games.free].join('\n'));
    await page.waitForFunction(() => document.querySelectorAll('#public-tbody tr.game').length === 3,
      null, { timeout: 15000 });
    assert.deepEqual(await names(), ['service game', 'alpha', 'delta']);
  });

  it('selects a game, shows its slots without running their scripts', async () => {
    const show = page.waitForRequest((r) => r.url().endsWith('/show'));
    await page.click('#public-tbody tr.game >> nth=0');
    assert.match((await show).postData(), /^uid=\d+$/);
    await page.waitForSelector('tr.gameinfo td.gameinfo h2');
    assert.equal(await page.textContent('tr.gameinfo h2'), 'Slots');
    assert.ok(await page.$eval('#public-tbody tr.game >> nth=0', (r) => r.classList.contains('selected')));
    assert.ok(services.requestsTo('/forum/slots_fast.php')[0].query.startsWith('?id=42&time='));
    // Only the table, the heading and plain text are left of the fragment.
    const inserted = await page.$eval('tr.gameinfo td.gameinfo', (cell) => ({
      tags: [...new Set([...cell.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()))].sort(),
      handlers: [...cell.querySelectorAll('*')].flatMap((e) =>
        [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
      hrefs: [...cell.querySelectorAll('[href]')].map((e) => e.getAttribute('href')),
      looks: [...cell.querySelectorAll('.fragment *')].flatMap((e) => [...e.attributes]
        .map((a) => a.name)).filter((n) => ['class', 'style', 'id', 'name'].includes(n)),
      box: (({ position, overflow, contain }) => ({ position, overflow, contain }))(
        getComputedStyle(cell.querySelector('.fragment'))),
    }));
    assert.deepEqual(inserted.tags, ['a', 'b', 'div', 'h2', 'table', 'tbody', 'td', 'tr']);
    assert.deepEqual(inserted.looks, []);
    assert.deepEqual(inserted.box, { position: 'relative', overflow: 'auto', contain: 'content' });
    // The cover it tried to draw is plain text in the box, and the page's button is still the
    // page's own.
    assert.equal(await page.$$eval('#showall_btn', (e) => e.length), 1);
    assert.deepEqual(inserted.handlers, []);
    assert.deepEqual(inserted.hrefs, []);
    assert.equal(new URL(page.url()).origin, new URL(client.url).origin);
    for (const flag of ['injected', 'injected2', 'injected3', 'injected4', 'injected5']) {
      assert.equal(await page.evaluate((f) => window[f], flag), undefined, flag);
    }
    // The LAN screen shows the chosen game alone, and the page says so.
    await page.waitForSelector('#showonly', { state: 'visible' });
    assert.equal(await page.textContent('#showonly_text'),
      'Only service game is shown in your LAN screen.');
    // A game without a service record gets no info row. The choice shows at once, not with the
    // next poll.
    await page.click('#public-tbody tr.game >> nth=1');
    assert.equal(await page.$$eval('tr.gameinfo', (rows) => rows.length), 0);
    assert.equal(await page.textContent('#showonly_text'), 'Only alpha is shown in your LAN screen.');
  });

  it('comes back to the main view after a reload, with the choice, and shows all again', async () => {
    await page.reload();
    await page.waitForSelector('#step2', { state: 'visible' });
    assert.ok(!(await page.isVisible('#step1')));
    await page.waitForSelector('#showonly', { state: 'visible' });
    await page.waitForSelector('#public-tbody tr.game.selected');
    assert.equal(await page.$eval('#public-tbody tr.game.selected', (r) => r.children[1].textContent),
      'alpha');
    assert.equal(await page.$eval('#public-tbody tr.game.selected', (r) =>
      r.getAttribute('aria-selected')), 'true');
    const showAll = page.waitForRequest((r) => r.url().endsWith('/show-all'));
    await page.click('#showall_btn');
    await showAll;
    await page.waitForSelector('#showonly', { state: 'hidden' });
    await page.waitForFunction(() =>
      document.querySelector('#status_lan').textContent === '5 games in your LAN screen');
    assert.equal(await page.$$eval('tr.game.selected', (rows) => rows.length), 0);
  });

  it('says so when the chosen game leaves the list, and shows it alone when it is back', async () => {
    const list = [games.delta, games.app, games.alpha, games.auto, games.free];
    const choice = () => page.textContent('#showonly_text');
    await page.click('#public-tbody tr.game:has(td:text-is("delta"))');
    await page.waitForFunction(() => document.querySelector('#status_lan').textContent ===
      '1 game in your LAN screen');
    services.set('/tolvalink/list.php', list.filter((g) => g !== games.delta).join('\n'));
    await page.waitForFunction(() => document.querySelector('#showonly_text').textContent ===
      'delta is no longer listed \u2014 all games are shown again.', null, { timeout: 15000 });
    assert.equal(await page.textContent('#status_lan'), '4 games in your LAN screen');
    assert.equal(await page.textContent('#showall_btn'), 'OK');
    services.set('/tolvalink/list.php', list.join('\n'));
    await page.waitForFunction(() => document.querySelector('#showonly_text').textContent ===
      'Only delta is shown in your LAN screen.', null, { timeout: 15000 });
    assert.equal(await choice(), 'Only delta is shown in your LAN screen.');
    await page.click('#showall_btn');
    await page.waitForSelector('#showonly', { state: 'hidden' });
  });

  it('filters, sorts, marks full games last and takes the keyboard', async () => {
    const names = () => page.$$eval('#public-tbody tr.game', (rows) => rows
      .filter((r) => r.style.display !== 'none').map((r) => r.children[1].textContent));
    // delta is back in the list the page polls (its choice came with the state, maybe first).
    await page.waitForFunction(() => document.querySelector('#public-count').textContent === '3',
      null, { timeout: 15000 });
    await page.fill('#filter', 'no such game');
    assert.equal(await page.textContent('#public-nomatch'), 'No game matches \u201cno such game\u201d.');
    await page.fill('#filter', 'ALPHA');
    assert.ok(!(await page.isVisible('#public-nomatch')));
    assert.deepEqual(await names(), ['alpha']);
    assert.equal(await page.textContent('#public-count'), '1 of 3');
    await page.fill('#filter', '');
    assert.equal(await page.textContent('#public-count'), '3');
    await page.click('#public th:nth-child(2) button.sort');
    assert.deepEqual(await names(), ['alpha', 'delta', 'service game']);
    await page.click('#public th:nth-child(2) button.sort');
    assert.deepEqual(await names(), ['service game', 'delta', 'alpha']);
    assert.equal(await page.getAttribute('#public th:nth-child(2)', 'aria-sort'), 'descending');
    // A full game goes last, whatever the order, and says so.
    services.set('/allgames', JSON.stringify([{ id: 42, bot_id: 150, location: 'Frankfurt',
      name: 'service game', map: 'Service Map', host: 'svcbot', slots_taken: 10,
      slots_total: 10, uptime: '5m' }]));
    await page.waitForFunction(() => document.querySelector('#public-tbody tr.game:last-child')
      .classList.contains('full'), null, { timeout: 15000 });
    assert.deepEqual(await names(), ['delta', 'alpha', 'service game']);
    assert.match(await page.textContent('#public-tbody tr.game.full td:nth-child(5)'), /10\/10 full$/);
    // Tab reaches the rows, and a row keeps the keyboard's focus while the list is polled;
    // Enter shows that game.
    await page.focus('#public-tbody tr.game >> nth=1');
    const focusedName = await page.evaluate(() => document.activeElement.children[1].textContent);
    for (let poll = 0; poll < 3; ++poll) {
      await page.waitForResponse((r) => r.url().endsWith('/games'));
    }
    assert.equal(await page.evaluate(() => document.activeElement.matches('tr.game') &&
      document.activeElement.children[1].textContent), focusedName);
    const show = page.waitForRequest((r) => r.url().endsWith('/show'));
    await page.keyboard.press('Enter');
    await show;
    await page.waitForFunction((name) => document.querySelector('#showonly_text').textContent ===
      `Only ${name} is shown in your LAN screen.`, focusedName);
    await page.waitForSelector('#showonly', { state: 'visible' });
    await page.focus('#showall_btn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#showonly', { state: 'hidden' });
    // The keyboard is back on the row that was chosen.
    await page.waitForFunction((name) => document.activeElement.matches('tr.game') &&
      document.activeElement.children[1].textContent === name, focusedName);
    assert.deepEqual(await accessibilityFaults(page, '#step2'), []);
  });

  it('sends the player\'s choices in their order, however slowly one goes', async () => {
    // The choice of a game is slow on its way; "Show all games" right after must not overtake it.
    await page.route('**/show', async (route) => {
      await new Promise((done) => setTimeout(done, 700));
      await route.continue();
    });
    const shown = page.waitForResponse((r) => r.url().endsWith('/show'));
    const shownAll = page.waitForResponse((r) => r.url().endsWith('/show-all'));
    await page.click('#public-tbody tr.game >> nth=0');
    await page.click('#showall_btn');
    await Promise.all([shown, shownAll]);
    await page.unroute('**/show');
    // What the client holds once both have arrived, as the next state asked for says.
    const asked = await page.waitForRequest((r) => r.url().endsWith('/state'));
    assert.equal((await (await asked.response()).json()).show_only, null);
    await page.waitForSelector('#showonly', { state: 'hidden' });
  });

  it('keeps the player\'s choice while the client has not yet heard of it', async () => {
    // A slow choice, held until two states have been answered meanwhile: they predate it and
    // must not undo it on the page.
    let release;
    const held = new Promise((done) => { release = done; });
    await page.route('**/show', async (route) => {
      await held;
      await route.continue();
    });
    const shown = page.waitForResponse((r) => r.url().endsWith('/show'));
    await page.click('#public-tbody tr.game >> nth=1');
    const chosen = await page.$eval('#public-tbody tr.game >> nth=1', (r) => r.children[1].textContent);
    try {
      for (let poll = 0; poll < 2; ++poll) {
        await page.waitForResponse((r) => r.url().endsWith('/state'));
        assert.ok(await page.$eval('#public-tbody tr.game >> nth=1', (r) => r.classList.contains('selected')));
        assert.equal(await page.textContent('#showonly_text'), `Only ${chosen} is shown in your LAN screen.`);
      }
    } finally {
      release();  // the choice reaches the client only now
    }
    await shown;
    await page.unroute('**/show');
    await page.click('#showall_btn');
    await page.waitForSelector('#showonly', { state: 'hidden' });
  });

  it('shows the round trip to each server in words and bars, and sorts by it', async () => {
    // The service game is not full again: the sort is not held by the full games' place.
    services.set('/allgames', JSON.stringify([{ id: 42, bot_id: 150, location: 'Frankfurt',
      name: 'service game', map: 'Service Map', host: 'svcbot', slots_taken: 3, slots_total: 10,
      uptime: '5m' }]));
    await page.waitForFunction(() => document.querySelectorAll('#public-tbody tr.game.full')
      .length === 0, null, { timeout: 15000 });
    await page.route('**/servers', (route) => route.fulfill({ contentType: 'application/json',
      body: JSON.stringify([
        { ip: FRANCE, ping_ms: 45, measured: 1700000000 },
        { ip: UNLISTED, ping_ms: 180, measured: 1700000000 },
        { ip: MONTREAL, ping_ms: 300, measured: 1700000000 },
      ]) }));
    await page.waitForFunction(() => [...document.querySelectorAll('#public-tbody td.ping')]
      .some((td) => /45/.test(td.textContent)), null, { timeout: 10000 });
    const pings = (tab) => page.$$eval(`#${tab}-tbody tr.game`, (rows) => rows.map((r) =>
      [r.children[1].textContent, r.querySelector('td.ping').textContent]));
    await page.click('#public th.ping button.sort');
    // The bars are drawn for the eye; a screen reader hears the figure and the band.
    assert.deepEqual(await pings('public'), [
      ['delta', '\u25ae\u25ae\u25ae 45\u00a0ms (good)'],
      ['alpha', '\u25ae\u25ae\u25ae 45\u00a0ms (good)'],
      ['service game', '\u25ae\u25ae\u25af 180\u00a0ms (fair)'],
    ]);
    assert.equal(await page.getAttribute('#public th.ping', 'aria-sort'), 'ascending');
    assert.deepEqual(await pings('autohost'), [['auto game', '\u25ae\u25af\u25af 300\u00a0ms (poor)']]);
    assert.equal(await page.$eval('#public-tbody td.ping .pingbars', (b) =>
      b.getAttribute('aria-hidden')), 'true');
    assert.deepEqual(await page.evaluate(() => [60, 129, 130, 250, 251, 900]
      .map((ms) => window.QuorvanePing.band(ms).name)),
    ['good', 'good', 'fair', 'fair', 'poor', 'poor']);
    await page.click('#public th.ping button.sort');
    assert.deepEqual((await pings('public')).map((p) => p[0]), ['service game', 'delta', 'alpha']);
    const dir = process.env.QUORVANE_ARTIFACTS || 'artifacts';
    fs.mkdirSync(dir, { recursive: true });
    await page.locator('#public').screenshot({ path: path.join(dir, 'ping-column.png') });
    assert.deepEqual(await accessibilityFaults(page, '#public'), []);
    await fitsTheNarrowestWindow(page, '#public');
    await page.click('#public th:nth-child(2) button.sort');  // back to the names' order
    await page.unroute('**/servers');
  });

  it('watches a map by its star and a word in the settings, and lists the watches', async () => {
    const stars = () => page.$$eval('#public-tbody button.watchstar', (bs) => bs.map((b) =>
      [b.getAttribute('aria-label'), b.getAttribute('aria-pressed')]));
    const star = '#public-tbody tr.game:has(td:text-is("alpha")) button.watchstar';
    assert.equal(await page.getAttribute(star, 'aria-label'), 'Watch map');
    const watched = page.waitForRequest((r) => r.url().endsWith('/watch'));
    await page.click(star);
    assert.equal((await watched).postData(), 'pattern=map');
    await page.waitForFunction(() => document.querySelector('#public-tbody tr.game button.watchstar' +
      '[aria-label="Watch map"]').getAttribute('aria-pressed') === 'true');
    // Every row of that map is starred, the others not; the star is not a click on the row.
    for (const [label, pressed] of await stars()) {
      assert.equal(pressed, label === 'Watch map' ? 'true' : 'false', label);
    }
    assert.equal(await page.$$eval('#public-tbody tr.game.selected', (r) => r.length), 0);
    await page.click('#settings-tab');
    await page.fill('#watch_pattern', 'Service');
    await page.press('#watch_pattern', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#watch_list li').length === 2);
    assert.deepEqual(await page.$$eval('#watch_list li span', (s) => s.map((e) => e.textContent)),
      ['map', 'Service']);
    await page.waitForFunction(() => /service game/.test(document.querySelector('#watched_now')
      .textContent), null, { timeout: 10000 });
    assert.match(await page.textContent('#watched_now'), /^Listed now: /);
    const dir = process.env.QUORVANE_ARTIFACTS || 'artifacts';
    fs.mkdirSync(dir, { recursive: true });
    await page.locator('#settings').screenshot({ path: path.join(dir, 'watches.png') });
    await page.fill('#watch_pattern', '   ');
    await page.press('#watch_pattern', 'Enter');
    assert.equal(await page.textContent('#watcherror'),
      'Type a map or a word of a game\'s name to watch for.');
    assert.deepEqual(await accessibilityFaults(page, '#settings'), []);
    await fitsTheNarrowestWindow(page, '#settings');
    await page.click('#watch_list li >> nth=0 >> button.unwatch');
    await page.waitForFunction(() => document.querySelectorAll('#watch_list li').length === 1);
    await page.click('#watch_list li >> nth=0 >> button.unwatch');
    await page.waitForSelector('#watch_none', { state: 'visible' });
    await page.click('#public-tab');
    for (const [label, pressed] of await stars()) assert.equal(pressed, 'false', label);
  });

  it('keeps the status line and the first games in view in an 800 by 600 window', async () => {
    await page.setViewportSize({ width: 800, height: 600 });
    // The tab row stays one row, with the longest counts a filter gives.
    await page.fill('#filter', 'a');
    const tops = await page.$$eval('#mtab > li', (lis) => lis.map((li) => li.offsetTop));
    assert.equal(new Set(tops).size, 1, JSON.stringify(tops));
    await page.fill('#filter', '');
    await page.evaluate(() => window.scrollTo(0, 0));
    const status = await page.locator('#statusline').boundingBox();
    assert.ok(status && status.y >= 0 && status.y + status.height <= 600, JSON.stringify(status));
    const row = await page.locator('#public-tbody tr.game >> nth=0').boundingBox();
    assert.ok(row && row.y + row.height <= 600, JSON.stringify(row));
    await page.setViewportSize({ width: 800, height: 900 });
  });

  it('never scrolls sideways in a narrow window, every tab in reach', async () => {
    try {
      for (const width of [320, 375, 480, 560]) {
        await page.setViewportSize({ width, height: 700 });
        const fit = await page.evaluate(() => ({
          over: document.documentElement.scrollWidth - window.innerWidth,
          tabs: [...document.querySelectorAll('#mtab a[role=tab]')]
            .every((a) => a.getBoundingClientRect().right <= window.innerWidth),
          wide: [...document.querySelectorAll('body *')]
            .filter((e) => e.offsetParent !== null &&
              e.getBoundingClientRect().right > window.innerWidth)
            .slice(0, 4).map((e) => `${e.tagName}#${e.id}.${e.className}`),
        }));
        assert.deepEqual(fit, { over: 0, tabs: true, wide: [] }, `${width} px`);
      }
    } finally {
      await page.setViewportSize({ width: 800, height: 900 });
    }
  });

  it('posts the settings when a box changes and says when they are saved', async () => {
    await page.click('#settings-tab');
    const set = page.waitForRequest((r) => r.url().endsWith('/set-config'));
    await page.check('#cfgNoBroadcast');
    assert.equal((await set).postData(), 'no_broadcast=yes&enable_lan=&allow_lan_joins=&allow_plain_login=');
    await page.waitForFunction(() => document.querySelector('#settingssaved').textContent === 'Saved');
    assert.deepEqual(await accessibilityFaults(page, '#step2'), []);
  });

  it('puts a box back and says why when the settings cannot be saved', async () => {
    await page.route('**/set-config', (route) => route.fulfill({ contentType: 'application/json',
      body: JSON.stringify({ error: 'Your settings could not be saved: disk full.' }) }));
    await page.click('#cfgEnableLAN');
    await page.waitForSelector('#settingserror', { state: 'visible' });
    assert.equal(await page.textContent('#settingserror'), 'Your settings could not be saved: disk full.');
    assert.ok(!(await page.isChecked('#cfgEnableLAN')));
    await page.unroute('**/set-config');
  });

  it('validates the account, and not without a key', async () => {
    await page.click('#settings button[data-target="#validateModal"]');
    await page.waitForSelector('#validateModal', { state: 'visible' });
    assert.deepEqual(await accessibilityFaults(page, '#validateModal'), []);
    await page.click('#validate_btn');
    await page.waitForSelector('#validateerror', { state: 'visible' });
    assert.equal(await page.textContent('#validateerror'), 'Enter the validation key.');
    assert.equal(services.requestsTo('/corv-validate').length, 0);
    await page.fill('#validate_key', 'KEY-123');
    await page.press('#validate_key', 'Enter');  // Enter validates, as the button does
    await page.waitForSelector('#settingsinfo', { state: 'visible' });
    assert.match(await page.textContent('#settingsinfo'), /^The validation request was sent successfully!/);
    assert.equal(services.requestsTo('/corv-validate')[0].body,
      'key=KEY-123&sessionkey=5&username=Player');
    await page.waitForSelector('#validateModal', { state: 'hidden' });
  });

  it('shows the installation box, and a failed backup keeps its dialog open', async () => {
    await page.click('#public-tab');
    // Folded away until the player opens it; its summary says what it holds.
    assert.ok(!(await page.isVisible('#wc3backupdiv')));
    assert.equal(await page.textContent('#wc3summary'),
      'Warcraft III 1.30.1 is at /nonexistent/wc3-source: back it up or start it');
    await page.click('#wc3summary');
    assert.ok(await page.isVisible('#wc3backupdiv'));
    assert.equal(await page.textContent('#wc3backup_src'), '/nonexistent/wc3-source');
    assert.equal(await page.textContent('#wc3backup_home'), '/nonexistent-home/wc3');
    assert.ok(!(await page.isVisible('#wc3gooddiv')));
    await page.click('#wc3backup_btn');
    await page.waitForSelector('#progresserror', { state: 'visible' });
    assert.match(await page.textContent('#progresserror'), /^Error backing up WC3: /);
    assert.ok(await page.isVisible('#progressModal'));
    assert.ok(!(await page.isVisible('#progressprogress')));
    assert.deepEqual(await accessibilityFaults(page, '#progressModal'), []);
    await page.click('#progressModal .close');
    await page.waitForSelector('#progressModal', { state: 'hidden' });
  });

  it('says why the game did not start, and checks a folder the player names', async () => {
    await page.click('#wc3backup_start');
    await page.waitForSelector('#wc3error', { state: 'visible' });
    assert.equal(await page.textContent('#wc3error'), 'That folder is not a detected installation.');
    await page.fill('#wc3path', '/nonexistent/elsewhere');
    await page.click('#wc3path_form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('#wc3error').textContent ===
      'Warcraft III.exe is not in that folder.');
    const [field, box] = await Promise.all(['#wc3path', '#wc3box'].map((sel) =>
      page.locator(sel).boundingBox()));
    assert.ok(field.width >= box.width * 0.6, `${field.width} of ${box.width}`);
    // Where the game runs in Wine, the advice is to name the folder, not to copy it.
    for (const wine of [true, false]) {
      await page.route('**/wc3-path', (route) => route.fulfill({ contentType: 'application/json',
        body: JSON.stringify({ installation: { path: '/games/wc3', correct_patch: false,
          backup: false }, home_dir: '/home/p', backup_dir: '/home/p/wc3', runs_in_wine: wine }) }));
      await page.click('#wc3path_form button[type=submit]');
      await page.waitForSelector('#wc3bad1div', { state: 'visible' });
      await page.waitForFunction((w) => !!document.querySelector('#wc3bad1div .wineadvice')
        .offsetParent === w, wine);
      assert.equal(await page.isVisible('#wc3bad1div .copyadvice'), !wine);
      await page.unroute('**/wc3-path');
    }
    await page.click('#wc3summary');  // folded again
  });

  it('says why the LAN screen may be empty, in words, at any width', async () => {
    await page.click('#lancheck_btn');
    await page.waitForSelector('#lancheck_list li');
    // The client's own checks, as it found this machine.
    const names = await page.$$eval('#lancheck_list li', (lis) => lis.length);
    assert.equal(names, 5);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lancheck_title');
    await page.route('**/lan-check', (route) => route.fulfill({ contentType: 'application/json',
      body: JSON.stringify({ checks: [
        { name: 'installation', ok: true, words: 'Warcraft III 1.30.1 is at /games/wc3.' },
        { name: 'lan_port', ok: false, words: 'UDP port 6112 is held by python3 (pid 4242), not ' +
          'by Warcraft III: the game cannot hear the network\'s games.' },
      ] }) }));
    await page.click('#lancheck_again');
    await page.waitForFunction(() => document.querySelectorAll('#lancheck_list li').length === 2);
    assert.deepEqual(await page.$$eval('#lancheck_list li', (lis) => lis.map((li) => li.textContent)), [
      'Fine: Warcraft III 1.30.1 is at /games/wc3.',
      'Problem: UDP port 6112 is held by python3 (pid 4242), not by Warcraft III: the game ' +
        'cannot hear the network\'s games.',
    ]);
    assert.deepEqual(await accessibilityFaults(page, '#lancheck'), []);
    await fitsTheNarrowestWindow(page, '#lancheck');
    await page.unroute('**/lan-check');
    await page.click('#lancheck_close');
    await page.waitForSelector('#lancheck', { state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lancheck_btn');
  });

  it('speaks a player\'s words in the live panel', async () => {
    const now = Math.floor(Date.now() / 1000);
    const base = { host: '198.51.100.1', port: 6113, since: now, protected: true,
      empty_actions_granted: 3, empty_actions_used: 0, reconnect_ms_left: null, buffered_frames: 0,
      frames_to_host: 10, frames_from_host: 20 };
    await page.route('**/sessions', (route) => route.fulfill({ contentType: 'application/json',
      body: JSON.stringify([
        { ...base, game: 'mended game', state: 'playing', reconnections: 1, round_trip_ms: 45,
          reason: '' },
        { ...base, game: 'charted game', state: 'playing', reconnections: 1, round_trip_ms: 45,
          reason: '', link: { round_trips: [[120000, 40], [60000, 52], [1000, 45]],
            outages: [[30000, 25800]] } },
        { ...base, game: 'silent game', state: 'reconnecting', reconnections: 0,
          round_trip_ms: 45, silent_ms: 4200, reconnect_ms_left: 175000,
          reason: 'The host has not been heard from for 4 s \u2014 reconnecting.',
          link: { round_trips: [[10000, 45]], outages: [[1200, null]] } },
        { ...base, game: 'leaving game', state: 'leaving', reconnections: 0, round_trip_ms: 45,
          reason: 'Leaving \u2014 telling the host' },
        { ...base, game: 'refused game', state: 'ended', protected: false, reconnections: 0,
          round_trip_ms: null, frames_to_host: 1, frames_from_host: 0,
          reason: 'The host could not be reached (connection refused).' },
      ]) }));
    await page.waitForSelector('#sessions', { state: 'visible' });
    const sizes = await page.$$eval('#sessions .label', (ls) => ls.map((l) =>
      parseFloat(getComputedStyle(l).fontSize)));
    assert.ok(sizes.length === 5 && sizes.every((px) => px >= 12), JSON.stringify(sizes));
    const rows = await page.$$eval('#sessions-tbody tr', (trs) => trs.map((r) =>
      [...r.children].slice(1).map((td) => td.textContent)));
    assert.deepEqual(rows, [
      ['playing', 'Connection good \u2014 1 drop recovered, round trip 45\u00a0ms', ''],
      ['playing', 'Connection good \u2014 1 drop recovered (the last lasted 4\u00a0s, mended ' +
        '26\u00a0s ago), round trip 45\u00a0ms', ''],
      ['reconnecting', 'Reconnecting \u2014 no word from the host for 4\u00a0s, 175\u00a0s left',
        'The host has not been heard from for 4 s \u2014 reconnecting.'],
      ['leaving', 'Leaving \u2014 telling the host', ''],
      ['ended', '', 'The host could not be reached (connection refused).'],
    ]);
    // A join that got no word from the host says why above the list, too.
    assert.equal(await page.textContent('#joinfailed'),
      'Joining refused game failed: The host could not be reached (connection refused).');
    // The link's picture, and the same in words.
    const charts = await page.$$eval('#sessions svg.linkchart', (svgs) => svgs.map((svg) => ({
      label: svg.getAttribute('aria-label'), role: svg.getAttribute('role'),
      bands: svg.querySelectorAll('rect.outage').length,
      marks: svg.querySelectorAll('path.mended').length,
      line: !!svg.querySelector('polyline.roundtrip') })));
    const dir = process.env.QUORVANE_ARTIFACTS || 'artifacts';
    fs.mkdirSync(dir, { recursive: true });
    await page.locator('#sessions').screenshot({ path: path.join(dir, 'live-panel-chart.png') });
    assert.deepEqual(charts, [
      { label: 'Round trip over the last 5 minutes: 40 to 52 ms, now 45 ms. 1 drop: 4.2 s, ' +
        'mended.', role: 'img', bands: 1, marks: 1, line: true },
      { label: 'Round trip over the last 5 minutes: 45 to 45 ms, now 45 ms. 1 drop: 1.2 s, ' +
        'still going on.', role: 'img', bands: 1, marks: 0, line: true },
    ]);
    assert.deepEqual(await accessibilityFaults(page, '#sessions'), []);
    // The panel fits the narrowest window, charts and long reasons included.
    try {
      await page.setViewportSize({ width: 320, height: 700 });
      const wide = await page.evaluate(() => [
        document.documentElement.scrollWidth - window.innerWidth,
        ...[...document.querySelectorAll('#sessions *, #joinfailed')]
          .filter((e) => e.offsetParent !== null &&
            e.getBoundingClientRect().right > window.innerWidth)
          .slice(0, 4).map((e) => `${e.tagName}.${e.className}`)]);
      assert.deepEqual(wide, [0]);
    } finally {
      await page.setViewportSize({ width: 800, height: 900 });
    }
    // However long the history, the words come (a history spread into arguments would not).
    assert.equal(await page.evaluate(() => window.QuorvaneLinkChart.describe({
      round_trips: Array.from({ length: 500000 }, (_, i) => [i, 10 + (i % 90)]), outages: [] })),
    'Round trip over the last 5 minutes: 10 to 99 ms, now 59 ms. No drop.');
  });

  it('asks before a logout that ends a game, logs out, and logs in again', async () => {
    await page.click('#logout_btn');
    await page.waitForSelector('#logoutModal', { state: 'visible' });
    assert.deepEqual(await accessibilityFaults(page, '#logoutModal'), []);
    assert.equal(await page.textContent('#logoutTitle'), 'A game is in progress');
    // Keeping on playing closes the dialog and gives the keyboard back to the button.
    await page.click('#logoutModal .modal-footer [data-dismiss=modal]');
    await page.waitForSelector('#logoutModal', { state: 'hidden' });
    await page.waitForFunction(() => document.activeElement.id === 'logout_btn');
    await page.click('#logout_btn');
    await page.waitForSelector('#logoutModal', { state: 'visible' });
    const logout = page.waitForRequest((r) => r.url().endsWith('/logout'));
    await page.click('#logout_confirm');
    await logout;
    await page.waitForSelector('#step1', { state: 'visible' });
    await page.waitForFunction(() =>
      document.querySelector('#status_login').textContent === 'Not logged in');
    await page.unroute('**/sessions');
    await page.fill('#username', 'player');
    await page.fill('#password', 'right');
    await page.press('#password', 'Enter');
    await page.waitForSelector('#step2', { state: 'visible' });
    await page.waitForSelector('#public-tbody tr.game');
    for (const tab of ['#autohost-tab', '#others-tab', '#unmoderated-tab', '#settings-tab',
      '#public-tab']) {
      await page.click(tab);
      assert.deepEqual(await accessibilityFaults(page, '#step2'), [], tab);
    }
    // The keyboard moves between the tabs as in every tab list: the arrows, Home and End, and
    // the tab it reaches is shown and is the row's one stop for the Tab key.
    await page.focus('#public-tab');
    const chosen = async () => page.evaluate(() => ({
      focused: document.activeElement.id,
      shown: document.querySelector('#myTabContent > .tab-pane.active').id,
      stops: [...document.querySelectorAll('#mtab [role=tab]')]
        .filter((t) => t.getAttribute('tabindex') === '0').map((t) => t.id),
    }));
    for (const [key, tab] of [['ArrowRight', 'autohost'], ['End', 'settings'],
      ['ArrowRight', 'public'], ['ArrowLeft', 'settings'], ['Home', 'public']]) {
      await page.keyboard.press(key);
      await page.waitForFunction((id) => document.querySelector('#myTabContent > .tab-pane.active')
        .id === id, tab);
      assert.deepEqual(await chosen(), { focused: `${tab}-tab`, shown: tab, stops: [`${tab}-tab`] },
        key);
    }
  });

  it('runs the libraries under the page policy and leaves a screenshot', async () => {
    await page.click('#public-tab');
    const dir = process.env.QUORVANE_ARTIFACTS || 'artifacts';
    fs.mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: path.join(dir, 'main-step.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.screenshot({ path: path.join(dir, 'main-step-dark.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'light' });
    // The only complaints are the policy blocking the fragment's handlers and base while
    // DOMPurify parses it (in a document of its own, where nothing runs): jQuery, Bootstrap and
    // DOMPurify run under the policy untouched (the load itself had no complaint at all).
    const blocked = (e) => (e.includes('inline event handler') && e.includes("script-src 'self'")) ||
      (e.includes("Setting the document's base URI") && e.includes("base-uri 'none'"));
    assert.deepEqual(consoleErrors.filter((e) => !blocked(e)), []);
    assert.ok(posted.some((r) => r.url().endsWith('/games')));
    const icon = await page.evaluate(async () => {
      const r = await fetch('/favicon.svg');
      return { status: r.status, type: r.headers.get('content-type') };
    });
    assert.deepEqual(icon, { status: 200, type: 'image/svg+xml' });
  });

  it('follows the login in every open tab, and says when the network ended the session', async () => {
    const other = await browser.newPage();
    try {
      await other.goto(client.url);
      await other.waitForSelector('#step2', { state: 'visible' });
      const address = new URL(client.url);
      // A logout elsewhere takes every tab back to the login form within a poll...
      const out = await fetch(`${address.origin}/logout`, { method: 'POST',
        headers: { 'X-Quorvane-Key': address.hash.replace('#key=', '') } });
      assert.equal(out.status, 200);
      for (const tab of [page, other]) await tab.waitForSelector('#step1', { state: 'visible' });
      assert.equal(await page.locator('table.games tr.game').count(), 0);
      // ...and a login in one tab takes the other to the list.
      await other.fill('#username', 'player');
      await other.fill('#password', 'right');
      await other.press('#password', 'Enter');
      for (const tab of [other, page]) await tab.waitForSelector('#public-tbody tr.game');
      // A game list's 401 is that list's failure only (its requests carry no session)...
      services.set('/games', { status: 401, body: '' });
      await page.waitForFunction(() => /JSON game list could not be loaded \(the server answered 401\)/
        .test(document.querySelector('#status_network').textContent), null, { timeout: 20000 });
      assert.ok(await page.isVisible('#step2'));
      services.set('/games', '[]');
      // ...but an account service that no longer knows the session ends the login: back to the
      // form, saying why.
      services.set('/corv-validate', { status: 401, body: '' });
      const validated = await fetch(`${address.origin}/validate`, { method: 'POST',
        headers: { 'X-Quorvane-Key': address.hash.replace('#key=', '') } });
      assert.equal(validated.status, 200);
      services.set('/corv-validate', '{}');
      for (const tab of [page, other]) {
        await tab.waitForSelector('#step1', { state: 'visible', timeout: 20000 });
        await tab.waitForFunction(() => document.querySelector('#loginerror').textContent ===
          'Your session has ended \u2014 please log in again');
      }
      await page.fill('#username', 'player');
      await page.fill('#password', 'right');
      await page.press('#password', 'Enter');
      await page.waitForSelector('#public-tbody tr.game');
      await other.waitForSelector('#step2', { state: 'visible' });
      assert.equal(await other.isVisible('#loginerror'), false);
    } finally {
      await other.close();
    }
  });

  it('says when the network cannot be reached, and when it is back', async () => {
    const kept = ['/tolvalink/list.php', '/games'].map((path) => [path, services.replies.get(path)]);
    for (const [path] of kept) services.set(path, undefined);  // answered 404
    await page.waitForFunction(() => /^The network cannot be reached \u2014 retrying/
      .test(document.querySelector('#status_network').textContent), null, { timeout: 20000 });
    // The line that explains an empty LAN screen can be read on the bar, and the emptied list
    // says the same where the games were.
    assert.deepEqual(await accessibilityFaults(page, '#statusline'), []);
    await page.waitForFunction(() => document.querySelector('#public-nomatch').textContent ===
      'No games to show. The network cannot be reached \u2014 retrying.', null, { timeout: 20000 });
    assert.ok(await page.isVisible('#public-nomatch'));
    for (const [path, reply] of kept) services.set(path, reply);
    await page.waitForFunction(() => document.querySelector('#status_network').textContent ===
      'The network is back.', null, { timeout: 20000 });
  });

  it('says so when Quorvane is no longer running', async () => {
    exitCode = await client.stop();
    await page.waitForSelector('#notrunning', { state: 'visible', timeout: 10000 });
    assert.match(await page.textContent('#notrunning'), /Quorvane is not running/);
    // The status line no longer counts games that are gone from the LAN screen.
    assert.equal(await page.textContent('#status_lan'), '');
    assert.equal(await page.textContent('#status_hosting'), '');
    assert.match(await page.textContent('#status_login'), /^Was logged in as /);
  });
});
