// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/react";
import { lazyPart } from "./lazyPart";

function Hello(p: { name: string }) {
  return <b>hello {p.name}</b>;
}

const settle = () => act(async () => {});

describe("lazyPart", () => {
  it("renders nothing until its chunk arrives, then the part with the current props", async () => {
    let arrive!: (c: typeof Hello) => void;
    const part = lazyPart("greeting", () => new Promise<typeof Hello>((r) => (arrive = r)));
    const { root, el } = mountRoot();
    act(() => root.render(<part.Part name="a" />));
    expect(el.innerHTML).toBe("");
    act(() => root.render(<part.Part name="b" />));
    arrive(Hello);
    await settle();
    expect(el.textContent).toBe("hello b");
  });

  it("renders in the same commit once loaded ahead", async () => {
    const load = vi.fn(async () => Hello);
    const part = lazyPart("greeting", load);
    await part.load();
    await part.load();
    const { root, el } = mountRoot();
    act(() => root.render(<part.Part name="c" />));
    expect(el.textContent).toBe("hello c");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("tries again at the next use after a failed load", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let calls = 0;
    const part = lazyPart("greeting", async () => {
      if (++calls === 1) throw new Error("offline");
      return Hello;
    });
    await part.load();
    expect(warn).toHaveBeenCalledOnce();
    const { root, el } = mountRoot();
    act(() => root.render(<part.Part name="d" />));
    await settle();
    expect(el.textContent).toBe("hello d");
    expect(calls).toBe(2);
    warn.mockRestore();
  });
});
