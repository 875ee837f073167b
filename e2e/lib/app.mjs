// Starting Zorvane for an end-to-end test, through WebKitWebDriver.
//
//   import { startApp } from "./lib/app.mjs";
//   const app = await startApp({ files: ["notes.txt"], prepare: (dirs) => { … } });
//   try { … } finally { await app.stop(); }
//
// startApp(options) launches the real program with "--automation" and the
// given launch arguments (relative ones are relative to app.dirs.home, the
// program's working folder), in a private HOME, XDG_RUNTIME_DIR (so it is its
// own single instance), XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME
// under a fresh temporary folder (or options.dirs, the folders of an earlier
// app, to start again on the same data); options.prepare(dirs) runs before launch;
// options.env adds variables to the program's environment.
// It resolves once the page of the window "main" has loaded its bindings.
//
// The returned app has:
//   driver                 the selenium WebDriver of the session (implicit wait 10 s)
//   dirs                   { root, home, runtime, data, cache, config }
//   env                    the environment the program runs with
//   invoke(cmd, args)      calls a command from the page; resolves with the reply
//                          value, rejects with an Error whose .value is the
//                          rejection value (the back end's error text)
//   listen(event, target)  starts recording the payloads of an event in the page
//                          (target "any" or "window"); events(event) returns them
//   waitFor(check, what)   polls an async check until it gives a truthy value
//   launchAgain(args, opts) runs a second process of the program with the same
//                          environment (args without the program path; opts.cwd
//                          defaults to dirs.home); resolves with its exit code
//   exitStatus()           resolves with the program's exit code once it ended
//   stop({ keep })         ends the session and removes the temporary folder
//                          (keep: true leaves it for a later startApp({ dirs }))
//
// Needs ZORVANE_BIN and ZORVANE_WEBDRIVER_URL (e2e/run.mjs sets both).
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { Builder, Capabilities } from "selenium-webdriver";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, what = "condition", tries = 400, everyMs = 50) {
  for (let i = 0; i < tries; i++) {
    const v = await check();
    if (v) return v;
    await sleep(everyMs);
  }
  throw new Error(`gave up waiting for ${what}`);
}

