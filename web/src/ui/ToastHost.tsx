import { useEffect, type ReactNode } from "react";
import { INFO_TOAST_MS, type Toast } from "./dialogs";

export function ToastView({ toast, onDismiss, infoDurationMs }: { toast: Toast; onDismiss: (id: number) => void; infoDurationMs: number }) {
  useEffect(() => {
    if (toast.kind !== "info") return;
    const timer = setTimeout(() => onDismiss(toast.id), infoDurationMs);
    return () => clearTimeout(timer);
  }, [toast.id, toast.kind, infoDurationMs]);
  return (
    <div className={`zorvane-toast zorvane-toast-${toast.kind}`} role={toast.kind === "error" ? "alert" : "status"}>
      <span className="zorvane-toast-message">{toast.message}</span>
      <button
        type="button"
        className="zorvane-toast-close clickable"
        aria-label="Dismiss notification"
        onClick={() => onDismiss(toast.id)}
      >
        ×
      </button>
    </div>
  );
}

export function ToastHost({
  toasts,
  onDismiss,
  infoDurationMs = INFO_TOAST_MS,
  leading,
}: {
  toasts: readonly Toast[];
  onDismiss: (id: number) => void;
  infoDurationMs?: number;
  leading?: ReactNode;
}) {
  if (toasts.length === 0 && !leading) return null;
  return (
    <div className="zorvane-toasts" aria-live="polite">
      {leading}
      {toasts.map((t) => (
        <ToastView key={t.id} toast={t} onDismiss={onDismiss} infoDurationMs={infoDurationMs} />
      ))}
    </div>
  );
}
