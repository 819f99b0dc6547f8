// Prints the C++ test programs of a build folder (one target name a line) that test any of the
// given changed files (paths from the tree's top), so a quick run builds and runs only those.
// A program tests a file when one of its own test files is that file, reads it (a header), sits
// in the same folder as it, or reads the header of the same name (foo.cpp changed: foo.h read).
// Every program that links a library would count if linking were enough, so it is not; a program
// whose objects are not built yet counts, as does every program when a build file changed.
//   node scripts/lib/affected-tests.js <build dir> <file>...
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const top = fileURLToPath(new URL("../..", import.meta.url));
const [buildArg, ...files] = process.argv.slice(2);
const build = path.resolve(top, buildArg);
const ninja = (...args) =>
  execFileSync("ninja", ["-C", build, ...args], { encoding: "utf8", maxBuffer: 1 << 30 });

const changed = new Set(files.map((f) => path.resolve(top, f)));
const changedDirs = new Set([...changed].map((f) => path.dirname(f)));
const siblingHeaders = new Set(
  [...changed].filter((f) => f.endsWith(".cpp")).map((f) => f.replace(/\.cpp$/, ".h")),
);
const buildFilesChanged = files.some((f) => /(^|\/)CMakeLists\.txt$|\.cmake$/.test(f));

// The test programs: executables named *_test or *_tests.
const programs = [];
for (const line of ninja("-t", "targets", "all").split("\n")) {
  const m = /^(\S+): (CXX_EXECUTABLE_LINKER\S*)$/.exec(line);
  if (m && /_tests?$/.test(path.basename(m[1]))) programs.push(m[1]);
}

// Each object's source file, from the compile commands.
const sourceOf = new Map();
for (const e of JSON.parse(readFileSync(path.join(build, "compile_commands.json"), "utf8"))) {
  // Older CMake names the object only in the command.
  const output = e.output ?? / -o (\S+)/.exec(e.command ?? "")?.[1];
  if (output) sourceOf.set(output, path.resolve(e.directory, e.file));
}

// The files each built object read, from ninja's dependency log.
const readBy = new Map();
let current = null;
for (const line of ninja("-t", "deps").split("\n")) {
  const head = /^(\S.*): #deps \d+, deps mtime \d+ \((\w+)\)$/.exec(line);
  if (head) {
    current = [];
    readBy.set(head[1], current);
  } else if (current && line.startsWith("    ")) {
    current.push(path.resolve(build, line.trim()));
  }
}

// A program's own objects: the explicit inputs of its link step (libraries come after "|").
const ownObjects = new Map();
let program = null;
for (const line of ninja("-t", "query", ...programs).split("\n")) {
  if (/^\S.*:$/.test(line)) {
    program = line.slice(0, -1);
    ownObjects.set(program, []);
  } else if (/^ {2}\S/.test(line)) {
    if (!line.startsWith("  input:")) program = null;
  } else if (program && /^ {4}[^|\s]/.test(line)) {
    ownObjects.get(program).push(line.trim());
  }
}

function tests(object) {
  const source = sourceOf.get(object);
  const read = readBy.get(object);
  if (!read) return true;
  if (source && (changed.has(source) || changedDirs.has(path.dirname(source)))) return true;
  return read.some((f) => changed.has(f) || siblingHeaders.has(f));
}

for (const [name, objects] of ownObjects) {
  if (buildFilesChanged || objects.some(tests)) console.log(path.basename(name));
}
