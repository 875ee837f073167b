import { describe, expect, it } from "vitest";
import {
  createOpenPathModel,
  enterAction,
  itemLabel,
  longestCommonPrefix,
  stepActive,
  tabCompletion,
  type OpenPathState,
  type PathCompletion,
} from "./openPath";

const file = (text: string): PathCompletion => ({ name: text.slice(text.lastIndexOf("/") + 1), text, isDir: false });
const dir = (text: string): PathCompletion => {
  const body = text.slice(0, -1);
  return { name: body.slice(body.lastIndexOf("/") + 1), text, isDir: true };
};

describe("longestCommonPrefix", () => {
  it.each([
    [[], ""],
    [["abc"], "abc"],
    [["notes.md", "notes.txt"], "notes."],
    [["Documents/", "Downloads/"], "Do"],
    [["abc", "ABC"], ""],
    [["ab", "abc", "a"], "a"],
    [["x", "y"], ""],
    [["😀a", "😀b"], "😀"],
  ] as const)("%j", (texts, want) => {
    expect(longestCommonPrefix(texts)).toBe(want);
  });
});

describe("tabCompletion", () => {
  const notes = [file("notes.md"), file("notes.txt")];
  it.each([
    ["nothing to complete", "x", [], -1, null],
    ["common prefix grows the text", "no", notes, -1, "notes."],
    ["prefix no longer grows: first candidate", "notes.", notes, -1, "notes.md"],
    ["prefix not longer than typed", "do", [dir("Documents/"), dir("Downloads/")], -1, "Documents/"],
    ["active candidate wins", "no", notes, 1, "notes.txt"],
    ["a single candidate is taken", "~", [dir("~/")], -1, "~/"],
  ] as const)("%s", (_name, typed, cands, active, want) => {
    expect(tabCompletion(typed, cands, active)).toBe(want);
  });
});

describe("stepActive", () => {
  it.each([
    [-1, 0, "down", -1],
    [-1, 3, "down", 0],
    [-1, 3, "up", 2],
    [0, 3, "down", 1],
    [2, 3, "down", 0],
    [0, 3, "up", 2],
    [1, 3, "up", 0],
    [5, 3, "down", 0], // a list that shrank
  ] as const)("from %i of %i %s", (active, count, dirn, want) => {
    expect(stepActive(active, count, dirn)).toBe(want);
  });
});

describe("enterAction and itemLabel", () => {
  const cands = [dir("/home/u/src/"), file("/home/u/a.txt")];
  it("descends into an active folder, submits a file or the typed text", () => {
    expect(enterAction("/home/u/", cands, 0)).toEqual({ kind: "descend", text: "/home/u/src/" });
    expect(enterAction("/home/u/", cands, 1)).toEqual({ kind: "submit", text: "/home/u/a.txt" });
    expect(enterAction("/home/u/", cands, -1)).toEqual({ kind: "submit", text: "/home/u/" });
  });
  it("shows a folder with its separator", () => {
    expect(itemLabel(dir("/home/u/src/"))).toBe("src/");
    expect(itemLabel({ name: "~", text: "~/", isDir: true })).toBe("~/");
    expect(itemLabel(file("/home/u/a.txt"))).toBe("a.txt");
  });
});