function shellQuote(s) {
  return `'${String(s).replaceAll("'", `'\\''`)}'`;
}

export function makeDirs() {
  const root = mkdtempSync(path.join(os.tmpdir(), "zorvane-e2e-"));
  const dirs = {
    root,
    home: path.join(root, "home"),
    runtime: path.join(root, "runtime"),
    data: path.join(root, "data"),
    cache: path.join(root, "cache"),
    config: path.join(root, "config"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  return dirs;
}

export function appEnv(dirs) {
  return {
    ...process.env,
    HOME: dirs.home,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    MESA_SHADER_CACHE_DISABLE: "true",
  };
}

// WebKitWebDriver starts the binary with its own environment, so a small
// script puts the private folders in place and records the exit code.
function writeWrapper(dirs, bin, extraEnv = {}) {
  const wrapper = path.join(dirs.root, "zorvane-under-test");
  const status = path.join(dirs.root, "exit-status");
  const exports = ["HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "MESA_SHADER_CACHE_DISABLE"]
    .map((k) => `export ${k}=${shellQuote(appEnv(dirs)[k])}`)
    .concat(Object.entries(extraEnv).map(([k, v]) => `export ${k}=${shellQuote(v)}`))
    .join("\n");
  writeFileSync(
    wrapper,
    `#!/bin/sh
${exports}
cd ${shellQuote(dirs.home)}
${shellQuote(bin)} "$@" &
child=$!
trap 'kill -TERM $child 2>/dev/null' TERM INT
wait $child
rc=$?
while kill -0 $child 2>/dev/null; do wait $child; rc=$?; done
echo $rc > ${shellQuote(status)}
exit $rc
`,
  );
  chmodSync(wrapper, 0o755);
  return { wrapper, status };
}

export async function startApp({ files = [], prepare, dirs: reuse, env: extraEnv = {} } = {}) {
  const bin = process.env.ZORVANE_BIN;
  const server = process.env.ZORVANE_WEBDRIVER_URL;
  if (!bin || !server) throw new Error("ZORVANE_BIN and ZORVANE_WEBDRIVER_URL must be set (run through e2e/run.mjs)");
  const dirs = reuse ?? makeDirs();
  rmSync(path.join(dirs.root, "exit-status"), { force: true });
  if (prepare) await prepare(dirs);
  const { wrapper, status } = writeWrapper(dirs, bin, extraEnv);
  const caps = new Capabilities();
  caps.setBrowserName("Zorvane");
  caps.set("webkitgtk:browserOptions", { binary: wrapper, args: ["--automation", ...files] });
  const driver = await new Builder().usingServer(server).withCapabilities(caps).build();
  await driver.manage().setTimeouts({ implicit: 10000, script: 30000 });

  const app = {
    driver,
    dirs,
    env: { ...appEnv(dirs), ...extraEnv },
    waitFor,

    async invoke(cmd, args = {}) {
      const r = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__zorvane.invoke(arguments[0], JSON.parse(arguments[1])).then(
           (v) => done({ ok: true, v: JSON.stringify(v === undefined ? null : v) }),
           (e) => done({ ok: false, e: JSON.stringify(e === undefined ? null : (e instanceof Error ? e.message : e)) }));`,
        cmd,
        JSON.stringify(args),
      );
      if (r.ok) return JSON.parse(r.v);
      const value = JSON.parse(r.e);
      const err = new Error(typeof value === "string" ? value : JSON.stringify(value));
      err.value = value;
      throw err;
    },

    /** Runs BODY, the body of an async function, in the page, with ARGS as
     *  its arguments[0…]; gives back what it returns (through JSON), or throws
     *  the error it ends with. */
    async runInPage(body, ...args) {
      const r = JSON.parse(
        await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
          (async () => {${body}})().then(
            (v) => done(JSON.stringify({ v: v === undefined ? null : v })),
            (e) => done(JSON.stringify({ error: String(e) })));`,
          ...args,
        ),
      );
      if (r.error !== undefined) throw new Error(r.error);
      return r.v;
    },

    async listen(event, target = "any") {
      const r = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const [name, target] = [arguments[0], arguments[1]];
         window.__e2eEvents = window.__e2eEvents || {};
         window.__e2eEvents[name] = window.__e2eEvents[name] || [];
         window.__zorvane.listen(name, (e) => window.__e2eEvents[name].push(e.payload), { target })
           .then(() => done(null), (e) => done(String(e)));`,
        event,
        target,
      );
      if (r !== null) throw new Error(`listen ${event}: ${r}`);
    },

    async events(event) {
      return JSON.parse(
        await driver.executeScript(`return JSON.stringify((window.__e2eEvents || {})[arguments[0]] || []);`, event),
      );
    },

    launchAgain(args = [], { cwd = dirs.home } = {}) {
      return new Promise((resolve, reject) => {
        const c = spawn(bin, args, { env: app.env, cwd, stdio: ["ignore", "ignore", "inherit"] });
        c.on("error", reject);
        c.on("exit", (code, sig) => resolve(code ?? (sig ? 128 : 0)));
      });
    },

    async exitStatus() {
      await waitFor(() => existsSync(status), "the program to exit", 600);
      return Number(readFileSync(status, "utf8").trim());
    },

    async stop({ keep = false } = {}) {
      try {
        await driver.quit();
      } catch {
        // the program may have ended already
      }
      // Let the program finish writing before its folders go.
      await waitFor(() => existsSync(status), "the program to exit", 200).catch(() => {});
      if (keep) return;
      try {
        rmSync(dirs.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
      } catch {
        // left for the system's temporary-file cleaning
      }
    },
  };

  try {
    await waitFor(
      () => driver.executeScript("return !!window.__zorvane && document.readyState === 'complete';").catch(() => false),
      "the page's bindings",
    );
  } catch (e) {
    await app.stop();
    throw e;
  }
  return app;
}
