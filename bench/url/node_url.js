// Nanoseconds per URL for Node's own `new URL()` over the JSON lines written by url_bench --write,
// timed the same way: best of five rounds of whole passes lasting at least 200 ms.
import { readFileSync } from "node:fs";

const sets = new Map();
for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
  if (!line) continue;
  const { set, input, base } = JSON.parse(line);
  if (!sets.has(set)) sets.set(set, []);
  sets.get(set).push([input, base]);
}

function parseAll(inputs) {
  let checksum = 0;
  for (const [input, base] of inputs) {
    try {
      checksum += new URL(input, base).href.length;
    } catch {
      checksum += 1;
    }
  }
  return checksum;
}

let checksum = 0;
for (const [name, inputs] of sets) {
  let best = Infinity;
  for (let round = 0; round < 5; round++) {
    let parsed = 0;
    const start = process.hrtime.bigint();
    let now = start;
    while (now - start < 200_000_000n) {
      checksum += parseAll(inputs);
      parsed += inputs.length;
      now = process.hrtime.bigint();
    }
    best = Math.min(best, Number(now - start) / parsed);
  }
  console.log(JSON.stringify({ set: name, urls: inputs.length, ns_per_url: best }));
}
console.error(`checksum ${checksum}`);
