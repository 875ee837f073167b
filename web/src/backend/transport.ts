// What the client needs of the window shell's page bindings. The client is
// written against this so its argument shaping can be checked without a shell.
import type { DialogFilter, DragDropEvent } from "./types";

export type Unsubscribe = () => void;

export interface CloseRequestEvent {
  preventDefault(): void;
}

export interface ChannelLike<T> {
  onmessage: ((message: T) => void) | null;
}

export interface Transport {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Events addressed to any window. */
  listenAny(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  /** Events addressed to the current window only. */
  listenWindow(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  newChannel<T>(onMessage: (message: T) => void): ChannelLike<T>;
  windowLabel(): Promise<string>;
  closeWindow(): Promise<void>;
  destroyWindow(): Promise<void>;
  onCloseRequested(handler: (event: CloseRequestEvent) => void | Promise<void>): Promise<Unsubscribe>;
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unsubscribe>;
  openDialog(options: { multiple: false; directory: false }): Promise<string | string[] | null>;
  saveDialog(options: { defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null>;
  assetUrl(path: string): string;
}
