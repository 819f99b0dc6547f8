// Runs clang-tidy over the given units (paths from the tree's top) with the flags in
// <build>/compile_commands.json, remembering each unit that passed under a key made of all that
// decides its result: clang-tidy's version, .clang-tidy, the unit's compile command and the
// content of every file it includes. A unit with the same key is not checked again; a unit with
// findings is never remembered. Exit 1 when any unit has findings.
//   node scripts/clang-tidy-cached.js <build dir> <unit>...
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { availableParallelism, homedir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const top = fileURLToPath(new URL("..", import.meta.url));
const [buildArg, ...units] = process.argv.slice(2);
const build = path.resolve(top, buildArg);
const cacheDir = path.join(
  process.env.XDG_CACHE_HOME || path.join(homedir(), ".cache"),
  "tarvel-budget",
  "clang-tidy",
);

const sha = (...parts) => {
  const h = createHash("sha256");
  for (const p of parts) h.update(p).update("\0");
  return h.digest("hex");
};
// Paths inside this checkout are taken from its top, so other checkouts share the entries.
const relative = (text) => text.split(top).join("");

const config = sha(
  execFileSync("clang-tidy", ["--version"], { encoding: "utf8" }),
  readFileSync(path.join(top, ".clang-tidy")),
);

// The object a compile command writes (older CMake names it only in the command).
const outputOf = (entry) => entry.output ?? / -o (\S+)/.exec(entry.command ?? "")?.[1];

const commands = new Map();
for (const entry of JSON.parse(readFileSync(path.join(build, "compile_commands.json"), "utf8"))) {
  const file = path.resolve(entry.directory, entry.file);
  commands.set(path.relative(top, file), entry);
}

// What each compiled object included, as the last build recorded it (ninja's dependency log);
// an object whose record is out of date is left out, and its unit checked.
function includedFiles() {
  const byObject = new Map();
  let text = "";
  try {
    text = execFileSync("ninja", ["-C", build, "-t", "deps"], {
      encoding: "utf8",
      maxBuffer: 1 << 30,
    });
  } catch {
    return byObject;
  }
  let current = null;
  for (const line of text.split("\n")) {
    const head = /^(\S.*): #deps \d+, deps mtime \d+ \((\w+)\)$/.exec(line);
    if (head) {
      current = head[2] === "VALID" ? [] : null;
      if (current) byObject.set(head[1], current);
    } else if (current && line.startsWith("    ")) {
      current.push(line.trim());
    }
  }
  return byObject;
}
const deps = includedFiles();
const fileHashes = new Map();
function fileHash(file) {
  const full = path.resolve(build, file);
  if (!fileHashes.has(full)) {
    fileHashes.set(full, existsSync(full) ? sha(readFileSync(full)) : null);
  }
  return fileHashes.get(full);
}

// The unit's key, or null when what it includes is not known (it is then always checked).
function keyOf(unit) {
  const entry = commands.get(unit);
  const output = outputOf(entry);
  if (!output) return null;
  const files = deps.get(output);
  if (!files || files.length === 0) return null;
  const parts = [config, unit, relative(entry.command ?? entry.arguments.join(" "))];
  for (const file of files) {
    const hash = fileHash(file);
    if (hash === null) return null;
    parts.push(relative(path.resolve(build, file)), hash);
  }
  return sha(...parts);
}

function tidy(unit) {
  return new Promise((resolve) => {
    const child = spawn("clang-tidy", ["-p", build, "--quiet", path.join(top, unit)], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    child.on("close", (code) => resolve({ code, out, err }));
  });
}

mkdirSync(cacheDir, { recursive: true });
const todo = [];
let remembered = 0;
for (const unit of units) {
  if (!commands.has(unit)) {
    console.error(`clang-tidy: ${unit} is not in ${buildArg}/compile_commands.json`);
    process.exitCode = 1;
    continue;
  }
  const key = keyOf(unit);
  if (key && existsSync(path.join(cacheDir, key))) remembered++;
  else todo.push({ unit, key });
}

let failed = 0;
async function worker() {
  for (let job = todo.shift(); job; job = todo.shift()) {
    const { code, out, err } = await tidy(job.unit);
    if (code === 0 && !/\b(warning|error):/.test(out)) {
      if (job.key) writeFileSync(path.join(cacheDir, job.key), `${job.unit}\n`);
    } else {
      failed++;
      process.stdout.write(out);
      // Its count of warnings is noise; anything else (a unit that did not parse) is shown.
      process.stderr.write(err.replace(/^\d+ warnings? (and \d+ errors? )?generated\.\n/gm, ""));
    }
  }
}
const checked = todo.length;
const jobs = Number(process.env.TARVEL_TIDY_JOBS) || availableParallelism();
await Promise.all(Array.from({ length: Math.min(jobs, checked) }, worker));
console.log(
  `clang-tidy: ${checked} unit(s) checked, ${remembered} unchanged since they last passed` +
    (failed ? `, ${failed} with findings` : ""),
);
if (failed) process.exitCode = 1;
