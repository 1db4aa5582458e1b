#!/usr/bin/env bash
# The Windows installer under Wine, as a player would use it: a silent install (/S) into a fresh
# Wine prefix, the installed files, the Start-menu shortcut and the "Apps & features" entry, the
# installed quorvane.exe serving its page, an install over it while it runs (it is asked to quit
# and the new one starts), the start at sign-in kept across installs, then a silent uninstall
# while it runs that stops it, leaves nothing installed behind and keeps the player's settings. Runs in a network namespace of its own.
# Usage: tests/windows/installer_test.sh   (after scripts/package windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
setup=$(ls "$PWD"/build/windows/package/quorvane-setup-*-x64.exe)

# project(VERSION) is YYYYMMDDNN; Windows shows YYYY.M.D.N.
v=$(sed -n 's/^project(quorvane VERSION \([0-9]*\).*/\1/p' CMakeLists.txt)
dots="${v:0:4}.$((10#${v:4:2})).$((10#${v:6:2})).$((10#${v:8:2}))"

# The program carries its own icon (16 to 256 px) and version, as Explorer shows them.
exe=build/windows/package/quorvane/quorvane.exe
sizes=$(wrestool -x --type=14 "$exe" | icotool -l - | sed -n "s/.*--width=\([0-9]*\).*/\1/p" | xargs)
[[ "$sizes" == "16 24 32 48 64 128 256" ]] || { echo "installer test: icon sizes $sizes" >&2; exit 1; }
# The zip carries the licence and every component's notice.
zipped=$(unzip -Z1 build/windows/package/quorvane-windows-x64.zip)
for f in quorvane/LICENSE.txt quorvane/THIRD-PARTY-NOTICES.txt; do
  grep -qx "$f" <<<"$zipped" || { echo "installer test: the zip lacks $f" >&2; exit 1; }
done
version=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -c "[:print:]" " ")
for field in "FileVersion $dots" "ProductVersion $dots" "ProductName Quorvane"; do
  grep -q "${field% *}.*${field##* }" <<<"$version" ||
    { echo "installer test: the version resource lacks $field" >&2; exit 1; }
done
exec unshare -n bash -c '
set -euo pipefail
setup=$1 dots=$2
ip link set lo up
export WINEPREFIX="$(mktemp -d)" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
wine=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver
trap "\$server -k 2>/dev/null; rm -rf \"\$WINEPREFIX\"" EXIT
scripts/wine-prefix
fail() { echo "installer test: $*" >&2; exit 1; }
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvane"

$wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
exe=$(find "$WINEPREFIX/drive_c/users" -path "*/AppData/Local/Programs/Quorvane/quorvane.exe")
[[ -n "$exe" ]] || fail "quorvane.exe is not in %LOCALAPPDATA%\\Programs\\Quorvane"
dir=$(dirname "$exe")
for f in uninstall.exe README.txt quorvane.ico quorvane-demo-network.exe quorvane-lan.exe \
    quorvane-demo.cmd LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [[ -f "$dir/$f" ]] || fail "$f is missing"
done
python3 tests/packaging/notices_check.py windows "$dir/THIRD-PARTY-NOTICES.txt" ||
  fail "the installed notices miss a component"
for name in "Quorvane" "Quorvane (demo network)"; do
  [[ -n "$(find "$WINEPREFIX/drive_c/users" -path "*/Start Menu/Programs/$name.lnk")" ]] ||
    fail "no Start-menu entry $name"
done
$wine "$dir/quorvane-lan.exe" --version </dev/null 2>/dev/null | grep -q "^quorvane-lan " ||
  fail "the installed quorvane-lan.exe does not run"
# The client is a window program (PE subsystem 2: no console of its own) that still prints.
python3 - "$exe" <<PY || fail "the installed quorvane.exe is not a window program"
import struct, sys
image = open(sys.argv[1], "rb").read()
header = struct.unpack_from("<I", image, 0x3C)[0]
sys.exit(image[header:header + 4] != b"PE\0\0" or struct.unpack_from("<H", image, header + 92)[0] != 2)
PY
$wine "$exe" --version </dev/null 2>/dev/null | grep -q "^quorvane [0-9]" ||
  fail "the installed quorvane.exe --version prints nothing"
