// The whole of it on one machine: the demo network, the client and quorvane-lan. A player logs
// in on the page, sees the demo's games there and in the LAN screen, joins one through the
// client, and plays on through a cut link thanks to GProxy++.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';

import { startClient } from './client.mjs';

const TURNS = 120;
const REWRITTEN_HOST_COUNTER = 0xF0000000;

// A program whose output is kept; resolves `exited` with its exit code.
function run(binary, args) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const proc = { child, out: '', err: '' };
  child.stdout.on('data', (c) => { proc.out += c; });
  child.stderr.on('data', (c) => { proc.err += c; });
  proc.exited = new Promise((resolve) => child.on('exit', resolve));
  return proc;
}

async function eventually(what, check, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('the command lines', () => {
  it('name their version and, in one line, what they do not understand', async () => {
    for (const [binary, name] of [[process.env.QUORVANE_LAN, 'quorvane-lan'],
      [process.env.QUORVANE_DEMO_NETWORK, 'quorvane-demo-network']]) {
      const version = run(binary, ['--version']);
      assert.equal(await version.exited, 0);
      assert.match(version.out, new RegExp(`^${name} \\(quorvane\\) \\d+\n$`));
    }
    const cases = [
      [process.env.QUORVANE_LAN, ['list', '--colour', 'red'], "unrecognized option '--colour'"],
      [process.env.QUORVANE_LAN, ['list', 'extra'], "unexpected argument 'extra'"],
      [process.env.QUORVANE_LAN, ['list', '--wait=soon'], "invalid value 'soon' for '--wait'"],
      [process.env.QUORVANE_DEMO_NETWORK, ['--port'], "option '--port' requires an argument"],
      [process.env.QUORVANE_BINARY, ['--window'], "unrecognized option '--window'"],
    ];
    for (const [binary, args, error] of cases) {
      const bad = run(binary, args);
      assert.equal(await bad.exited, 2, args.join(' '));
      const name = path.basename(binary);
      assert.equal(bad.err, `${name}: ${error}\nTry '${name} --help' for more information.\n`);
      assert.equal(bad.out, '');
    }
    const help = run(process.env.QUORVANE_LAN, ['list', '--help']);
    assert.equal(await help.exited, 0);
    assert.match(help.out, /^usage: quorvane-lan list/);
    assert.match(help.out, /default 30, patch\n\s+1\.30\.1/);
  });

  it('have manual pages that name every option and exit status', async () => {
    for (const binary of [process.env.QUORVANE_BINARY, process.env.QUORVANE_LAN,
      process.env.QUORVANE_DEMO_NETWORK, process.env.QUORVANE_DEMO_LAUNCHER]) {
      const name = path.basename(binary);
      const help = run(binary, ['--help']);
      assert.equal(await help.exited, 0);
      const page = fs.readFileSync(new URL(`../../packaging/${name}.1`, import.meta.url), 'utf8')
        .replaceAll('\\-', '-');
      for (const option of new Set(help.out.match(/--[a-z][a-z-]*/g))) {
        assert.ok(page.includes(option), `${name}.1 lacks ${option}`);
      }
      const statuses = page.split('.SH EXIT STATUS')[1]?.split('.SH')[0] ?? '';
      for (const code of ['0', '1', '2']) assert.match(statuses, new RegExp(`^\\.B ${code}$`, 'm'), name);
    }
  });
});

// The launcher's settings and temporary files in a folder of the test's own, looked at alone:
// any other demo on this machine keeps its files elsewhere. `dirs`: what the PATH finds first.
function launcherScratch(t, dirs) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-launcher-'));
  const run = path.join(scratch, 'run');
  fs.mkdirSync(run, { mode: 0o700 });
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const env = { ...process.env, PATH: [...dirs, process.env.PATH].join(':'),
    XDG_CONFIG_HOME: path.join(scratch, 'config'), XDG_RUNTIME_DIR: run, TMPDIR: run };
  return { scratch, run, env, left: () => fs.readdirSync(run) };
}

function launch(args, env) {
  const child = spawn(process.env.QUORVANE_DEMO_LAUNCHER, args, { stdio: ['ignore', 'pipe', 'pipe'],
    env });
  const proc = { child, out: '', err: '' };
  child.stdout.on('data', (c) => { proc.out += c; });
  child.stderr.on('data', (c) => { proc.err += c; });
  proc.exited = new Promise((resolve) => child.on('exit', resolve));
  return proc;
}

