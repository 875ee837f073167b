import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeRoot, record, settle, type FakeRoot } from "../largefile/testing";
import type { UnsavedAnswer } from "../ui/dialogs";
import { askAboutDirtyTabs, createCloseGuard, runWithTimeout } from "./closeGuard";

afterEach(() => {
  vi.useRealTimers();
});

interface Log {
  calls: string[];
  asked: string[];
  released: string[];
}

/** A guard over a fake root; `answers` answer the unsaved questions in order,
 *  `saves` tell whether each save succeeds (and may edit the tab). */
function setup(
  root: FakeRoot,
  opts: {
    answers?: UnsavedAnswer[];
    save?: (id: string) => Promise<boolean>;
    backendHangs?: boolean;
    restored?: boolean;
    ask?: (title: string) => Promise<UnsavedAnswer>;
  } = {},
) {
  const log: Log = { calls: [], asked: [], released: [] };
  const answers = [...(opts.answers ?? [])];
  const never = new Promise<never>(() => {});
  if (opts.restored === false) root.isRestored = () => false;
  let handler: ((e: { preventDefault(): void }) => void | Promise<void>) | null = null;
  const client = {
    reportWindowState: vi.fn(async (label: string, tabs: unknown[]) => {
      log.calls.push(`report ${label} ${(tabs as { path: string | null }[]).map((t) => t.path ?? "untitled").join(",")}`);
      if (opts.backendHangs) return never;
      return null;
    }),
    saveSession: vi.fn(async () => {
      log.calls.push("save_session");
      return null;
    }),
    quitCancelled: vi.fn(() => {
      log.calls.push("quit_cancelled");
    }),
    destroyWindow: vi.fn(async () => {
      log.calls.push("destroy");
    }),
    releaseDocument: vi.fn(async (path: string) => {
      log.released.push(path);
    }),
    onCloseRequested: vi.fn((h: typeof handler) => {
      handler = h;
      return () => {
        handler = null;
      };
    }),
  };
  const guard = createCloseGuard({
    root,
    client,
    askUnsaved: async (title) => {
      log.asked.push(title);
      return opts.ask ? opts.ask(title) : (answers.shift() ?? "cancel");
    },
    saveDocument:
      opts.save ??
      (async (id) => {
        root.updateDoc(id, { dirty: false });
        return true;
      }),
  });
  const close = async () => {
    const prevent = vi.fn();
    const done = handler!({ preventDefault: prevent });
    return { prevent, done };
  };
  return { guard, client, log, close, registered: () => handler !== null };
}

const tab = (name: string, fields = {}) => record({ path: `/w/${name}`, title: name, content: name, ...fields });

