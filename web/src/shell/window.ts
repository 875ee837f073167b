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
   *  close button, close(), or a quit). All handlers of the page see the same
   *  event, one after the other; unless one of them calls preventDefault, the
   *  window is destroyed once they have finished (also when one throws). */
  async onCloseRequested(handler: (e: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    const entry = { handler };
    closeHandlers.add(entry);
    try {
      await ensureCloseListener(this);
    } catch (e) {
      closeHandlers.delete(entry);
      throw e;
    }
    return () => {
      closeHandlers.delete(entry);
    };
  }

  /** Files dragged from outside over this window: "enter", "over", "drop"
   *  (with the dropped paths) and "leave". The page is never navigated to a
   *  dropped file. */
  onDragDropEvent(handler: (e: ShellEvent<DragDropPayload>) => void): Promise<UnlistenFn> {
    return listen<DragDropPayload>(DRAG_DROP_EVENT, handler, { target: "window" });
  }
}

// One subscription per page carries every close handler, so that one handler
// holding the close keeps the window whatever the others do.
const closeHandlers = new Set<{ handler: (e: CloseRequestedEvent) => void | Promise<void> }>();
let closeListener: Promise<UnlistenFn> | null = null;

function ensureCloseListener(win: ShellWindow): Promise<UnlistenFn> {
  if (!closeListener) {
    closeListener = listen<null>(CLOSE_REQUESTED_EVENT, () => void runCloseHandlers(win), { target: "window" });
    closeListener.catch(() => {
      closeListener = null;
    });
  }
  return closeListener;
}

async function runCloseHandlers(win: ShellWindow): Promise<void> {
  let prevented = false;
  const ev: CloseRequestedEvent = {
    preventDefault() {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const { handler } of [...closeHandlers]) {
    try {
      await handler(ev);
    } catch (e) {
      console.error("[Zorvane] close handler failed", e);
    }
  }
  if (!prevented) await win.destroy().catch(() => {});
}

/** Test hook. */
export function resetWindowForTests(): void {
  closeHandlers.clear();
  closeListener = null;
  current = null;
}

let current: ShellWindow | null = null;

export function getCurrentWindow(): ShellWindow {
  if (!current) current = new ShellWindow(currentLabel());
  return current;
}
