// Main-loop stall while the back end parses 64 MiB of code (run by
// bench/suites/60-syntax.sh through e2e/run.mjs): the page pings a command that
// runs on the main thread while get_syntax_highlights is in flight; the longest
// ping is the stall. The pings are posted to the message handler directly, as
// another window's calls would come: the page's own calls keep their order and
// wait until the large argument's last piece is posted (reported apart, as the
// page's call wait). The reference is the same command with the same argument
// under a file name without a grammar: the whole of the argument's way through
// the bridge and no parse. The request asks for the tokens of the first 8 KiB
// only, so the reply stays small.
import { appendFileSync } from "node:fs";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";

const out = process.env.ZV_BENCH_OUT;
const line = (s) => (out ? appendFileSync(out, s + "\n") : console.log(s));

test("main loop during a 64 MiB full parse", async () => {
  const app = await startApp();
  try {
    const r = await app.runInPage(`
          const inv = window.__zorvane.invoke;
          const h = window.webkit.messageHandlers.zorvane;
          const pingCall = { cmd: "detect_language", args: JSON.stringify({ path: "/p/a.rs" }) };
          const ping = async () => { const t = performance.now(); await h.postMessage(pingCall); return performance.now() - t; };
          const pageCall = async () => { const t = performance.now(); await inv("detect_language", { path: "/p/a.rs" }); return performance.now() - t; };
          const idle = [];
          for (let i = 0; i < 200; i++) idle.push(await ping());
          idle.sort((a, b) => a - b);
          // Lines with long literals: 64 MiB of real Rust without millions of tokens.
          const filler = "the quick brown fox jumps over the lazy dog ".repeat(4);
          const unit = 'let s = "' + filler + '"; // ' + filler + "\\n";
          const source = unit.repeat(Math.ceil((64 << 20) / unit.length)).slice(0, 64 << 20);
          const during = async (path) => {
            const t0 = performance.now();
            let finished = 0;
            const big = inv("get_syntax_highlights", { path, source, startByte: 0, endByte: 8192 })
              .then((res) => { finished = performance.now(); return res; });
            const sent = performance.now() - t0;
            const waited = pageCall();
            const busy = [];
            while (!finished) busy.push(await ping());
            const res = await big;
            return { sent, total: finished - t0, maxBusy: Math.max(...busy), pings: busy.length, res, pageWait: await waited };
          };
          const ref = await during("/bench/huge.txt");
          const parse = await during("/bench/huge.rs");
          await inv("forget_syntax_state", { path: "/bench/huge.rs" });
          const res = parse.res;
          const { sent, total, maxBusy, pings } = parse;
          return { idle: idle[idle.length >> 1], maxBusy, pings, sent, total, tokens: res.tokens.length,
                   supported: res.supported, refBusy: ref.maxBusy, refTotal: ref.total, pageWait: parse.pageWait };
        `);
    if (!r.supported || r.tokens === 0) throw new Error("no tokens from the 64 MiB parse");
    line(`bench syntax_64mib_full_parse_round_trip ${r.total.toFixed(0)} ms`);
    line(`bench syntax_64mib_page_send ${r.sent.toFixed(1)} ms`);
    line(`bench syntax_64mib_main_loop_longest_ping ${r.maxBusy.toFixed(2)} ms`);
    line(`bench syntax_idle_ping ${r.idle.toFixed(3)} ms`);
    line(`bench syntax_64mib_page_call_wait ${r.pageWait.toFixed(1)} ms`);
    line(`bench syntax_64mib_pings_during_parse ${r.pings} pings`);
    line(`bench syntax_64mib_no_grammar_round_trip ${r.refTotal.toFixed(0)} ms`);
    line(`bench syntax_64mib_no_grammar_longest_ping ${r.refBusy.toFixed(2)} ms`);
    // Near 1: the parse adds no stall to what carrying the argument costs.
    line(`ratio syntax_64mib_longest_ping_vs_no_grammar ${(r.maxBusy / Math.max(r.refBusy, 0.001)).toFixed(3)}`);
    line(`ratio syntax_64mib_longest_ping_vs_16ms_goal ${(r.maxBusy / 16).toFixed(3)}`);
  } finally {
    await app.stop();
  }
});
