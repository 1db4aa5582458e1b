#!/usr/bin/env bash
# scripts/install-deps on a machine that cannot reach the npm registry: the client's run asks
# only for the page's libraries, and a download that fails ends in one line that says what to
# do, not in npm's own report. An npm of the test's own stands in for the registry.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/npm" <<'NPM'
#!/bin/sh
echo "$*" >>"$(dirname "$0")/asked"
[ "$1" = ls ] && exit 1
echo "npm ERR! code ENOTFOUND" >&2
exit 1
NPM
chmod +x "$fake/npm"
status=0
err=$(cd "$root" && PATH="$fake:$PATH" QUORVANE_NPM_PAGE_ONLY=1 scripts/install-deps 2>&1 >/dev/null) ||
  status=$?
fail() {
  echo "install_deps_test: $*" >&2
  echo "its words: $err" >&2
  exit 1
}
[[ $status == 1 ]] || fail "exit status $status, not 1"
[[ $err == *"the page's libraries could not be downloaded from the npm registry"* ]] ||
  fail "no hint"
grep -qx "ci --omit=dev --no-audit --no-fund" "$fake/asked" || fail "asked npm: $(cat "$fake/asked")"
echo "install_deps_test: ok"
