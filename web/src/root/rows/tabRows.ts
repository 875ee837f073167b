// Rows of the action table for tabs and documents.
import type { DocumentFields } from "../../docs/types";
import type { ActionRows, Page } from "../../page/types";
import { tabForAction, toggledMode } from "../actions";

const selectByAction = (id: string) => (page: Page) => {
  const target = tabForAction(
    id,
    page.root.getDocs().map((d) => d.id),
    page.root.getActiveDoc().id,
  );
  if (target) page.root.selectTab(target);
};

const toggleActive = (field: "lineWrap" | "ruler" | "previewMode") => (page: Page) => {
  const d = page.root.getActiveDoc();
  if (field === "previewMode" && d.mode !== "markdown") return;
  page.root.updateDoc(d.id, { [field]: !d[field] } as DocumentFields);
};

const tabNumbers = ["tab-1", "tab-2", "tab-3", "tab-4", "tab-5", "tab-6", "tab-7", "tab-8"];

export const tabRows: ActionRows = {
  "new-tab": (page) => page.tabs.newTab(),
  "close-tab": (page) => void page.tabs.closeTab(page.root.getActiveDoc().id),
  "reopen-last-tab": (page) => void page.tabs.reopenLastTab(),
  "next-tab": selectByAction("next-tab"),
  "previous-tab": selectByAction("previous-tab"),
  "last-tab": selectByAction("last-tab"),
  ...Object.fromEntries(tabNumbers.map((id) => [id, selectByAction(id)])),
  "toggle-mode": (page) => {
    const d = page.root.getActiveDoc();
    const next = toggledMode(d.mode);
    if (next !== d.mode) page.tabs.setMode(next);
  },
  "toggle-preview": toggleActive("previewMode"),
  "toggle-word-wrap": toggleActive("lineWrap"),
  "toggle-ruler": toggleActive("ruler"),
};
