// The current window's binding: label, close request, destroy, drops.
// Loaded by the page on first use.
import {
  CLOSE_REQUESTED_EVENT,
  DRAG_DROP_EVENT,
  currentLabel,
  invoke,
  listen,
  type ShellEvent,
  type UnlistenFn,
} from "./core";

export interface CloseRequestedEvent {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export type DragDropPayload =
  | { type: "enter"; paths: string[]; position: { x: number; y: number } }
  | { type: "over"; position: { x: number; y: number } }
  | { type: "drop"; paths: string[]; position: { x: number; y: number } }
  | { type: "leave" };

export class ShellWindow {
  constructor(readonly label: string) {}

  /** Raises this window's close request (which close handlers may prevent). */
  close(): Promise<void> {
    return invoke<void>("plugin:window|close", { label: this.label });
  }

  /** Closes the window without a close request. */
  destroy(): Promise<void> {
    return invoke<void>("plugin:window|destroy", { label: this.label });
  }

  /** Events sent to this window only. */
  listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: "window" });
  }

  /** The handler runs for each close request of this window (the title bar's
   *  close button, close(), or a quit). Unless it calls preventDefault, the
   *  window is destroyed once the handler has finished (also when it throws). */
  onCloseRequested(handler: (e: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<null>(
      CLOSE_REQUESTED_EVENT,
      async () => {
        let prevented = false;
        const ev: CloseRequestedEvent = {
          preventDefault() {
            prevented = true;
          },
          get defaultPrevented() {
            return prevented;
          },
        };
        try {
          await handler(ev);
        } catch (e) {
          console.error("[Zorvane] close handler failed", e);
        }
        if (!prevented) await this.destroy().catch(() => {});
      },
      { target: "window" },
    );
  }

  /** Files dragged from outside over this window: "enter", "over", "drop"
   *  (with the dropped paths) and "leave". The page is never navigated to a
   *  dropped file. */
  onDragDropEvent(handler: (e: ShellEvent<DragDropPayload>) => void): Promise<UnlistenFn> {
    return listen<DragDropPayload>(DRAG_DROP_EVENT, handler, { target: "window" });
  }
}

let current: ShellWindow | null = null;

export function getCurrentWindow(): ShellWindow {
  if (!current) current = new ShellWindow(currentLabel());
  return current;
}
