// The client's transport over the window shell's page bindings. The window
// and dialog bindings are loaded on first use.
import { Channel, convertFileSrc, invoke, listen, windowBinding, dialogBinding } from "../shell";
import type { DragDropEvent } from "./types";
import type { Transport } from "./transport";

const currentWindow = async () => (await windowBinding()).getCurrentWindow();

export const shellTransport: Transport = {
  invoke: (cmd, args) => invoke(cmd, args ?? {}),
  listenAny: (event, handler) => listen(event, (e) => handler(e.payload), { target: "any" }),
  listenWindow: (event, handler) => listen(event, (e) => handler(e.payload), { target: "window" }),
  newChannel: <T>(onMessage: (m: T) => void) => new Channel<T>(onMessage),
  windowLabel: async () => (await currentWindow()).label,
  closeWindow: async () => (await currentWindow()).close(),
  destroyWindow: async () => (await currentWindow()).destroy(),
  onCloseRequested: async (handler) => (await currentWindow()).onCloseRequested(handler),
  onDragDrop: async (handler) =>
    (await currentWindow()).onDragDropEvent((e) => handler(e.payload as DragDropEvent)),
  openDialog: async (options) => (await dialogBinding()).open(options),
  saveDialog: async (options) => (await dialogBinding()).save(options),
  assetUrl: (path) => convertFileSrc(path, "asset"),
};
