import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  Channel,
  convertFileSrc,
  decodeReply,
  installReceiver,
  invoke,
  listen,
  PIECE_LENGTH,
  pieceEnds,
  resetForTests,
  type ShellReceiver,
} from "./core";
import { ShellWindow, resetWindowForTests } from "./window";

type Posted = { cmd: string; args?: unknown; body?: string; upload?: number; more?: boolean; take?: number };
let posted: Posted[];
let answer: (m: Posted) => string;

function receiver(): ShellReceiver {
  return (globalThis as unknown as { __zorvaneShell: ShellReceiver }).__zorvaneShell;
}

beforeEach(() => {
  resetForTests();
  resetWindowForTests();
  installReceiver();
  posted = [];
  answer = () => "onull";
  (globalThis as any).webkit = {
    messageHandlers: {
      zorvane: {
        postMessage: async (m: Posted) => {
          posted.push(m);
          return answer(m);
        },
      },
    },
  };
});
afterEach(() => {
  delete (globalThis as any).webkit;
});

describe("invoke", () => {
  it("sends the arguments as JSON text and resolves with the reply value", async () => {
    answer = () => 'o{"b":1,"a":[2]}';
    const r = await invoke("open_file", { path: "/x", n: 18446744073709551615n.toString() });
    expect(r).toEqual({ b: 1, a: [2] });
    expect(posted[0].cmd).toBe("open_file");
    expect(posted[0].args).toBe('{"path":"/x","n":"18446744073709551615"}');
  });

  it("rejects with the error value", async () => {
    answer = () => 'e"Command nope not found"';
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  const bytesOf = (base64: string) => [...atob(base64)].map((c) => c.charCodeAt(0));
  const all = Array.from({ length: 256 }, (_, i) => i);
  it.each([
    ["a Uint8Array", new Uint8Array([0, 1, 254, 255]), [0, 1, 254, 255]],
    ["an ArrayBuffer", new Uint8Array([7, 0, 200]).buffer, [7, 0, 200]],
    ["a view of part of a buffer", new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4), [1, 2, 3]],
    ["a DataView", new DataView(new Uint8Array([5, 6, 7, 8]).buffer, 2), [7, 8]],
    ["a wider typed array", new Uint16Array([0x0102]), [0x02, 0x01]],
    ["every byte value", new Uint8Array(all), all],
    ["an empty body", new Uint8Array(0), []],
  ])("sends %s as the Base64 text of its bytes, without JSON arguments", async (_, body, bytes) => {
    await invoke("raw", body);
    expect(posted[0].args).toBeUndefined();
    expect(bytesOf(posted[0].body as string)).toEqual(bytes);
  });

  it("sends a body larger than one slice whole", async () => {
    const big = new Uint8Array(100_000).map((_, i) => (i * 7) & 0xff);
    await invoke("raw", big);
    expect(bytesOf(posted[0].body as string)).toEqual([...big]);
  });

  describe("a long argument text", () => {
    const pair = "\u{1F600}"; // two UTF-16 units
    it.each([
      ["plain text", "x".repeat(10), 4],
      ["a pair across every boundary", ("ab" + pair).repeat(7), 4],
      ["pairs only", pair.repeat(9), 3],
      ["a pair where a piece of two would end", "a" + pair + pair, 2],
      ["shorter than a piece", "abc", 8],
      ["empty", "", 4],
    ])("is cut into pieces of %s that join to it, none ending inside a pair", (_, text, length) => {
      const ends = pieceEnds(text, length);
      let at = 0;
      const pieces = ends.map((end) => {
        expect(end - at).toBeGreaterThan(0);
        expect(end - at).toBeLessThanOrEqual(length);
        const piece = text.slice(at, end);
        at = end;
        return piece;
      });
      expect(pieces.join("")).toBe(text);
      for (const p of pieces) expect(p.charCodeAt(p.length - 1) >= 0xd800 && p.charCodeAt(p.length - 1) <= 0xdbff).toBe(false);
    });

    // A source that is long enough for three pieces, with pairs on the way.
    const source = ("é" + "\u{1F600}" + "x".repeat(997)).repeat(Math.ceil((2.5 * PIECE_LENGTH) / 1000));

    it("goes in pieces, one at a time, that join to the call's JSON text; the last piece's answer is the call's", async () => {
      let inFlight = 0;
      let most = 0;
      (globalThis as any).webkit.messageHandlers.zorvane.postMessage = async (m: Posted) => {
        posted.push(m);
        most = Math.max(most, ++inFlight);
        await new Promise((r) => setTimeout(r, 1));
        inFlight--;
        return m.more ? "o" : 'o{"done":1}';
      };
      const r = await invoke("get_syntax_highlights", { path: "/a.rs", source });
      expect(r).toEqual({ done: 1 });
      expect(most).toBe(1);
      expect(posted.length).toBe(3);
      expect(posted.map((m) => m.more)).toEqual([true, true, undefined]);
      expect(new Set(posted.map((m) => m.upload)).size).toBe(1);
      expect(posted.every((m) => m.cmd === "get_syntax_highlights")).toBe(true);
      expect(posted.map((m) => m.args).join("")).toBe(JSON.stringify({ path: "/a.rs", source }));
    });

    it("holds later calls back until its last piece is posted, not until it is answered", async () => {
      const big = { path: "/a.rs", source };
      let answerBig!: (v: string) => void;
      (globalThis as any).webkit.messageHandlers.zorvane.postMessage = (m: Posted) => {
        posted.push(m);
        if (m.more) return new Promise((r) => setTimeout(() => r("o"), 1));
        if (m.upload) return new Promise<string>((r) => (answerBig = r));
        return Promise.resolve(`o${JSON.stringify(m.cmd)}`);
      };
      const first = invoke("get_syntax_highlights", big);
      const second = invoke("apply_syntax_edit", { path: "/a.rs" });
      const third = invoke("detect_language", { path: "/a.rs" });
      expect(await second).toBe("apply_syntax_edit");
      expect(await third).toBe("detect_language");
      expect(posted.map((m) => `${m.cmd}${m.more ? "+" : ""}`)).toEqual([
        "get_syntax_highlights+",
        "get_syntax_highlights+",
        "get_syntax_highlights",
        "apply_syntax_edit",
        "detect_language",
      ]);
      answerBig("o1");
      expect(await first).toBe(1);
      // Nothing waits any more: the next call is posted at once.
      const before = posted.length;
      void invoke("detect_language", { path: "/b" });
      expect(posted.length).toBe(before + 1);
    });

    it("stops at a refused piece and rejects with its answer; the next call still goes", async () => {
      (globalThis as any).webkit.messageHandlers.zorvane.postMessage = async (m: Posted) => {
        posted.push(m);
        if (m.more) return posted.length === 2 ? 'e"the pieces name another command"' : "o";
        return "onull";
      };
      await expect(invoke("save_file", { path: "/a", content: source })).rejects.toBe("the pieces name another command");
      expect(posted.length).toBe(2);
      expect(await invoke("detect_language", { path: "/a" })).toBeNull();
      expect(posted.length).toBe(3);
    });
  });

  describe("a long reply", () => {
    it.each([
      ["taken in pieces and joined", ["+o{\"t\":\"ab", "+\u00e9", '.c"}'], { t: "ab\u00e9c" }, null],
      ["an error in pieces", ['+e"too', '. long"'], null, "too long"],
      ["a piece refused", ["+o[1,", 'e"no reply waits under this number"'], null, "no reply waits under this number"],
    ])("is %s", async (_, pieces, value, error) => {
      let next = 0;
      answer = (m) => (m.take === undefined ? "p7" : pieces[next++]);
      const call = invoke("read_document", { path: "/a" });
      if (error === null) expect(await call).toEqual(value);
      else await expect(call).rejects.toBe(error);
      expect(posted.slice(1).every((m) => m.take === 7 && m.cmd === "read_document")).toBe(true);
      expect(posted.length).toBe(1 + pieces.length);
    });
  });

  it("rejects when the page has no bridge", async () => {
    delete (globalThis as any).webkit;
    await expect(invoke("x")).rejects.toMatch(/not connected/);
  });

  it.each([
    ["onull", null],
    ["o", null],
    ['o"text"', "text"],
  ])("decodes %s", (wire, value) => {
    expect(decodeReply(wire)).toEqual(value);
  });

  it.each([[""], [42], [undefined]])("refuses the malformed reply %s", (wire) => {
    expect(() => decodeReply(wire)).toThrow();
  });
});

describe("listen", () => {
  it("registers with the shell and delivers {event, payload}", async () => {
    const got: unknown[] = [];
    const un = await listen("open-files", (e) => got.push([e.event, e.payload]));
    expect(posted[0]).toEqual({ cmd: "plugin:event|listen", args: '{"event":"open-files","target":"any","handler":1}' });
    receiver().event("open-files", '[{"kind":"file","path":"/a"}]', true);
    receiver().event("other", "1", false);
    expect(got).toEqual([["open-files", [{ kind: "file", path: "/a" }]]]);
    un();
    un();
    receiver().event("open-files", "[]", true);
    expect(got).toHaveLength(1);
    expect(posted.filter((p) => p.cmd === "plugin:event|unlisten")).toHaveLength(1);
  });

  it("keeps window-only listeners off events sent to every window", async () => {
    const any: unknown[] = [];
    const mine: unknown[] = [];
    await listen("e", (e) => any.push(e.payload));
    await listen("e", (e) => mine.push(e.payload), { target: "window" });
    // The shell sends the flag as a number.
    receiver().event("e", "1", 0);
    receiver().event("e", "2", 1);
    receiver().event("e", "3", false);
    expect(any).toEqual([1, 2, 3]);
    expect(mine).toEqual([2]);
  });

  it("drops the handler when the shell refuses the subscription", async () => {
    answer = () => 'e"Command plugin:event|listen not allowed by ACL"';
    const got: unknown[] = [];
    await expect(listen("e", (e) => got.push(e))).rejects.toMatch(/ACL/);
    receiver().event("e", "1", true);
    expect(got).toEqual([]);
  });
});

describe("Channel", () => {
  it("serialises as a channel reference and delivers in send order", () => {
    const got: unknown[] = [];
    const ch = new Channel<number>((m) => got.push(m));
    expect(JSON.stringify({ onEvent: ch })).toBe(`{"onEvent":"__CHANNEL__:${ch.id}"}`);
    receiver().channel(ch.id, 1, "11");
    receiver().channel(ch.id, 0, "10");
    receiver().channel(ch.id, 0, "10");
    receiver().channel(ch.id, 2, "12");
    expect(got).toEqual([10, 11, 12]);
    ch.close();
    receiver().channel(ch.id, 3, "13");
    expect(got).toEqual([10, 11, 12]);
  });
});

describe("convertFileSrc", () => {
  it.each([
    ["/home/u/a b.png", "zorvane://asset/%2Fhome%2Fu%2Fa%20b.png"],
    ["/x/#?%.jpg", "zorvane://asset/%2Fx%2F%23%3F%25.jpg"],
  ])("%s", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
  });
});

