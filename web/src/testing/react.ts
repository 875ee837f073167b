// Helpers of the component tests (jsdom): React's act environment, and roots
// mounted into the page that are unmounted, the page emptied, after each test.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots = new Set<Root>();
afterEach(() => {
  for (const r of roots) act(() => r.unmount());
  roots.clear();
  document.body.innerHTML = "";
});

/** A root on a new element in the page; unmounted when the test ends. */
export function mountRoot(): { root: Root; el: HTMLDivElement } {
  const el = document.createElement("div");
  document.body.appendChild(el);
  const root = createRoot(el);
  roots.add(root);
  return { root, el };
}

/** Unmounts a root before the test ends. */
export function unmountRoot(root: Root): void {
  if (roots.delete(root)) act(() => root.unmount());
}
