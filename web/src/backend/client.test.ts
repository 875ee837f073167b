import { describe, expect, it } from "vitest";
import { createBackendClient, isTooLargeToLoad, settleSubscription, syntaxKey } from "./client";
import { quietTransport } from "./testing";
import type { Transport } from "./transport";

function fakeTransport(reply: (cmd: string, args?: Record<string, unknown>) => unknown = () => null) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const t: Transport = quietTransport({
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      const r = reply(cmd, args);
      if (r instanceof Error) throw r.message;
      return r;
    },
  });
  return { t, calls };
}

describe("argument shaping", () => {
  it("leaves expectedBaseline out when the record has none and sends it unchanged otherwise", async () => {
    const { t, calls } = fakeTransport();
    const c = createBackendClient(t);
    await c.saveFile({ path: "/a", content: "x", baseline: null });
    await c.saveFile({ path: "/a", content: "x" });
    const baseline = { stamp: "3:1.000000000:0", lossy: false };
    await c.saveFile({ path: "/a", content: "x", baseline, options: {}, format: { encoding: "utf-8", lineEnding: "LF" } });
    expect(calls[0].args).toEqual({ path: "/a", content: "x" });
    expect("expectedBaseline" in calls[1].args!).toBe(false);
    expect(calls[2].args).toEqual({
      path: "/a",
      content: "x",
      format: { encoding: "utf-8", lineEnding: "LF" },
      options: {},
      expectedBaseline: baseline,
    });
  });

  it("fills the search defaults", async () => {
    const { t, calls } = fakeTransport();
    const c = createBackendClient(t);
    const options = { isRegex: false, caseSensitive: false, wholeWord: false };
    await c.searchFile({ path: "/f", query: "q", options });
    expect(calls[0].args).toEqual({ path: "/f", query: "q", options, startOffset: 0, maxMatches: 200, resume: null });
  });

  it("leaves out absent optional keys and keeps null", async () => {
    const { t, calls } = fakeTransport(() => "window-1");
    const c = createBackendClient(t);
    await c.openNewWindow();
    await c.openNewWindow(2);
    await c.detectLanguage("/x.rs");
    await c.getSyntaxHighlights("doc-3", "src");
    await c.getSyntaxHighlights("/a.rs", "src", { startByte: 1, endByte: 5 });
    expect(calls.map((x) => x.args)).toEqual([
      {},
      { restoreIndex: 2 },
      { path: "/x.rs" },
      { path: "doc-3", source: "src" },
      { path: "/a.rs", source: "src", startByte: 1, endByte: 5 },
    ]);
  });

  it("uses the document id as the syntax key of an untitled tab", async () => {
    const { t, calls } = fakeTransport();
    const c = createBackendClient(t);
    await c.forgetSyntaxState(syntaxKey({ id: "doc-7", path: null }));
    await c.forgetSyntaxState(syntaxKey({ id: "doc-8", path: "/a.rs" }));
    expect(calls.map((x) => x.args)).toEqual([{ path: "doc-7" }, { path: "/a.rs" }]);
  });
});

describe("failure policy", () => {
  it("swallows release and accelerator failures, rejects the others with the back end's text", async () => {
    const { t } = fakeTransport(() => new Error("Command x not found"));
    const c = createBackendClient(t);
    await expect(c.releaseDocument("/a")).resolves.toBeUndefined();
    await expect(c.setMenuAccelerators({ save: "Control+KeyS" })).resolves.toEqual([]);
    await expect(c.openFile("/a")).rejects.toBe("Command x not found");
    expect(() => c.syncThemeMenu("dark")).not.toThrow();
    expect(() => c.quitCancelled()).not.toThrow();
  });

  it("recognises the size refusal of a whole read", () => {
    expect(isTooLargeToLoad("file too large to load whole: 70000000 bytes exceeds the 67108864-byte full-load limit")).toBe(true);
    expect(isTooLargeToLoad(new Error("permission denied"))).toBe(false);
  });
});

describe("settleSubscription", () => {
  it("ends a subscription that completes after its caller was torn down", async () => {
    let ended = 0;
    let resolve!: (f: () => void) => void;
    const off = settleSubscription(new Promise((r) => (resolve = r)));
    off();
    resolve(() => ended++);
    await Promise.resolve();
    await Promise.resolve();
    expect(ended).toBe(1);
  });

  it("ends once when called twice", async () => {
    let ended = 0;
    const off = settleSubscription(Promise.resolve(() => ended++));
    await Promise.resolve();
    await Promise.resolve();
    off();
    off();
    expect(ended).toBe(1);
  });
});
