import { useEffect, useRef, type KeyboardEvent } from "react";
import type { ChoiceOption, UnsavedAnswer } from "./dialogs";

interface ModalProps {
  title: string;
  body: string;
  onCancel: () => void;
  children: React.ReactNode;
  titleId: string;
  bodyId?: string;
  escapeCancels: boolean;
}

function Modal({ title, body, onCancel, children, titleId, bodyId, escapeCancels }: ModalProps) {
  const onKeyDown = (e: KeyboardEvent) => {
    if (escapeCancels && e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      onCancel();
    }
  };
  return (
    <div
      className="zorvane-modal-overlay"
      role="presentation"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        className="zorvane-modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={bodyId}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="zorvane-modal-title">
          {title}
        </h2>
        <p id={bodyId} className="zorvane-modal-body">
          {body}
        </p>
        <div className="zorvane-modal-actions">{children}</div>
      </div>
    </div>
  );
}

function useAutoFocus() {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return ref;
}

export function ChoiceDialog({
  title,
  body,
  choices,
  onChoose,
  cancelLabel = "Cancel",
}: {
  title: string;
  body: string;
  choices: ChoiceOption[];
  onChoose: (id: string) => void;
  cancelLabel?: string;
}) {
  const cancelRef = useAutoFocus();
  return (
    <Modal
      title={title}
      body={body}
      onCancel={() => onChoose("cancel")}
      titleId="zorvane-choice-title"
      bodyId="zorvane-choice-body"
      escapeCancels
    >
      <button ref={cancelRef} type="button" className="zorvane-modal-btn clickable" onClick={() => onChoose("cancel")}>
        {cancelLabel}
      </button>
      {choices.map((c) => (
        <button
          key={c.id}
          type="button"
          className={
            "zorvane-modal-btn clickable" +
            (c.primary ? " zorvane-modal-btn-primary" : "") +
            (c.destructive ? " zorvane-modal-btn-destructive" : "")
          }
          onClick={() => onChoose(c.id)}
        >
          {c.label}
        </button>
      ))}
    </Modal>
  );
}

export function UnsavedChangesDialog({ title, onAnswer }: { title: string; onAnswer: (a: UnsavedAnswer) => void }) {
  const cancelRef = useAutoFocus();
  return (
    <Modal
      title={`Save changes to “${title}”?`}
      body="Your changes will be lost if you don’t save them."
      onCancel={() => onAnswer("cancel")}
      titleId="zorvane-unsaved-title"
      escapeCancels={false}
    >
      <button ref={cancelRef} type="button" className="zorvane-modal-btn clickable" onClick={() => onAnswer("cancel")}>
        Cancel
      </button>
      <button type="button" className="zorvane-modal-btn clickable" onClick={() => onAnswer("discard")}>
        Don’t Save
      </button>
      <button type="button" className="zorvane-modal-btn zorvane-modal-btn-primary clickable" onClick={() => onAnswer("save")}>
        Save
      </button>
    </Modal>
  );
}
