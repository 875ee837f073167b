// Toasts and questions: how every flow of the page talks to the user.
// One page is one window, so one toast store and one question queue per page.
import { Store } from "./store";

export type ToastKind = "info" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export interface ChoiceSpec {
  id: string;
  label: string;
  primary?: boolean;
  destructive?: boolean;
}

export interface QueuedQuestion {
  id: number;
  title: string;
  body: string;
  choices: ChoiceSpec[];
  cancelLabel?: string;
  resolve: (answer: string) => void;
}

export type UnsavedAnswer = "save" | "discard" | "cancel";

export interface UnsavedQuestion {
  id: number;
  title: string;
  resolve: (answer: UnsavedAnswer) => void;
}

export const MAX_TOASTS = 4;
export const INFO_TOAST_MS = 4000;

/** Appends a toast and keeps the newest `max`. */
export function addToast(list: readonly Toast[], toast: Toast, max = MAX_TOASTS): Toast[] {
  const next = [...list, toast];
  return next.length > max ? next.slice(next.length - max) : next;
}

export const toastStore = new Store<readonly Toast[]>([]);
let nextToastId = 1;

export function showToast(kind: ToastKind, message: string): number {
  const id = nextToastId++;
  toastStore.set((list) => addToast(list, { id, kind, message }));
  return id;
}

export function dismissToast(id: number): void {
  toastStore.set((list) => (list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : list));
}

export const choiceQueue = new Store<readonly QueuedQuestion[]>([]);
let nextQuestionId = 1;

/** Queues a question; resolves with the chosen id or "cancel". */
export function askChoice(title: string, body: string, choices: ChoiceSpec[], cancelLabel?: string): Promise<string> {
  return new Promise<string>((resolve) => {
    const id = nextQuestionId++;
    const q: QueuedQuestion = {
      id,
      title,
      body,
      choices,
      cancelLabel,
      resolve: (answer) => {
        choiceQueue.set((list) => list.filter((x) => x.id !== id));
        resolve(answer);
      },
    };
    choiceQueue.set((list) => [...list, q]);
  });
}

export const unsavedQuestion = new Store<UnsavedQuestion | null>(null);
const unsavedWaiting: UnsavedQuestion[] = [];
let nextUnsavedId = 1;

/** Asks Save / Don't Save / Cancel for one tab. Questions asked while one is
 *  shown wait their turn, so no flow is left without an answer. */
export function askUnsaved(title: string): Promise<UnsavedAnswer> {
  return new Promise<UnsavedAnswer>((resolve) => {
    const q: UnsavedQuestion = {
      id: nextUnsavedId++,
      title,
      resolve: (answer) => {
        const next = unsavedWaiting.shift() ?? null;
        unsavedQuestion.set(next);
        resolve(answer);
      },
    };
    if (unsavedQuestion.get() === null) unsavedQuestion.set(q);
    else unsavedWaiting.push(q);
  });
}
