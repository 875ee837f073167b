// @vitest-environment jsdom
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { FilesTab, type DefaultAppStatusRecord } from "./FilesTab";
import { mountRoot } from "../testing/react";

let mounted: Root | null = null;

const row = (id: string, name: string, primary: boolean, isDefault: boolean | null, currentApp: string | null) => ({
  id,
  name,
  extensions: [id === "markdown" ? "md" : "txt"],
  primary,
  currentApp,
  isDefault,
});

type Reply = DefaultAppStatusRecord | (() => Promise<never>);
const answer = (r: Reply | undefined) => (typeof r === "function" ? r() : Promise.resolve(r));

async function show(status: Reply, after?: Reply) {
  const client = {
    defaultAppStatus: vi.fn(() => answer(status)),
    makeDefaultApp: vi.fn((_ids: string[]) => answer(after)),
  };
  const { root, el } = mountRoot();
  mounted = root;
  await act(async () => mounted!.render(<FilesTab client={client} />));
  return { el, client };
}

describe("Files tab", () => {
  const linux: DefaultAppStatusRecord = {
    platform: "linux",
    canSet: true,
    rows: [row("plain-text", "Plain Text", true, false, "gedit"), row("markdown", "Markdown", true, true, "Zorvane")],
  };

  it("lists the types with their apps and makes one the default", async () => {
    const done = { ...linux, rows: linux.rows.map((r) => ({ ...r, isDefault: true })) };
    const { el, client } = await show(linux, done);
    expect(el.querySelector(".zorvane-settings-note")?.textContent).toBe(
      "Files you double-click in your file manager open in the default app.",
    );
    expect(el.querySelector(".zorvane-modal-btn-primary")?.textContent).toBe(
      "Make Zorvane the Default for Text and Markdown Files",
    );
    expect(el.querySelector('[aria-label="Zorvane opens Markdown files"]')?.textContent).toBe("✓ Zorvane");
    expect(el.textContent).toContain("gedit");
    const make = el.querySelector<HTMLButtonElement>('[aria-label="Make Zorvane the default for Plain Text"]')!;
    await act(async () => make.click());
    expect(client.makeDefaultApp).toHaveBeenCalledWith(["plain-text"]);
    const primary = el.querySelector<HTMLButtonElement>(".zorvane-modal-btn-primary")!;
    expect(primary.textContent).toBe("Zorvane Opens Text and Markdown Files");
    expect(primary.disabled).toBe(true);
  });

  it.each([
    ["status fails", () => Promise.reject("disk on fire"), undefined, "disk on fire"],
    ["make fails", linux, () => Promise.reject(new Error("Couldn't write the default apps: no space")), "Couldn't write the default apps: no space"],
  ] as [string, Reply, Reply | undefined, string][])("%s: the error text is shown", async (_what, status, after, text) => {
    const { el } = await show(status, after);
    if (after) await act(async () => el.querySelector<HTMLButtonElement>(".zorvane-modal-btn-primary")!.click());
    expect(el.textContent).toContain(text);
  });

  it("on Windows shows only the note and the settings button", async () => {
    const { el, client } = await show({ platform: "windows", canSet: false, rows: linux.rows.map((r) => ({ ...r, isDefault: null, currentApp: null })) }, linux);
    expect(el.querySelector("table")).toBeNull();
    await act(async () => el.querySelector<HTMLButtonElement>(".zorvane-modal-btn-primary")!.click());
    expect(client.makeDefaultApp).toHaveBeenCalledWith(["plain-text", "markdown"]);
  });
});
