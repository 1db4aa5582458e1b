// A fake of the network's web services for the browser tests: each path answers what the
// test set, and every request is recorded.
import http from 'node:http';

export class FakeServices {
  constructor() {
    this.replies = new Map();
    this.requests = [];
    this.server = http.createServer((req, res) => {
      let body = '';
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', () => {
        const url = new URL(req.url, 'http://127.0.0.1');
        this.requests.push({ method: req.method, path: url.pathname, query: url.search, body });
        const reply = this.replies.get(url.pathname);
        const text = typeof reply === 'function' ? reply() : reply;
        if (text === undefined) {
          res.writeHead(404, { 'Content-Type': 'text/plain' });
          res.end('404 page not found');
          return;
        }
        // A reply is its body, or { status, body }.
        const { status, body: answer } = typeof text === 'object' ? text : { status: 200, body: text };
        res.writeHead(status, { 'Content-Type': 'text/plain' });
        res.end(answer);
      });
    });
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  set(path, reply) { this.replies.set(path, reply); }
  requestsTo(path) { return this.requests.filter((r) => r.path === path); }
  stop() { return new Promise((resolve) => this.server.close(resolve)); }
}

// Warcraft III's stat string encoding: a mask byte before every 7 data bytes; even bytes are
// stored plus one with their mask bit clear.
function encodeStatString(decoded) {
  const out = [];
  for (let start = 0; start < decoded.length; start += 7) {
    const maskAt = out.length;
    let mask = 1;
    out.push(0);
    for (let j = 0; j < 7 && start + j < decoded.length; j++) {
      const b = decoded[start + j];
      if (b % 2 === 0) {
        out.push(b + 1);
      } else {
        mask |= 1 << (j + 1);
        out.push(b);
      }
    }
    out[maskAt] = mask;
  }
  return out;
}

const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];
const text = (s) => [...Buffer.from(s, 'utf8')];

// One raw game record of the network's lists, as hex text.
export function gameRecord({ name, ip, map = 'Maps\\Download\\map.w3x', extra = '', port = 6113 }) {
  const stat = encodeStatString([2, 0x48, 6, 0, 0, 0x74, 0, 0x74, 0, 0xaa, 0xbb, 0xcc, 0xdd,
    ...text(map), 0, ...text('host'), 0]);
  const bytes = [0, 0, 0, 0, ...ip.split('.').map(Number), ...text('PX3W'), ...u32(26),
    ...u32(0x01000002), ...u32(0x11223344), ...text(name), 0, 0, ...stat, 0,
    ...u32(12), ...u32(9), ...u32(1), ...u32(10), ...u32(30), port & 0xff, port >> 8,
    ...(extra ? [...text(extra), 0] : [])];
  return Buffer.from(bytes).toString('hex');
}
