// Closing a popup on a mouse press outside it: a capture-phase listener on the
// document, so the press is seen before whatever it lands on handles it.
import { useEffect, useRef, type RefObject } from "react";

export function isOutside(container: Node | null, target: EventTarget | null): boolean {
  if (!container) return false;
  return !(target instanceof Node && container.contains(target));
}

export function useOutsidePress(box: RefObject<HTMLElement>, onOutside: () => void): void {
  const cb = useRef(onOutside);
  cb.current = onOutside;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (isOutside(box.current, e.target)) cb.current();
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, []);
}
