// Starts the real client binary with --headless against the fake services and hands back the
// address of its page.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export async function startClient(services) {
  const binary = process.env.QUORVANE_BINARY;
  if (!binary) throw new Error('QUORVANE_BINARY names the client to test');
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-e2e-'));
  const child = spawn(binary, ['--headless'], {
    env: {
      ...process.env,
      QUORVANE_WEB_URL: services.url,
      QUORVANE_ACCOUNT_URL: services.url,
      QUORVANE_ACCOUNT_FALLBACK_URL: services.url,
      QUORVANE_GAMEINFO_URL: services.url,
      XDG_CONFIG_HOME: config,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (chunk) => {
    log += chunk;
  });
  // The address with the launch key is printed on standard output, never logged.
  let out = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${out}\n${log}`)), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /Open (http:\S+\/#key=\w+) in your browser/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  // The text list's games are advertised once the third-party bot list is known.
  const deadline = Date.now() + 10000;
  while (!log.includes('the third-party bot list is loaded')) {
    if (Date.now() > deadline) throw new Error(`the bot list never loaded:\n${log}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return {
    url,
    log: () => log,
    async stop() {
      const exited = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      const code = await exited;
      fs.rmSync(config, { recursive: true, force: true });
      return code;
    },
  };
}