/** A back end whose replies the test releases by hand. */
function fakeBackend() {
  const completions: { input: string; resolve: (l: PathCompletion[]) => void; reject: (e: unknown) => void }[] = [];
  const resolves: { input: string; resolve: (p: string) => void; reject: (e: unknown) => void }[] = [];
  return {
    completions,
    resolves,
    deps: {
      completePath: (input: string) =>
        new Promise<PathCompletion[]>((resolve, reject) => completions.push({ input, resolve, reject })),
      resolveOpenPath: (input: string) => new Promise<string>((resolve, reject) => resolves.push({ input, resolve, reject })),
    },
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function setup() {
  const be = fakeBackend();
  const submitted: string[] = [];
  let last: OpenPathState | null = null;
  const model = createOpenPathModel(be.deps, (s) => (last = s), (p) => submitted.push(p));
  return { be, model, submitted, state: () => last ?? model.get() };
}

describe("open-path model", () => {
  it("asks for completions of the empty text at start and of every change", () => {
    const t = setup();
    t.model.start();
    t.model.setText("~");
    t.model.setText("~/");
    expect(t.be.completions.map((c) => c.input)).toEqual(["", "~", "~/"]);
  });

  it("applies only the reply to the latest text", async () => {
    const t = setup();
    t.model.setText("a");
    t.model.setText("ab");
    t.be.completions[1].resolve([file("abc")]);
    await flush();
    t.be.completions[0].resolve([file("a1"), file("a2")]);
    await flush();
    expect(t.state().candidates).toEqual([file("abc")]);
  });

  it("empties the list when completion fails", async () => {
    const t = setup();
    t.model.setText("a");
    t.be.completions[0].resolve([file("a1"), file("a2")]);
    await flush();
    t.model.arrow("down");
    t.model.setText("ab");
    t.be.completions[1].reject("boom");
    await flush();
    expect(t.state().candidates).toEqual([]);
    expect(t.state().active).toBe(-1);
  });

  it("Tab then Tab: prefix, then the first candidate; arrows only with candidates", async () => {
    const t = setup();
    t.model.setText("no");
    expect(t.model.arrow("down")).toBe(false);
    t.be.completions[0].resolve([file("notes.md"), file("notes.txt")]);
    await flush();
    t.model.tab();
    expect(t.state().text).toBe("notes.");
    t.be.completions[1].resolve([file("notes.md"), file("notes.txt")]);
    await flush();
    t.model.tab();
    expect(t.state().text).toBe("notes.md");
  });

  it("Enter on an active folder descends; with none active it resolves the typed text", async () => {
    const t = setup();
    t.model.setText("~");
    t.be.completions[0].resolve([{ name: "~", text: "~/", isDir: true }]);
    await flush();
    t.model.arrow("down");
    t.model.enter();
    expect(t.state().text).toBe("~/");
    expect(t.be.resolves).toHaveLength(0);
    t.model.setText("~");
    t.model.enter();
    expect(t.be.resolves.map((r) => r.input)).toEqual(["~"]);
  });

  it("a failed resolve shows its message and keeps the text; typing clears it", async () => {
    const t = setup();
    t.model.setText("/tmp");
    t.model.enter();
    t.be.resolves[0].reject("/tmp is a folder. Zorvane opens files.");
    await flush();
    expect(t.state()).toMatchObject({ text: "/tmp", error: "/tmp is a folder. Zorvane opens files.", busy: false });
    expect(t.submitted).toEqual([]);
    t.model.setText("/tmp/");
    expect(t.state().error).toBeNull();
  });

  it("Enter twice sends one resolve request; success hands the resolved path on", async () => {
    const t = setup();
    t.model.setText("~/Notes.MD");
    t.model.enter();
    t.model.enter();
    expect(t.be.resolves).toHaveLength(1);
    t.be.resolves[0].resolve("/home/u/notes.md");
    await flush();
    expect(t.submitted).toEqual(["/home/u/notes.md"]);
    t.model.enter();
    expect(t.be.resolves).toHaveLength(2);
  });

  it("a click on an item takes its text without opening it", async () => {
    const t = setup();
    t.model.setText("/h/");
    t.be.completions[0].resolve([dir("/h/src/"), file("/h/a.txt")]);
    await flush();
    t.model.choose(1);
    expect(t.state().text).toBe("/h/a.txt");
    expect(t.be.resolves).toHaveLength(0);
  });

  it("replies after dispose change nothing", async () => {
    const t = setup();
    t.model.setText("a");
    const before = t.state();
    t.model.dispose();
    t.be.completions[0].resolve([file("a1")]);
    await flush();
    expect(t.state()).toBe(before);
  });
});