const BUILT = [process.env.QUORVANE_BINARY, process.env.QUORVANE_DEMO_NETWORK]
  .map((p) => path.dirname(p));

describe('the demo launcher', () => {
  it('reads its own command line before it starts anything, and leaves nothing when it fails',
    async (t) => {
      const s = launcherScratch(t, BUILT);
      const help = launch(['--help'], s.env);
      assert.equal(await help.exited, 0);
      assert.match(help.out, /^usage: quorvane-demo \[--headless\]/);
      const version = launch(['--version'], s.env);
      assert.equal(await version.exited, 0);
      assert.match(version.out, /^quorvane-demo \(quorvane\) \d+\n$/);
      const bad = launch(['--headless', '--window'], s.env);
      assert.equal(await bad.exited, 2);
      assert.equal(bad.err, "quorvane-demo: unrecognized option '--window'\n" +
        "Try 'quorvane-demo --help' for more information.\n");
      assert.deepEqual(s.left(), []);
      // No network to start, or one that fails: status 1, in words, and nothing left behind.
      const bin = path.join(s.scratch, 'bin');
      fs.mkdirSync(bin);
      fs.symlinkSync(process.env.QUORVANE_BINARY, path.join(bin, 'quorvane'));
      const missing = launch(['--headless'], { ...s.env, PATH: `${bin}:/usr/bin:/bin` });
      assert.equal(await missing.exited, 1);
      assert.match(missing.err, /quorvane-demo-network is not installed/);
      fs.writeFileSync(path.join(bin, 'quorvane-demo-network'), '#!/bin/sh\nexit 1\n',
        { mode: 0o755 });
      const failing = launch(['--headless'], { ...s.env, PATH: `${bin}:/usr/bin:/bin` });
      assert.equal(await failing.exited, 1);
      assert.match(failing.err, /the demo network did not start/);
      assert.deepEqual(s.left(), []);
    });

  it('starts the network and the client against it, and stops both', async (t) => {
    const { run, env } = launcherScratch(t, BUILT);
    const child = spawn(process.env.QUORVANE_DEMO_LAUNCHER, ['--headless'], {
      stdio: ['ignore', 'pipe', 'pipe'], env,
    });
    const launcher = { child, out: '', err: '' };
    child.stdout.on('data', (c) => { launcher.out += c; });
    child.stderr.on('data', (c) => { launcher.err += c; });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const url = await eventually('the client\'s address', () =>
      /Open (http:\S+) in your browser/.exec(launcher.out)?.[1])
      .catch((e) => { throw new Error(`${e.message}:\n${launcher.out}\n${launcher.err}`); });
    assert.match(launcher.err, /log in with any name and password/);
    // The client talks to the demo network: its message of the day arrives through it.
    const key = new URL(url).hash.replace('#key=', '');
    const motd = await fetch(`${new URL(url).origin}/motd`, { method: 'POST',
      headers: { 'X-Quorvane-Key': key } });
    assert.match((await motd.json()).motd, /demo network.*any name and any password/);
    // Started again while the demo runs, it gives the running demo's page.
    const again = launch(['--headless'], env);
    assert.equal(await again.exited, 0, again.err);
    assert.ok(again.out.includes(`open ${new URL(url).origin}/`), again.out);
    child.kill('SIGTERM');
    assert.equal(await exited, 143);
    await eventually('the network and the client to end', () =>
      /\[demo\] stopping/.test(launcher.err) &&
      !fs.readdirSync(run).some((name) => name.startsWith('quorvane-demo')));
  });
});

