// Runs the end-to-end tests: a private X server (Xvfb) on a free display,
// WebKitWebDriver on a free port, then `node --test` over e2e/*.test.mjs, one
// file at a time; everything it started is stopped at the end.
// Usage: ZORVANE_BIN=build/zorvane node e2e/run.mjs [test files…]
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const bin = path.resolve(process.env.ZORVANE_BIN ?? path.join(here, "..", "build", "zorvane"));
if (!existsSync(bin)) {
  console.error(`e2e: ${bin} does not exist; build first (./dev build)`);
  process.exit(1);
}

const children = [];
function stopAll() {
  for (const c of children.reverse()) {
    if (c.exitCode === null && c.signalCode === null) {
      try {
        process.kill(-c.pid, "SIGTERM");
      } catch {
        c.kill("SIGTERM");
      }
    }
  }
}
process.on("exit", stopAll);
for (const sig of ["SIGINT", "SIGTERM"]) process.on(sig, () => process.exit(130));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, tries = 200, everyMs = 50) {
  for (let i = 0; i < tries; i++) {
    if (await check()) return;
    await sleep(everyMs);
  }
  throw new Error(`e2e: ${what} did not come up`);
}


function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

function start(cmd, args, env) {
  const c = spawn(cmd, args, { env, stdio: ["ignore", "ignore", "inherit"], detached: true });
  c.on("error", (e) => {
    console.error(`e2e: cannot start ${cmd} (${e.message}); ./dev test installs it`);
    process.exit(1);
  });
  children.push(c);
  return c;
}

let display = process.env.ZORVANE_E2E_DISPLAY;
const env = { ...process.env };
if (!display) {
  // The server picks a free display itself and names it once it listens: a
  // number chosen here could be taken by a run started at the same moment.
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    env,
    stdio: ["ignore", "ignore", "inherit", "pipe"],
    detached: true,
  });
  children.push(x);
  let ready = false;
  display = await new Promise((resolve) => {
    let got = "";
    const fail = (why) => {
      console.error(`e2e: Xvfb did not come up (${why}); ./dev test installs it`);
      process.exit(1);
    };
    x.on("error", (e) => fail(e.message));
    x.on("exit", (code) => {
      if (code) console.error(`e2e: Xvfb ended with ${code}`);
      if (!ready) fail(`ended with ${code}`);
    });
    x.stdio[3].on("data", (d) => {
      got += d.toString();
      const m = /^(\d+)\n/.exec(got);
      if (m) {
        ready = true;
        resolve(`:${m[1]}`);
      }
    });
  });
}
env.DISPLAY = display;
// A private session bus: without one, GLib autolaunches a bus through the X
// server for every app, and that start-up was seen to hang inside WebKit.
if (!process.env.ZORVANE_E2E_KEEP_BUS) {
  const busDir = mkdtempSync(path.join(os.tmpdir(), "zorvane-e2e-bus-"));
  const busAddress = `unix:path=${path.join(busDir, "bus")}`;
  start("dbus-daemon", ["--session", "--nofork", "--nopidfile", `--address=${busAddress}`], env);
  await waitFor("the session bus", () => existsSync(path.join(busDir, "bus")));
  env.DBUS_SESSION_BUS_ADDRESS = busAddress;
  process.on("exit", () => rmSync(busDir, { recursive: true, force: true }));
}
// Keep GTK and WebKit from starting an accessibility bus.
env.GTK_A11Y = "none";
env.NO_AT_BRIDGE = "1";

const port = await freePort();
start("WebKitWebDriver", [`--port=${port}`], env);
const url = `http://127.0.0.1:${port}`;
await waitFor("WebKitWebDriver", async () => {
  try {
    const r = await fetch(`${url}/status`);
    return r.ok;
  } catch {
    return false;
  }
});

const files =
  process.argv.length > 2
    ? process.argv.slice(2)
    : readdirSync(here)
        .filter((f) => f.endsWith(".test.mjs"))
        .sort()
        .map((f) => path.join(here, f));

const test = spawn(process.execPath, ["--test", "--test-concurrency=1", ...files], {
  env: { ...env, ZORVANE_BIN: bin, ZORVANE_WEBDRIVER_URL: url },
  stdio: "inherit",
});
const code = await new Promise((resolve) => test.on("exit", (c, s) => resolve(c ?? (s ? 1 : 0))));
stopAll();
process.exit(code);
