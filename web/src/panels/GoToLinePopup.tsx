// A line (or line:column) of the file, typed and checked here; the root
// brings it into view.
import { useRef, useState } from "react";
import { goToLineHint, parseGoToLine, type GoToTarget } from "./goToLine";
import { useOutsidePress } from "./outside";
import { usePopupField } from "./popupField";
import "./panels.css";

export type PopupCloseReason = "escape" | "outside";

export interface GoToLinePopupProps {
  totalLines: number | null;
  indexingPercent: number | null;
  openRequest: number;
  onSubmit(target: GoToTarget): void;
  onClose(reason: PopupCloseReason): void;
}

export function GoToLinePopup(props: GoToLinePopupProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const field = usePopupField(props.openRequest);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;

  useOutsidePress(box, () => onClose.current("outside"));

  return (
    <div ref={box} className="zorvane-goto" role="dialog" aria-label="Go to Line">
      <input
        ref={field}
        className="zorvane-goto-input"
        type="text"
        inputMode="numeric"
        spellCheck={false}
        autoComplete="off"
        placeholder="Line or line:column"
        aria-label="Line number"
        aria-invalid={error !== null}
        aria-describedby="zorvane-goto-hint"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setError(null);
        }}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing) return;
          if (e.key === "Enter") {
            e.preventDefault();
            e.stopPropagation();
            const r = parseGoToLine(text, props.totalLines);
            if (r.ok) props.onSubmit(r.target);
            else setError(r.error);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            props.onClose("escape");
          }
        }}
      />
      <div
        id="zorvane-goto-hint"
        className={error !== null ? "zorvane-goto-hint zorvane-goto-error" : "zorvane-goto-hint"}
        role={error !== null ? "alert" : undefined}
      >
        {error ?? goToLineHint(props.totalLines, props.indexingPercent)}
      </div>
    </div>
  );
}
