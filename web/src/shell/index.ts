// The page's bindings to the window shell.
//
//   invoke(cmd, args)            call a command; resolves with the reply value,
//                                rejects with the error value (a string)
//   listen(event, handler, {target})
//                                handler({event, payload, id}); target "any"
//                                (default: events to every window and to this
//                                one) or "window" (only events to this window);
//                                resolves with the function that unsubscribes
//   new Channel(onmessage)       pass as an argument; messages arrive in order
//   convertFileSrc(path)         URL of a local image file for <img src>
//   currentLabel()               this window's label, known synchronously
//   windowBinding()/dialogBinding()  the window and dialog modules, loaded on
//                                first use: getCurrentWindow() → {label, close,
//                                destroy, listen, onCloseRequested,
//                                onDragDropEvent}; open(options), save(options)
//
// For automation the same bindings are on window.__zorvane.
import * as core from "./core";

export {
  invoke,
  listen,
  Channel,
  convertFileSrc,
  currentLabel,
  CHANNEL_PREFIX,
  type ShellEvent,
  type UnlistenFn,
  type ListenTarget,
} from "./core";
export type { CloseRequestedEvent, DragDropPayload, ShellWindow } from "./window";
export type { DialogFilter, OpenDialogOptions, SaveDialogOptions } from "./dialog";

export function windowBinding(): Promise<typeof import("./window")> {
  return import("./window");
}

export function dialogBinding(): Promise<typeof import("./dialog")> {
  return import("./dialog");
}

(globalThis as unknown as { __zorvane?: unknown }).__zorvane = {
  invoke: core.invoke,
  listen: core.listen,
  Channel: core.Channel,
  convertFileSrc: core.convertFileSrc,
  currentLabel: core.currentLabel,
  windowBinding,
  dialogBinding,
};
