// A transport for tests: every binding answers nothing, unless the test
// gives its own.
import type { Transport } from "./transport";

export function quietTransport(own: Partial<Transport> = {}): Transport {
  return {
    invoke: async () => null,
    listenAny: async () => () => {},
    listenWindow: async () => () => {},
    newChannel: (onMessage) => ({ onmessage: onMessage as never }),
    windowLabel: async () => "main",
    closeWindow: async () => {},
    destroyWindow: async () => {},
    onCloseRequested: async () => () => {},
    onDragDrop: async () => () => {},
    openDialog: async () => null,
    saveDialog: async () => null,
    assetUrl: (p) => p,
    ...own,
  };
}
