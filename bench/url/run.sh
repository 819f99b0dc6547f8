#!/usr/bin/env bash
# Compares the shell's URL parser with Node's URL on the same inputs, in the same run.
# Usage: bench/url/run.sh [build folder]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target url_bench >/dev/null
corpus="$(mktemp)"
trap 'rm -f "$corpus"' EXIT

ours="$("$build/bench/url/url_bench" --write "$corpus" 2>/dev/null)"
theirs="$(node "$root/bench/url/node_url.js" "$corpus" 2>/dev/null)"

printf '%-10s %8s %14s %14s %18s\n' set urls "ours ns/URL" "node ns/URL" "node / ours"
node -e '
  const parse = (text) => Object.fromEntries(text.trim().split("\n").map((l) => {
    const r = JSON.parse(l); return [r.set, r]; }));
  const ours = parse(process.argv[1]), theirs = parse(process.argv[2]);
  for (const set of Object.keys(ours)) {
    const a = ours[set].ns_per_url, b = theirs[set].ns_per_url;
    console.log(`${set.padEnd(10)} ${String(ours[set].urls).padStart(8)} ${a.toFixed(1).padStart(14)} ` +
      `${b.toFixed(1).padStart(14)} ${(b / a).toFixed(2).padStart(17)}x`);
  }' "$ours" "$theirs"
