// The page in headless Chromium against the real client binary and the fake services.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';

import { startClient } from './client.mjs';
import { FakeServices, gameRecord } from './fake_services.mjs';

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
  '<b onmouseover="window.injected5=1">bold</b>';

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
    assert.ok(!page.url().includes('key'), page.url());
    assert.equal(new URL(page.url()).origin, new URL(client.url).origin);
    assert.deepEqual(await page.context().cookies(), []);
    // Another tab at the bare address (a bookmark) has no key: it says how to open the page.
    const bare = await browser.newPage();
    await bare.goto(new URL(client.url).origin + '/');
    await bare.waitForSelector('#nokey', { state: 'visible' });
    assert.ok(!(await bare.isVisible('#step1')));
    assert.match(await bare.textContent('#nokey'), /Open the page from Quorvane's window/);
    await bare.close();
  });

  after(async () => {
    await browser?.close();
    const code = await client?.stop();
    await services?.stop();
    assert.equal(code, 0, 'the client ends cleanly on SIGTERM');
  });

  it('shows a login error and empties the fields', async () => {
    services.set('/corv-login', '{"error":"bad password"}');
    await page.fill('#username', 'player');
    await page.fill('#password', 'wrong');
    await page.click('#login_form button[type=submit]');
    await page.waitForSelector('#loginerror', { state: 'visible' });
    assert.equal(await page.textContent('#loginerror'), 'Error logging in: bad password.');
    assert.equal(await page.inputValue('#username'), '');
    assert.equal(await page.inputValue('#password'), '');
    assert.ok(await page.isVisible('#step1'));
  });

  it('signs up', async () => {
    await page.fill('#username', 'newbie');
    await page.fill('#password', 'pw');
    await page.click('#signup_btn');
    await page.waitForSelector('#loginmsg', { state: 'visible' });
    assert.equal(await page.textContent('#loginmsg'),
      'Your account has been created. You can now login below.');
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
  });

  it('fills the tabs from the game lists', async () => {
    await page.waitForFunction(() => document.querySelectorAll('#public-tbody tr.game').length === 4);
    const cells = (sel) => page.$$eval(`${sel} tr.game`, (rows) => rows.map((r) =>
      [...r.children].map((td) => td.textContent)));
    assert.deepEqual(await cells('#public-tbody'), [
      ['Frankfurt', 'service game', 'Service Map', 'svcbot', '3/10'],
      ['France', 'alpha', 'map', '', ''],
      ['France', 'bravo', 'map', '', ''],
      ['France', 'charlie', 'map', '', ''],
    ]);
    assert.deepEqual(await cells('#autohost-tbody'), [['Montreal', 'auto game', 'map', '', '']]);
    assert.deepEqual(await cells('#unmoderated-tbody'),
      [['hosted by someone', 'free game', 'map', '', '']]);
    assert.deepEqual(await cells('#others-tbody'), []);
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
    }));
    assert.deepEqual(inserted.tags, ['a', 'b', 'h2', 'table', 'tbody', 'td', 'tr']);
    assert.deepEqual(inserted.handlers, []);
    assert.deepEqual(inserted.hrefs, []);
    assert.equal(new URL(page.url()).origin, new URL(client.url).origin);
    for (const flag of ['injected', 'injected2', 'injected3', 'injected4', 'injected5']) {
      assert.equal(await page.evaluate((f) => window[f], flag), undefined, flag);
    }
    // A game without a service record gets no info row.
    await page.click('#public-tbody tr.game >> nth=1');
    assert.equal(await page.$$eval('tr.gameinfo', (rows) => rows.length), 0);
  });

  it('posts the settings when a box changes', async () => {
    await page.click('#settings-tab');
    const set = page.waitForRequest((r) => r.url().endsWith('/set-config'));
    await page.check('#cfgNoBroadcast');
    assert.equal((await set).postData(), 'no_broadcast=yes&enable_lan=&allow_lan_joins=&allow_plain_login=');
  });

  it('validates the account', async () => {
    await page.click('#settings button[data-target="#validateModal"]');
    await page.waitForSelector('#validateModal', { state: 'visible' });
    await page.fill('#validate_key', 'KEY-123');
    await page.click('#validate_btn');
    await page.waitForSelector('#settingsinfo', { state: 'visible' });
    assert.match(await page.textContent('#settingsinfo'), /^The validation request was sent successfully!/);
    assert.equal(services.requestsTo('/corv-validate')[0].body,
      'key=KEY-123&sessionkey=5&username=Player');
    await page.waitForSelector('#validateModal', { state: 'hidden' });
  });

  it('shows the installation box, and a failed backup keeps its dialog open', async () => {
    assert.ok(await page.isVisible('#wc3backupdiv'));
    assert.equal(await page.textContent('#wc3backup_src'), '/nonexistent/wc3-source');
    assert.equal(await page.textContent('#wc3backup_home'), '/nonexistent-home/wc3');
    assert.ok(!(await page.isVisible('#wc3gooddiv')));
    await page.click('#wc3backup_btn');
    await page.waitForSelector('#progresserror', { state: 'visible' });
    assert.match(await page.textContent('#progresserror'), /^Error backing up WC3: /);
    assert.ok(await page.isVisible('#progressModal'));
    assert.ok(!(await page.isVisible('#progressprogress')));
    await page.click('#progressModal .close');
    await page.waitForSelector('#progressModal', { state: 'hidden' });
  });

  it('runs the libraries under the page policy and leaves a screenshot', async () => {
    await page.click('#public-tab');
    const dir = process.env.QUORVANE_ARTIFACTS || 'artifacts';
    fs.mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: path.join(dir, 'main-step.png'), fullPage: true });
    // The only complaints are the policy blocking the fragment's handlers and base while
    // DOMPurify parses it (in a document of its own, where nothing runs): jQuery, Bootstrap and
    // DOMPurify run under the policy untouched.
    const blocked = (e) => (e.includes('inline event handler') && e.includes("script-src 'self'")) ||
      (e.includes("Setting the document's base URI") && e.includes("base-uri 'none'"));
    assert.deepEqual(consoleErrors.filter((e) => !blocked(e) && !e.includes('favicon')), []);
    assert.ok(posted.some((r) => r.url().endsWith('/games')));
  });
});
