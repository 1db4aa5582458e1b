#!/usr/bin/env python3
"""The client's cost of open pages: `quorvane --headless` against fake services on loopback whose
game-info answer is about 4 MB, logged in, with N pages each asking for /games once a second.
Prints the client's resident memory, its CPU share over the run, and how often the game-info
service was asked. Loopback only: run it inside a network namespace of its own, e.g.
  unshare -n sh -c 'ip link set lo up && bench/page_polls.py build/default/src/app/quorvane 8 30'
"""
import http.server, json, os, re, subprocess, sys, tempfile, threading, time, urllib.request

binary, pages, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
games = [{"id": i, "bot_id": 150, "location": "x" * 1800, "name": f"game {i}", "map": "m" * 1800,
          "host": "h", "slots_taken": 1, "slots_total": 10, "uptime": "1m"} for i in range(1000)]
allgames = json.dumps(games).encode()
asked = {"/allgames": 0}

class Services(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def answer(self):
        path = self.path.split("?")[0]
        asked[path] = asked.get(path, 0) + 1
        body = {"/allgames": allgames, "/games": b"[]",
                "/corv-login": b'{"name":"bench","session_key":1,"war3version":30}'}.get(path, b"")
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = answer

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Services)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{server.server_address[1]}"
env = dict(os.environ, XDG_CONFIG_HOME=tempfile.mkdtemp(), QUORVANE_WEB_URL=url,
           QUORVANE_ACCOUNT_URL=url, QUORVANE_ACCOUNT_FALLBACK_URL=url, QUORVANE_GAMEINFO_URL=url)
client = subprocess.Popen([binary, "--headless"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
launch = re.search(r"Open (http://\S+)/#key=(\w+)", client.stdout.readline())
base, key = launch.group(1), launch.group(2)

def post(path):
    request = urllib.request.Request(base + path, data=b"", headers={"X-Quorvane-Key": key})
    return urllib.request.urlopen(request, timeout=10).read()

post("/login")
time.sleep(6)  # a poll cycle: the game-info answer is in
def ticks():
    fields = open(f"/proc/{client.pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
start_ticks, start, asked_before = ticks(), time.time(), asked["/allgames"]
stop = time.time() + seconds
def page():
    while time.time() < stop:
        post("/games")
        time.sleep(1)
threads = [threading.Thread(target=page) for _ in range(pages)]
for t in threads: t.start()
for t in threads: t.join()
cpu = (ticks() - start_ticks) / os.sysconf("SC_CLK_TCK") / (time.time() - start)
rss = int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{client.pid}/status").read()).group(1))
print(f"{pages} pages for {seconds} s, game-info answer {len(allgames) / 1e6:.1f} MB: "
      f"resident {rss / 1024:.1f} MiB, CPU {cpu * 100:.1f}% of a core, "
      f"game-info asked {asked['/allgames'] - asked_before} times")
client.terminate()
client.wait()