entry=$($wine reg query "$key" 2>/dev/null | tr -d "\r")
for value in "DisplayName.*Quorvane" "DisplayVersion.*${dots//./\\.}" "Publisher" \
    "DisplayIcon.*quorvane.ico" "UninstallString.*uninstall.exe" "EstimatedSize"; do
  grep -q "$value" <<<"$entry" || fail "the Uninstall key lacks $value: $entry"
done
run="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
autostart() { $wine reg query "$run" 2>/dev/null | grep -q Quorvane; }
! autostart || fail "the start at sign-in is on without being chosen"
# The start at sign-in: /AUTOSTART sets it, and a later install keeps it as it is.
for step in "/AUTOSTART=1 on" "- on" "/AUTOSTART=0 off" "- off"; do
  option=${step% *} want=${step#* }
  [[ "$option" == - ]] && option=""
  $wine "$setup" /S $option </dev/null >/dev/null 2>&1 || fail "the install with $option failed"
  if autostart; then got=on; else got=off; fi
  [[ "$got" == "$want" ]] || fail "after an install with ${option:-no option}: start at sign-in $got"
done

# The installed program serves its page.
out=$(mktemp)
$wine "$exe" --headless </dev/null >"$out" 2>/dev/null &
for _ in $(seq 300); do grep -q "in your browser" "$out" && break; sleep 0.1; done
url=$(sed -n "s/^Open \(http:[^ ]*\) in your browser.*/\1/p" "$out" | tr -d "\r")
[[ -n "$url" ]] || fail "the installed quorvane.exe printed no address: $(cat "$out")"
python3 - "$url" <<"PY" || fail "the installed quorvane.exe does not serve its page"
import json, sys, urllib.request
url = sys.argv[1]
base, key = url.split("/#key=")
page = urllib.request.urlopen(base + "/", timeout=10).read().decode()
assert "<title>Quorvane</title>" in page, page[:200]
state = urllib.request.urlopen(urllib.request.Request(
    base + "/state", headers={"X-Quorvane-Key": key}), timeout=10).read()
assert json.loads(state)["logged_in"] is False, state
PY
client=$!
# Its log is also kept in a file, as a program without a terminal needs.
log=$(find "$WINEPREFIX/drive_c/users" -path "*/AppData/Local/tolvanet/quorvane/logs/quorvane-*.log")
grep -q "starting up" $log 2>/dev/null || fail "no log file in the local application-data folder"

# Installing again while it runs: the running one is asked to quit and ends, the new files are
# in place, nothing is left over, and the new one starts.
$wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the install over a running Quorvane failed"
for _ in $(seq 100); do kill -0 $client 2>/dev/null || break; sleep 0.1; done
! kill -0 $client 2>/dev/null || fail "the running Quorvane was not stopped by the install"
wait $client || fail "the running Quorvane did not end cleanly when the install asked"
[[ -z "$(find "$dir" -name "*.old")" ]] || fail "left over: $(ls "$dir")"
: >"$out"
$wine "$exe" --headless </dev/null >"$out" 2>/dev/null &
client=$!
for _ in $(seq 300); do grep -q "in your browser" "$out" && break; sleep 0.1; done
grep -q "in your browser" "$out" || fail "the new quorvane.exe did not start: $(cat "$out")"

# The uninstaller stops the running one first, then copies itself away and removes the folder;
# the settings stay.
$wine "$dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
for _ in $(seq 100); do kill -0 $client 2>/dev/null || break; sleep 0.1; done
! kill -0 $client 2>/dev/null || fail "the uninstall left Quorvane running"
for _ in $(seq 300); do [[ -e "$dir" ]] || break; sleep 0.1; done
[[ ! -e "$dir" ]] || fail "left behind: $(ls -A "$dir")"
[[ -z "$(find "$WINEPREFIX/drive_c/users" -name "Quorvane*.lnk")" ]] || fail "a shortcut stays"
! $wine reg query "$key" >/dev/null 2>&1 || fail "the Uninstall key stays"
[[ -n "$(find "$WINEPREFIX/drive_c/users" -path "*/tolvanet/quorvane")" ]] ||
  fail "the settings folder was removed"
echo "installer test: installed, served, uninstalled"
' bash "$setup" "$dots"
