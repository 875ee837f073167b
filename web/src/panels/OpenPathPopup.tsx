// Opening a file by typing its path, with completion from the file system.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createOpenPathModel, initialOpenPathState, itemLabel, type OpenPathDeps } from "./openPath";
import { useOutsidePress } from "./outside";
import { usePopupField } from "./popupField";
import type { PopupCloseReason } from "./GoToLinePopup";
import "./panels.css";

export interface OpenPathPopupProps {
  openRequest: number;
  onSubmit(path: string): void;
  onClose(reason: PopupCloseReason): void;
  backend: OpenPathDeps;
}

export function OpenPathPopup(props: OpenPathPopupProps) {
  const [s, setS] = useState(initialOpenPathState);
  const propsRef = useRef(props);
  propsRef.current = props;
  const model = useMemo(
    () =>
      createOpenPathModel(
        {
          completePath: (input) => propsRef.current.backend.completePath(input),
          resolveOpenPath: (input) => propsRef.current.backend.resolveOpenPath(input),
        },
        setS,
        (path) => propsRef.current.onSubmit(path),
      ),
    [],
  );
  const box = useRef<HTMLDivElement>(null);
  const field = usePopupField(props.openRequest);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    model.start();
    return () => model.dispose();
  }, []);

  // Keep the active item in view, moving the list as little as needed.
  useLayoutEffect(() => {
    if (s.active < 0) return;
    const el = list.current?.querySelector<HTMLElement>(`#zorvane-openpath-opt-${s.active}`);
    el?.scrollIntoView?.({ block: "nearest" });
  }, [s.active]);

  useOutsidePress(box, () => propsRef.current.onClose("outside"));

  const hasList = s.candidates.length > 0;
  const consume = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    switch (e.key) {
      case "Escape":
        consume(e);
        props.onClose("escape");
        return;
      case "Tab":
        consume(e);
        model.tab();
        return;
      case "Enter":
        consume(e);
        model.enter();
        return;
      case "ArrowDown":
      case "ArrowUp":
        if (model.arrow(e.key === "ArrowDown" ? "down" : "up")) consume(e);
        return;
    }
  };

  return (
    <div ref={box} className="zorvane-openpath" role="dialog" aria-label="Open path">
      <input
        ref={field}
        className="zorvane-openpath-input"
        type="text"
        placeholder="Open path, e.g. ~/Documents/notes.md"
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        role="combobox"
        aria-label="Path"
        aria-expanded={hasList}
        aria-controls="zorvane-openpath-list"
        aria-activedescendant={s.active >= 0 ? `zorvane-openpath-opt-${s.active}` : undefined}
        value={s.text}
        onChange={(e) => model.setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {s.error !== null && (
        <div className="zorvane-openpath-error" role="alert">
          {s.error}
        </div>
      )}
      {hasList && (
        <div ref={list} id="zorvane-openpath-list" className="zorvane-openpath-list" role="listbox">
          {s.candidates.map((c, i) => (
            <div
              key={`${i}:${c.text}`}
              id={`zorvane-openpath-opt-${i}`}
              role="option"
              aria-selected={i === s.active}
              className={i === s.active ? "zorvane-openpath-item active" : "zorvane-openpath-item"}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                model.choose(i);
                field.current?.focus();
              }}
            >
              {itemLabel(c)}
            </div>
          ))}
        </div>
      )}
      <div className="zorvane-openpath-hint">↑↓ select · Tab complete · Enter open · Esc close</div>
    </div>
  );
}
