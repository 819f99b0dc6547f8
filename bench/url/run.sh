#!/usr/bin/env bash
# Compares the shell's URL parser with Node's URL on the same inputs, in the same run. The two
# sides take turns three times and each keeps its best time, so that load from other programs
# weighs on both alike.
# Usage: bench/url/run.sh [build folder]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target url_bench >/dev/null
corpus="$(mktemp)"
trap 'rm -f "$corpus"' EXIT

"$build/bench/url/url_bench" --write "$corpus" >/dev/null 2>&1
ours="" theirs=""
for _ in 1 2 3; do
  ours+="$("$build/bench/url/url_bench" 2>/dev/null)"$'\n'
  theirs+="$(node "$root/bench/url/node_url.js" "$corpus" 2>/dev/null)"$'\n'
done

printf '%-10s %8s %14s %14s %18s\n' set urls "ours ns/URL" "node ns/URL" "node / ours"
node -e '
  const best = (text) => {
    const sets = {};
    for (const line of text.trim().split("\n")) {
      const r = JSON.parse(line);
      if (!sets[r.set] || r.ns_per_url < sets[r.set].ns_per_url) sets[r.set] = r;
    }
    return sets;
  };
  const ours = best(process.argv[1]), theirs = best(process.argv[2]);
  for (const set of Object.keys(ours)) {
    const a = ours[set].ns_per_url, b = theirs[set].ns_per_url;
    console.log(`${set.padEnd(10)} ${String(ours[set].urls).padStart(8)} ${a.toFixed(1).padStart(14)} ` +
      `${b.toFixed(1).padStart(14)} ${(b / a).toFixed(2).padStart(17)}x`);
  }' "$ours" "$theirs"