describe("close request", () => {
  it("one handler holding the close keeps the window, whatever the others do", async () => {
    const w = new ShellWindow("main");
    const seen: string[] = [];
    const un1 = await w.onCloseRequested(() => {
      seen.push("a");
    });
    await w.onCloseRequested((e) => {
      seen.push("b");
      e.preventDefault();
    });
    receiver().event("zorvane://close-requested", "null", 1);
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual(["a", "b"]);
    expect(posted.filter((p) => p.cmd === "plugin:window|destroy")).toHaveLength(0);
    expect(posted.filter((p) => p.cmd === "plugin:event|listen")).toHaveLength(1);
    un1();
  });

  async function requestClose(prevent: boolean | "throw") {
    const w = new ShellWindow("main");
    await w.onCloseRequested((e) => {
      if (prevent === "throw") throw new Error("boom");
      if (prevent) e.preventDefault();
    });
    receiver().event("zorvane://close-requested", "null", true);
    await new Promise((r) => setTimeout(r, 0));
    return posted.filter((p) => p.cmd === "plugin:window|destroy").length;
  }
  it.each([
    [false, 1],
    [true, 0],
    ["throw" as const, 1],
  ])("prevent=%s destroys %i times", async (prevent, n) => {
    expect(await requestClose(prevent)).toBe(n);
  });
});
