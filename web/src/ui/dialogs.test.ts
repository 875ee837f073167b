import { describe, expect, it } from "vitest";
import {
  addToast,
  askChoice,
  askUnsaved,
  choiceQueue,
  dismissToast,
  dropStaleUnsaved,
  showToast,
  toastStore,
  unsavedQuestion,
} from "./dialogs";

describe("toasts", () => {
  it("keeps only the newest four", () => {
    const ids = [1, 2, 3, 4, 5].map((i) => showToast("info", `t${i}`));
    expect(toastStore.get().map((t) => t.message)).toEqual(["t2", "t3", "t4", "t5"]);
    expect(new Set(ids).size).toBe(5);
    dismissToast(ids[0]); // already gone: nothing changes
    expect(toastStore.get()).toHaveLength(4);
    dismissToast(ids[2]);
    expect(toastStore.get().map((t) => t.message)).toEqual(["t2", "t4", "t5"]);
    for (const t of toastStore.get()) dismissToast(t.id);
  });

  it("addToast is a pure append-and-cut", () => {
    const list = [1, 2, 3, 4].map((id) => ({ id, kind: "error" as const, message: String(id) }));
    const next = addToast(list, { id: 5, kind: "info", message: "5" });
    expect(next.map((t) => t.id)).toEqual([2, 3, 4, 5]);
    expect(list).toHaveLength(4);
  });
});

describe("questions", () => {
  it("are shown one at a time and each flow gets its own answer", async () => {
    const a = askChoice("A", "body", [{ id: "overwrite", label: "Overwrite", primary: true }]);
    const b = askChoice("B", "body", [{ id: "utf8", label: "Save as UTF-8" }], "Close");
    expect(choiceQueue.get().map((q) => q.title)).toEqual(["A", "B"]);
    choiceQueue.get()[0].resolve("overwrite");
    expect(choiceQueue.get().map((q) => q.title)).toEqual(["B"]);
    expect(choiceQueue.get()[0].cancelLabel).toBe("Close");
    choiceQueue.get()[0].resolve("cancel");
    await expect(a).resolves.toBe("overwrite");
    await expect(b).resolves.toBe("cancel");
    expect(choiceQueue.get()).toHaveLength(0);
  });

  it("unsaved-changes questions asked together wait their turn", async () => {
    const a = askUnsaved("one.txt");
    const b = askUnsaved("two.txt");
    expect(unsavedQuestion.get()?.title).toBe("one.txt");
    unsavedQuestion.get()!.resolve("discard");
    expect(unsavedQuestion.get()?.title).toBe("two.txt");
    unsavedQuestion.get()!.resolve("save");
    expect(unsavedQuestion.get()).toBeNull();
    await expect(a).resolves.toBe("discard");
    await expect(b).resolves.toBe("save");
  });

  it("a question that no longer needs an answer is dropped, waiting or shown, as Don't Save", async () => {
    let twoNeeded = true;
    let threeNeeded = true;
    const one = askUnsaved("one.txt");
    const two = askUnsaved("two.txt", () => twoNeeded);
    const three = askUnsaved("three.txt", () => threeNeeded);
    twoNeeded = false;
    unsavedQuestion.get()!.resolve("cancel");
    // two.txt's turn came when it was no longer needed
    expect(unsavedQuestion.get()?.title).toBe("three.txt");
    threeNeeded = false;
    dropStaleUnsaved();
    expect(unsavedQuestion.get()).toBeNull();
    expect(await Promise.all([one, two, three])).toEqual(["cancel", "discard", "discard"]);
  });
});
