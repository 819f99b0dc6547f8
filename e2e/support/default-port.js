// The desktop app's built-in service address (127.0.0.1:8750) is one port for the whole machine:
// tests that run the app against it take turns through a lock file, since the runner starts test
// files side by side.
import { closeSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

export const defaultServicePort = 8750;
const lockFile = path.join(tmpdir(), `tarvel-budget-port-${defaultServicePort}.lock`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

// Whether something accepts connections on the port.
export function portAnswers(port, host = "127.0.0.1") {
  return new Promise((resolve) => {
    const socket = connect({ port, host });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

// Waits for the port's turn; answers a function that gives the turn back once nothing answers
// on the port any more (a service the app started ends a moment after the app).
export async function holdDefaultPort() {
  for (;;) {
    try {
      const fd = openSync(lockFile, "wx");
      writeFileSync(fd, String(process.pid));
      closeSync(fd);
      return async () => {
        for (let i = 0; i < 100 && (await portAnswers(defaultServicePort)); i++) await sleep(100);
        rmSync(lockFile, { force: true });
      };
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
    }
    // A runner that died holding the turn leaves its file behind.
    let holder = NaN;
    try {
      holder = Number(readFileSync(lockFile, "utf8"));
    } catch {
      continue;
    }
    if (holder && !alive(holder)) rmSync(lockFile, { force: true });
    else await sleep(250);
  }
}