describe('the demo network', () => {
  let demo;
  let web;
  let client;
  let browser;
  let page;

  const status = async () => (await fetch(`${web}/demo/status`)).json();

  before(async () => {
    demo = run(process.env.QUORVANE_DEMO_NETWORK,
      ['--turn-ms', '50', '--turns', String(TURNS), '--turnover-ms', '1000', '--seed', '7']);
    const vars = await eventually('the service variables', () => {
      const lines = demo.out.split('\n').filter((l) => l.startsWith('QUORVANE_'));
      return lines.length === 4 && Object.fromEntries(lines.map((l) => l.split('=')));
    }, 10000);
    web = vars.QUORVANE_WEB_URL;
    for (const url of Object.values(vars)) assert.equal(url, web);
    client = await startClient({ url: web });
    // A second demo network on the same port would split the connections with the first.
    const port = new URL(web).port;
    const second = run(process.env.QUORVANE_DEMO_NETWORK, ['--port', port]);
    assert.equal(await second.exited, 1);
    assert.equal(second.err, `quorvane-demo-network: port ${port} is taken\n`);
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    page = await browser.newPage({ viewport: { width: 900, height: 640 } });
    await page.goto(client.url);
  });

  after(async () => {
    await browser?.close();
    const clientCode = await client?.stop();
    demo?.child.kill('SIGTERM');
    const demoCode = await demo?.exited;
    assert.equal(clientCode, 0, 'the client ends cleanly');
    assert.equal(demoCode, 0, `the demo network ends cleanly:\n${demo?.err}`);
  });

  it('logs in, lists, joins, survives a cut and leaves', async () => {
    // Logged in on the page, through the client's API.
    await page.fill('#username', 'Alice');
    await page.fill('#password', 'demo');
    const [reply] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/login')),
      page.click('#login_form button[type=submit]'),
    ]);
    const login = await reply.json();
    assert.equal(login.error, '');
    assert.equal(login.name, 'Alice');

    // The page shows the demo's games on all four tabs.
    for (const tab of ['public', 'autohost', 'others', 'unmoderated']) {
      await page.waitForSelector(`#${tab}-tbody tr.game`, { state: 'attached', timeout: 15000 });
    }
    await page.click('#public-tab');
    const dir = process.env.QUORVANE_ARTIFACTS || 'artifacts';
    fs.mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: path.join(dir, 'demo-network.png') });

    // The LAN screen has them too, within about a second of being opened: the client repeats
    // its advertisements between two polls of the network's lists.
    // As patch 1.30.1 searches: the demo's logins carry its version, and so do the adverts.
    assert.equal(login.war3version, 30);
    const list = run(process.env.QUORVANE_LAN, ['list', '--wait=2', '--game-version', '30']);
    assert.equal(await list.exited, 0, list.err);
    const listed = (await status()).hosted.filter((h) => h.listed);
    const game = listed.find((h) => list.out.includes(h.name) && !h.name.startsWith('[Auto]'));
    assert.ok(game, `a hosted game in the LAN list:\n${list.out}`);

    // Joined through the client: the host sees the account, not the local player, and the
    // session key as the join rewrite puts it.
    const join = run(process.env.QUORVANE_LAN, ['join', game.name, '--as', 'LocalHero', '--wait', '8']);
    await eventually('the greeting', () => join.out.includes('Welcome, Alice!'))
      .catch((e) => { throw new Error(`${e.message}:\n${join.out}\n${join.err}\n${client.log()}`); });
    await eventually('the game start', () => join.out.includes('the game has started'));
    // The page shows the relayed game above the list while it runs.
    await page.waitForSelector('#sessions .label-success', { timeout: 15000 });
    assert.ok((await page.textContent('#sessions-tbody')).includes(game.name));
    let seen = (await status()).hosted.find((h) => h.name === game.name);
    assert.equal(seen.player, 'Alice');
    assert.equal(seen.host_counter, REWRITTEN_HOST_COUNTER);
    assert.equal(seen.entry_key, login.session_key % 2 ** 32);

    // The link between the client and the host is cut mid-game; GProxy++ brings it back.
    await eventually('some turns', async () => (await status()).hosted
      .find((h) => h.name === game.name).turns_sent >= 20);
    const cut = await fetch(`${web}/demo/cut`, { method: 'POST', body: `game=${encodeURIComponent(game.name)}`,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    assert.deepEqual(await cut.json(), { cut: true });
    seen = await eventually('the reconnection and the game end', async () => {
      const h = (await status()).hosted.find((x) => x.name === game.name);
      // Turns go on after the scripted ones until the player leaves, as a real host's do.
      return h.reconnects >= 1 && h.over && h.answers >= TURNS && h;
    }, 30000);
    assert.equal(seen.answer_faults, 0, 'the host got every answer once, in order');
    let shown = '';
    await eventually('the reconnection on the page', async () => {
      shown = await page.textContent('#sessions-tbody');
      return /Connection good \u2014 1 drop recovered/.test(shown);
    }).catch((e) => { throw new Error(`${e.message}: ${shown}`); });
    await page.screenshot({ path: path.join(dir, 'sessions.png') });

    join.child.kill('SIGINT');
    assert.equal(await join.exited, 0, join.err);
    const turns = /turns: (\d+) received, 0 lost, 0 doubled/.exec(join.out);
    assert.ok(turns && Number(turns[1]) >= TURNS, join.out);
    await eventually('the player leaving', async () => (await status()).hosted
      .every((h) => h.name !== game.name || h.left));
  });
});
