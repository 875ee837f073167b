// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { OpenItem } from "../../backend/types";
import type { Page } from "../../page/types";
import { OneShot } from "../../page/signal";
import { useOpenItems } from "./useOpenItems";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Take = { items: OpenItem[] } | { error: string };

// A page whose pending items are `take` and whose opens end when the test says.
function fakePage(take: Take) {
  const log: string[] = [];
  const opens = new Map<string, { resolve: () => void; reject: (e: Error) => void }>();
  const restoreDone = new OneShot();
  const page = {
    startup: { restoreDone },
    client: {
      onOpenFiles: () => () => {},
      takePendingOpenFiles: () => ("items" in take ? Promise.resolve(take.items) : Promise.reject(new Error(take.error))),
    },
    tabs: {
      openDocument: (path: string) => {
        log.push(`open ${path}`);
        return new Promise<void>((resolve, reject) => opens.set(path, { resolve, reject }));
      },
      openNewFileItem: () => {},
    },
    showToast: (kind: string, message: string) => log.push(`${kind}: ${message}`),
  } as unknown as Page;
  return { page, log, opens, restoreDone };
}

function Probe(props: { page: Page; ended: () => void }) {
  useOpenItems(props.page, props.ended);
  return null;
}

async function mount(page: Page, ended: () => void) {
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(<Probe page={page} ended={ended} />));
  return root;
}

const file = (path: string): OpenItem => ({ kind: "file", path });

describe("useOpenItems", () => {
  it.each([
    ["opened", (o: { resolve: () => void; reject: (e: Error) => void }) => o.resolve()],
    ["failed", (o: { resolve: () => void; reject: (e: Error) => void }) => o.reject(new Error("gone"))],
  ])("reports the start-up opens ended only once every launched file's open has %s", async (_, end) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { page, log, opens, restoreDone } = fakePage({ items: [file("/a.txt"), file("/b.txt")] });
    const ended = vi.fn();
    const root = await mount(page, ended);
    expect(log).toEqual([]); // nothing is taken before the restore is done
    await act(async () => restoreDone.open());
    expect(log).toEqual(["open /a.txt", "open /b.txt"]);
    await act(async () => end(opens.get("/a.txt")!));
    expect(ended).not.toHaveBeenCalled();
    await act(async () => end(opens.get("/b.txt")!));
    expect(ended).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
  });

  it.each([
    ["no pending items", { items: [] }],
    ["pending items that are no files", { items: [{ kind: "missing", path: "/gone.txt" } as OpenItem] }],
    ["a take that fails", { error: "no window" }],
  ] as [string, Take][])("reports the start-up opens ended after the restore with %s", async (_, take) => {
    const { page, restoreDone } = fakePage(take);
    const ended = vi.fn();
    const root = await mount(page, ended);
    expect(ended).not.toHaveBeenCalled();
    await act(async () => restoreDone.open());
    expect(ended).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
  });

  it("reports nothing for a window closed before its pending items came", async () => {
    const { page, restoreDone } = fakePage({ items: [] });
    const ended = vi.fn();
    const root = await mount(page, ended);
    await act(async () => root.unmount());
    await act(async () => restoreDone.open());
    expect(ended).not.toHaveBeenCalled();
  });
});
