// Page side of the window shell: commands, events and channels over the
// script-message bridge that the back end installs in every editor window.
//
// Wire format (kept in step with src/shell/command_bridge.cpp):
//   page → shell: messageHandlers.zorvane.postMessage({cmd, args}) where args
//     is JSON text (key order and exact numbers survive), or ({cmd, body})
//     for a raw byte body, where body is its Base64 text (WebKitGTK hands a
//     posted Uint8Array over as a plain object of numbered members and an
//     ArrayBuffer as an empty one). A text longer than PIECE_LENGTH goes in
//     pieces: ({cmd, args: piece, upload: n, more: true}), each answered "o",
//     then ({cmd, args: lastPiece, upload: n}), whose answer is the call's;
//     the shell joins them and reads the text as one;
//     a reply longer than 1 MiB comes as "p" + a number: the page takes it
//     with ({cmd, take: number}), answered "+" + piece (more to come) or
//     "." + the last piece, which joined make the reply text;
//     the promise resolves with "o" + JSON text (success) or "e" + JSON text
//     (failure, normally a JSON string).
//   shell → page: __zorvaneShell.event(name, payloadJson, targeted) and
//     __zorvaneShell.channel(id, index, messageJson).

export const BRIDGE_NAME = "zorvane";
export const CHANNEL_PREFIX = "__CHANNEL__:";
/** Internal event names the shell uses for window events. */
export const CLOSE_REQUESTED_EVENT = "zorvane://close-requested";
export const DRAG_DROP_EVENT = "zorvane://drag-drop";

export type UnlistenFn = () => void;

/** What a listen handler receives: the event name and its JSON payload. */
export interface ShellEvent<T> {
  event: string;
  payload: T;
  /** The subscription id that delivered it. */
  id: number;
}

/** "any": events sent to every window and those sent to this window.
 *  "window": only events sent to this window by label. */
export type ListenTarget = "any" | "window";

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface Listener {
  event: string;
  target: ListenTarget;
  handler: (e: ShellEvent<unknown>) => void;
}

type WindowLike = {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __ZORVANE_WINDOW__?: { label?: string };
  __zorvaneShell?: ShellReceiver;
  __zorvane?: unknown;
};

export interface ShellReceiver {
  /** targeted: true (or 1) when the event was sent to this window by label. */
  event(name: string, payloadJson: string, targeted: boolean | number): void;
  channel(id: number, index: number, messageJson: string): void;
}

function win(): WindowLike {
  return globalThis as unknown as WindowLike;
}

function handler(): MessageHandler | undefined {
  return win().webkit?.messageHandlers?.[BRIDGE_NAME];
}

/** Turns a reply text of the bridge into a value, or throws the rejection value. */
export function decodeReply(reply: unknown): unknown {
  if (typeof reply !== "string" || reply.length === 0) {
    throw "the window shell sent a malformed reply";
  }
  const body = reply.slice(1);
  const value = body.length === 0 ? null : JSON.parse(body);
  if (reply[0] === "o") return value;
  throw value;
}

/** A raw byte body: any typed array, a DataView or an ArrayBuffer. */
export type ByteBody = ArrayBuffer | ArrayBufferView;

function isByteBody(v: unknown): v is ByteBody {
  return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
}

/** The Base64 text of a byte body (only the bytes a view covers). */
export function base64Body(body: ByteBody): string {
  const bytes =
    body instanceof ArrayBuffer ? new Uint8Array(body) : new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  // In slices: one call with every byte as an argument overflows the stack.
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += 0x8000) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]));
  }
  return btoa(parts.join(""));
}

/** Argument texts longer than this many UTF-16 units go in pieces: the back
 *  end's main loop takes a message's string in one step (about 5 ms a MiB),
 *  and every window waits meanwhile, so one large argument must not be one
 *  long step. */
export const PIECE_LENGTH = 1 << 20;

/** Where the pieces of text end: each at most `length` units, never between
 *  the two halves of a surrogate pair. */
export function pieceEnds(text: string, length = PIECE_LENGTH): number[] {
  const ends: number[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(at + length, text.length);
    const before = text.charCodeAt(end - 1);
    if (end < text.length && end - at > 1 && before >= 0xd800 && before <= 0xdbff) end--;
    ends.push(end);
    at = end;
  }
  return ends;
}

let nextUpload = 1;

// Posts the pieces one after the other, each after the answer to the one
// before, so that the back end's main loop serves others between them. Done
// once the last piece is posted: with its reply, or the answer that refused
// an earlier piece (wrapped, so that waiting for the posting does not wait
// for the command).
async function postPieces(h: MessageHandler, cmd: string, text: string): Promise<{ reply: Promise<unknown> }> {
  const upload = nextUpload++;
  const ends = pieceEnds(text);
  let at = 0;
  for (let i = 0; i < ends.length - 1; i++) {
    const r = await h.postMessage({ cmd, args: text.slice(at, ends[i]), upload, more: true });
    if (r !== "o") return { reply: Promise.resolve(r) };
    at = ends[i];
  }
  return { reply: h.postMessage({ cmd, args: text.slice(at), upload }) };
}

// Calls reach the back end in the order they were made: while a large one is
// posted in pieces, the calls made after it wait their turn.
let waiting = 0;
let turn: Promise<void> = Promise.resolve();

function postInOrder(h: MessageHandler, message: { cmd: string; args?: string; body?: string }): Promise<unknown> {
  const large = message.args !== undefined && message.args.length > PIECE_LENGTH;
  if (waiting === 0 && !large) return h.postMessage(message);
  waiting++;
  const before = turn;
  let release!: () => void;
  turn = new Promise<void>((r) => (release = r));
  return (async () => {
    try {
      await before;
      // Only the posting holds the turn; the answer comes when it comes.
      if (!large) return h.postMessage(message);
      return (await postPieces(h, message.cmd, message.args as string)).reply;
    } finally {
      waiting--;
      release();
    }
  })();
}