describe("CloseGuard", () => {
  it("with no unsaved tab: no question, report, session saved, window destroyed", async () => {
    const a = tab("a.txt");
    const root = fakeRoot([a]);
    const { guard, log, close } = setup(root);
    guard.register();
    const { prevent, done } = await close();
    await done;
    expect(prevent).toHaveBeenCalled();
    expect(log.asked).toEqual([]);
    expect(log.calls).toEqual(["report main /w/a.txt", "save_session", "destroy"]);
  });

  it("destroys the window after 2,000 ms when the back end does not answer", async () => {
    vi.useFakeTimers();
    const root = fakeRoot([tab("a.txt")]);
    const { guard, log, close } = setup(root, { backendHangs: true });
    guard.register();
    const { done } = await close();
    await vi.advanceTimersByTimeAsync(1999);
    expect(log.calls).toEqual(["report main /w/a.txt"]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log.calls).toEqual(["report main /w/a.txt", "destroy"]);
  });

  it("Save on the first, Cancel on the second: the first is saved and gone, the second stays active", async () => {
    const a = tab("a.txt", { dirty: true });
    const b = tab("b.txt", { dirty: true });
    const root = fakeRoot([a, b], a.id);
    const { guard, log, close } = setup(root, { answers: ["save", "cancel"] });
    guard.register();
    await (await close()).done;
    expect(log.asked).toEqual(["a.txt", "b.txt"]);
    expect(root.getDocs().map((d) => d.id)).toEqual([b.id]);
    expect(root.getActiveId()).toBe(b.id);
    expect(root.getDoc(b.id)!.dirty).toBe(true);
    expect(log.calls).toEqual(["quit_cancelled"]);
  });

  it("Don't Save then Cancel: the tab given up is still there, with its changes", async () => {
    const a = tab("a.txt", { dirty: true, content: "unsaved words" });
    const b = tab("b.txt", { dirty: true });
    const root = fakeRoot([a, b]);
    const { guard, log, close } = setup(root, { answers: ["discard", "cancel"] });
    guard.register();
    await (await close()).done;
    expect(root.getDocs().map((d) => d.id)).toEqual([a.id, b.id]);
    expect(root.getDoc(a.id)).toMatchObject({ dirty: true, content: "unsaved words" });
    expect(log.calls).toEqual(["quit_cancelled"]);
  });

  it("Don't Save on the only tab: an Untitled tab takes its place and is what the session keeps", async () => {
    const a = tab("a.txt", { dirty: true });
    const root = fakeRoot([a]);
    const { guard, log, close } = setup(root, { answers: ["discard"] });
    guard.register();
    await (await close()).done;
    expect(root.getDocs()).toHaveLength(1);
    expect(root.getDocs()[0].path).toBeNull();
    expect(log.calls).toEqual(["report main untitled", "save_session", "destroy"]);
  });

  it.each([
    ["the save fails or its dialog is cancelled", async () => false],
    // the save succeeds but the tab is dirty again afterwards
    ["the tab was typed into while it saved", async () => true],
  ])("ends as cancel when %s", async (_n, save) => {
    const a = tab("a.txt", { dirty: true });
    const root = fakeRoot([a]);
    const { guard, log, close } = setup(root, { answers: ["save"], save });
    guard.register();
    await (await close()).done;
    expect(root.getDocs().map((d) => d.id)).toEqual([a.id]);
    expect(log.calls).toEqual(["quit_cancelled"]);
  });

  it("reads the tabs current at the close request, not those of registration", async () => {
    const a = tab("a.txt");
    const root = fakeRoot([a]);
    const { guard, log, close, client } = setup(root, { answers: ["cancel"] });
    guard.register();
    const b = tab("b.txt", { dirty: true });
    root.setDocs((l) => [...l, b]);
    await (await close()).done;
    expect(log.asked).toEqual(["b.txt"]);
    expect(root.getActiveId()).toBe(b.id);
    expect(client.onCloseRequested).toHaveBeenCalledTimes(1);
  });

  it("a second close request while the questions run asks nothing twice", async () => {
    const a = tab("a.txt", { dirty: true });
    const root = fakeRoot([a]);
    const answer = deferred<UnsavedAnswer>();
    const { guard, log, close } = setup(root, { ask: () => answer.promise });
    guard.register();
    const first = await close();
    await settle();
    const second = await close();
    await second.done;
    expect(second.prevent).toHaveBeenCalled();
    answer.resolve("cancel");
    await first.done;
    expect(log.asked).toEqual(["a.txt"]);
    expect(log.calls).toEqual(["quit_cancelled"]);
  });

  it("Save for a tab that was closed while its question waited settles it and the window closes", async () => {
    const a = tab("a.txt", { dirty: true });
    const b = tab("b.txt");
    const root = fakeRoot([a, b]);
    const answer = deferred<UnsavedAnswer>();
    // the save flow's answer for a tab that no longer exists
    const save = vi.fn(async (id: string) => root.getDoc(id) !== undefined);
    const { guard, log, close } = setup(root, { ask: () => answer.promise, save });
    guard.register();
    const { done } = await close();
    await settle();
    // closing the tab asked its own question first, and the user gave it up
    root.removeTab(a.id);
    answer.resolve("save");
    await done;
    expect(save).not.toHaveBeenCalled();
    expect(log.calls).toEqual(["report main /w/b.txt", "save_session", "destroy"]);
  });

  it("a window closed before its restore finished is destroyed without a report", async () => {
    const root = fakeRoot([tab("a.txt")]);
    const { guard, log, close } = setup(root, { restored: false });
    guard.register();
    await (await close()).done;
    expect(log.calls).toEqual(["destroy"]);
  });

  it("gives back the large files of the tabs it closes", async () => {
    const big = tab("big.log", { degraded: true, dirty: true });
    const other = tab("other.log", { degraded: true });
    const root = fakeRoot([big, other]);
    const { guard, log, close } = setup(root, { answers: ["save"] });
    guard.register();
    await (await close()).done;
    expect(log.released.sort()).toEqual(["/w/big.log", "/w/other.log"]);
    expect(log.calls.at(-1)).toBe("destroy");
  });
});

describe("askAboutDirtyTabs", () => {
  it("asks only about the tabs dirty when it starts, in tab order", async () => {
    const tabs = [
      { id: "1", title: "one", dirty: true },
      { id: "2", title: "two", dirty: false },
      { id: "3", title: "three", dirty: true },
    ];
    const asked: string[] = [];
    const settled: string[] = [];
    const result = await askAboutDirtyTabs(
      tabs,
      async (t) => {
        asked.push(t);
        tabs[1].dirty = true;
        return "discard";
      },
      async () => true,
      () => false,
      { onResolved: (t, how) => settled.push(`${t.id} ${how}`) },
    );
    expect(result).toBe("proceed");
    expect(asked).toEqual(["one", "three"]);
    expect(settled).toEqual(["1 discarded", "3 discarded"]);
  });

  it("a save that throws counts as failed", async () => {
    const result = await askAboutDirtyTabs(
      [{ id: "1", title: "one", dirty: true }],
      async () => "save",
      async () => {
        throw new Error("x");
      },
      () => false,
    );
    expect(result).toBe("cancel");
  });
});

describe("runWithTimeout", () => {
  it("runs the final step after a failing action", async () => {
    const steps: string[] = [];
    await runWithTimeout(
      async () => {
        steps.push("action");
        throw new Error("no");
      },
      () => {
        steps.push("final");
      },
    );
    expect(steps).toEqual(["action", "final"]);
  });

  it("runs the final step at the limit when the action never ends", async () => {
    vi.useFakeTimers();
    let finished = false;
    const p = runWithTimeout(
      () => new Promise(() => {}),
      () => {
        finished = true;
      },
      2000,
    );
    await vi.advanceTimersByTimeAsync(1999);
    expect(finished).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await p;
    expect(finished).toBe(true);
    await settle();
  });
});
