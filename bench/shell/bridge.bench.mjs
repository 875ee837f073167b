// Bridge measurements through the real program (run by bench/suites/40-shell.sh
// through e2e/run.mjs). Lines go to $ZV_BENCH_OUT, not to the test output.
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";

const out = process.env.ZV_BENCH_OUT;
const line = (s) => (out ? appendFileSync(out, s + "\n") : console.log(s));

test("bridge round trips against an in-page message round trip", async () => {
  const app = await startApp();
  try {
    const r = await app.runInPage(`
          const n = 1000;
          await window.__zorvane.invoke("take_pending_open_files");
          let t = performance.now();
          for (let i = 0; i < n; i++) await window.__zorvane.invoke("take_pending_open_files");
          const bridge = (performance.now() - t) / n;
          // Where a round trip goes: the same call posted raw (no page
          // wrapper), and a call the back end refuses before any command
          // runs (the transport and the shell's own checks only).
          const h = window.webkit.messageHandlers.zorvane;
          const rawCall = { cmd: "take_pending_open_files", args: "{}" };
          await h.postMessage(rawCall);
          t = performance.now();
          for (let i = 0; i < n; i++) await h.postMessage(rawCall);
          const raw = (performance.now() - t) / n;
          const refused = { cmd: "no_such_command", args: "{}" };
          await h.postMessage(refused).catch(() => {});
          t = performance.now();
          for (let i = 0; i < n; i++) await h.postMessage(refused).catch(() => {});
          const transport = (performance.now() - t) / n;
          const ch = new MessageChannel();
          ch.port2.onmessage = (e) => ch.port2.postMessage(e.data);
          const echo = (v) => new Promise((res) => { ch.port1.onmessage = (e) => res(e.data); ch.port1.postMessage(v); });
          await echo(0);
          t = performance.now();
          for (let i = 0; i < n; i++) await echo(i);
          const local = (performance.now() - t) / n;
          // A 16 MB reply: command text out, JSON back.
          const big = "x".repeat(16 << 20);
          t = performance.now();
          await window.__zorvane.invoke("take_pending_open_files", { filler: big });
          const bigMs = performance.now() - t;
          // A 16 MB raw byte body (Base64 on the way), against the same bytes
          // posted through the page's own message channel.
          const body = new Uint8Array(16 << 20).map((_, i) => i & 0xff);
          t = performance.now();
          await window.__zorvane.invoke("take_pending_open_files", body);
          const bodyMs = performance.now() - t;
          t = performance.now();
          await echo(body);
          const bodyLocalMs = performance.now() - t;
          return { bridge, raw, transport, local, bigMs, bodyMs, bodyLocalMs };
        `);
    line(`bench shell_round_trip ${(r.bridge * 1000).toFixed(1)} us`);
    line(`bench shell_message_channel_round_trip ${(r.local * 1000).toFixed(1)} us`);
    line(`ratio shell_round_trip ${(r.bridge / r.local).toFixed(2)}`);
    line(`bench shell_round_trip_raw_post ${(r.raw * 1000).toFixed(1)} us`);
    line(`bench shell_round_trip_refused_command ${(r.transport * 1000).toFixed(1)} us`);
    line(`bench shell_16mb_argument_call ${r.bigMs.toFixed(1)} ms`);
    line(`bench shell_16mb_byte_body_call ${r.bodyMs.toFixed(1)} ms`);
    line(`bench shell_16mb_message_channel_bytes ${r.bodyLocalMs.toFixed(1)} ms`);
    line(`ratio shell_16mb_byte_body_call ${(r.bodyMs / r.bodyLocalMs).toFixed(2)}`);
  } finally {
    await app.stop();
  }
});

// The main loop while a long text crosses the bridge: a 16 MB argument on its
// way in, and a 48 MB document read whole (read_document) on its way out.
// Pings are posted to the message handler directly, as another window's calls
// would come; the longest is the stall, against the 16 ms of one frame.
test("the main loop while a long argument or reply crosses the bridge", async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "zorvane-bridge-bench-"));
  const file = path.join(dir, "long.txt");
  writeFileSync(file, "the quick brown fox jumps over the lazy dog \u00e9\n".repeat(Math.ceil((48 << 20) / 46)));
  const app = await startApp();
  try {
    const r = await app.runInPage(`
          const h = window.webkit.messageHandlers.zorvane;
          const pingCall = { cmd: "detect_language", args: JSON.stringify({ path: "/p/a.rs" }) };
          const ping = async () => { const t = performance.now(); await h.postMessage(pingCall); return performance.now() - t; };
          for (let i = 0; i < 50; i++) await ping();
          const during = async (call) => {
            let finished = 0;
            const t0 = performance.now();
            const p = call().then(() => { finished = performance.now(); });
            const busy = [];
            while (!finished) busy.push(await ping());
            await p;
            return { total: finished - t0, longest: Math.max(...busy) };
          };
          const big = "x".repeat(16 << 20);
          const arg = await during(() => window.__zorvane.invoke("take_pending_open_files", { filler: big }));
          const reply = await during(() => window.__zorvane.invoke("read_document", { path: arguments[0] }));
          return { arg, reply };
        `, file);
    line(`bench shell_16mb_argument_longest_ping ${r.arg.longest.toFixed(1)} ms`);
    line(`ratio shell_16mb_argument_longest_ping_vs_16ms_goal ${(r.arg.longest / 16).toFixed(3)}`);
    line(`bench shell_48mb_read_document_round_trip ${r.reply.total.toFixed(0)} ms`);
    line(`bench shell_48mb_read_document_longest_ping ${r.reply.longest.toFixed(1)} ms`);
    line(`ratio shell_48mb_read_document_longest_ping_vs_16ms_goal ${(r.reply.longest / 16).toFixed(3)}`);
  } finally {
    await app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
