// A throwaway PostgreSQL server for one test file, from Debian's packages: a cluster in a
// temporary folder, reached only through a Unix socket there, with no system service. PostgreSQL
// will not run as root, so there it runs as the system's postgres user.
import { execFile, spawn } from "node:child_process";
import { chownSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const bin = "/usr/lib/postgresql/15/bin";
const user = "tarvel";
const asRoot = process.getuid() === 0;

// Runs one of the server's programs, as postgres when this process is root.
function server(program, args) {
  const file = path.join(bin, program);
  return asRoot
    ? run("/usr/sbin/runuser", ["-u", "postgres", "--", file, ...args])
    : run(file, args);
}

async function postgresIds() {
  const { stdout } = await run("id", ["-u", "postgres"]);
  const { stdout: group } = await run("id", ["-g", "postgres"]);
  return [Number(stdout.trim()), Number(group.trim())];
}

export async function startPostgresql() {
  const dir = mkdtempSync(path.join(tmpdir(), "tarvel-pg-"));
  if (asRoot) chownSync(dir, ...(await postgresIds()));
  const data = path.join(dir, "data");
  try {
    // No sync to disk: the cluster goes with the test. The C locale orders texts by their
    // bytes, as SQLite does.
    await server("initdb", [
      "-D",
      data,
      "-U",
      user,
      "--auth=trust",
      "--locale=C",
      "--encoding=UTF8",
      "--no-sync",
    ]);
    await server("pg_ctl", [
      "start",
      "-w",
      "-s",
      "-D",
      data,
      "-l",
      path.join(dir, "server.log"),
      "-o",
      `-k ${dir} -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off`,
    ]);
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }

  // Should this test process end without its after-all step (a crash, a kill), a shell waiting
  // on a pipe from it stops the server and deletes the folder when that pipe closes.
  const stopCommand =
    (asRoot ? "/usr/sbin/runuser -u postgres -- " : "") +
    `${bin}/pg_ctl stop -s -m immediate -D '${data}'`;
  const watcher = spawn("/bin/sh", ["-c", `read ignored; ${stopCommand}; rm -rf '${dir}'`], {
    stdio: ["pipe", "ignore", "ignore"],
    detached: true,
  });
  watcher.unref();

  let made = 0;
  const address = (name) =>
    `postgresql:///${name}?host=${encodeURIComponent(dir)}&user=${encodeURIComponent(user)}`;
  return {
    folder: dir,
    // The address of a new empty database on this server.
    async database() {
      const name = `test_${++made}`;
      await run(path.join(bin, "createdb"), ["-h", dir, "-U", user, name], {
        env: { ...process.env, PGUSER: user },
      });
      return address(name);
    },
    async stop() {
      watcher.kill();
      await server("pg_ctl", ["stop", "-w", "-s", "-m", "immediate", "-D", data]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
