import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Channel, convertFileSrc, decodeReply, installReceiver, invoke, listen, resetForTests, type ShellReceiver } from "./core";
import { ShellWindow, resetWindowForTests } from "./window";

type Posted = { cmd: string; args?: unknown; body?: string };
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