// Takes a long reply a piece at a time (each piece is main-loop work in the
// back end, so one at a time). Gives the joined reply text, or the answer
// that refused a piece.
async function takePieces(h: MessageHandler, cmd: string, take: number): Promise<unknown> {
  const parts: string[] = [];
  for (;;) {
    const piece = await h.postMessage({ cmd, take });
    if (typeof piece !== "string" || (piece[0] !== "+" && piece[0] !== ".")) return piece;
    parts.push(piece.slice(1));
    if (piece[0] === ".") return parts.join("");
  }
}

/** Calls a named command with one argument object (or a raw byte body). The
 *  promise resolves with the reply value and rejects with the error value (a
 *  string for every command of the program). */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> | ByteBody = {}): Promise<T> {
  const h = handler();
  if (!h) throw `Command ${cmd} cannot be called: this page is not connected to the back end`;
  const message = isByteBody(args) ? { cmd, body: base64Body(args) } : { cmd, args: JSON.stringify(args) };
  let reply: unknown;
  try {
    reply = await postInOrder(h, message);
    if (typeof reply === "string" && reply[0] === "p") reply = await takePieces(h, cmd, Number(reply.slice(1)));
  } catch (e) {
    // The transport itself failed (the web view is going away).
    throw e instanceof Error ? e.message : String(e);
  }
  return decodeReply(reply) as T;
}

// ---- events ---------------------------------------------------------------

const listeners = new Map<number, Listener>();
let nextListenerId = 1;

function deliverEvent(name: string, payloadJson: string, targetedFlag: boolean | number): void {
  const targeted = Boolean(targetedFlag);
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    console.error(`[Zorvane] event ${name} carried malformed JSON`);
    return;
  }
  // Copy first: a handler may unlisten (itself or others) while we walk.
  for (const [id, l] of [...listeners]) {
    if (l.event !== name || !listeners.has(id)) continue;
    if (l.target === "window" && !targeted) continue;
    try {
      l.handler({ event: name, payload, id });
    } catch (e) {
      console.error(`[Zorvane] listener of ${name} failed`, e);
    }
  }
}

/** Subscribes to a named event. The handler is registered first, then the
 *  shell answers with the subscription id; the returned function removes the
 *  handler and tells the shell to drop the id. */
export async function listen<T>(
  event: string,
  onEvent: (e: ShellEvent<T>) => void,
  options: { target?: ListenTarget } = {},
): Promise<UnlistenFn> {
  const target = options.target ?? "any";
  const localId = nextListenerId++;
  listeners.set(localId, { event, target, handler: onEvent as (e: ShellEvent<unknown>) => void });
  try {
    await invoke("plugin:event|listen", { event, target, handler: localId });
  } catch (e) {
    listeners.delete(localId);
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners.delete(localId);
    invoke("plugin:event|unlisten", { event, eventId: localId }).catch(() => {});
  };
}

// ---- channels -------------------------------------------------------------

const channels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;

/** A channel the back end sends messages on; they reach `onmessage` in the
 *  order they were sent. Passed as a command argument it serialises itself as
 *  "__CHANNEL__:<id>". */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: ((message: T) => void) | null;
  #next = 0;
  #early = new Map<number, T>();

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    this.onmessage = onmessage ?? null;
    channels.set(this.id, this as Channel<unknown>);
  }

  /** Called by the shell receiver; index counts from 0 per channel. */
  receive(index: number, message: T): void {
    if (index < this.#next) return; // a repeat
    this.#early.set(index, message);
    while (this.#early.has(this.#next)) {
      const m = this.#early.get(this.#next) as T;
      this.#early.delete(this.#next);
      this.#next++;
      try {
        this.onmessage?.(m);
      } catch (e) {
        console.error(`[Zorvane] channel ${this.id} handler failed`, e);
      }
    }
  }

  /** Stops delivery; later messages are dropped. */
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

function deliverChannel(id: number, index: number, messageJson: string): void {
  const ch = channels.get(id);
  if (!ch) return;
  let message: unknown;
  try {
    message = JSON.parse(messageJson);
  } catch {
    console.error(`[Zorvane] channel ${id} carried malformed JSON`);
    return;
  }
  ch.receive(index, message);
}

// ---- local files ----------------------------------------------------------

/** Host of the shell's scheme that serves local image files. */
export const ASSET_ORIGIN = "zorvane://asset";

/** The asset-protocol address of a local file path (the path percent-encoded
 *  as one URI component), which the page can load as an image. */
export function convertFileSrc(path: string, _protocol = "asset"): string {
  return `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
}

// ---- window label ---------------------------------------------------------

/** The current window's label, as the shell set it before the page loaded;
 *  "main" when the page runs outside the shell. */
export function currentLabel(): string {
  const l = win().__ZORVANE_WINDOW__?.label;
  return typeof l === "string" && l.length > 0 ? l : "main";
}

// ---- receiver -------------------------------------------------------------

/** Installs the receiver the shell calls. Idempotent. */
export function installReceiver(): void {
  const w = win();
  if (w.__zorvaneShell) return;
  w.__zorvaneShell = { event: deliverEvent, channel: deliverChannel };
}

/** Test hook: forget every listener and channel. */
export function resetForTests(): void {
  listeners.clear();
  channels.clear();
  nextListenerId = 1;
  nextChannelId = 1;
  nextUpload = 1;
  waiting = 0;
  turn = Promise.resolve();
  delete win().__zorvaneShell;
}

installReceiver();
