// The text field of a popup: focused, its text selected, at every open request.
import { useEffect, useRef, type RefObject } from "react";

export function usePopupField(openRequest: number): RefObject<HTMLInputElement> {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [openRequest]);
  return field;
}
