// Toasts and questions: how every flow of the page talks to the user.
// One page is one window, so one toast store and one question queue per page.
import { Store } from "./store";

export type ToastKind = "info" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export interface ChoiceOption {
  id: string;
  label: string;
  primary?: boolean;
  destructive?: boolean;
}

export interface QueuedQuestion {
  id: number;
  title: string;
  body: string;
  choices: ChoiceOption[];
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
export function askChoice(title: string, body: string, choices: ChoiceOption[], cancelLabel?: string): Promise<string> {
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
let nextUnsavedId = 1;

interface WaitingQuestion {
  question: UnsavedQuestion;
  stillAsked?: () => boolean;
}
const unsavedWaiting: WaitingQuestion[] = [];
let shownStillAsked: (() => boolean) | undefined;

/** Shows the next waiting question that still needs an answer. A question
 *  whose tab is gone or no longer unsaved is dropped: it resolves as
 *  "discard", since nothing is left to save. */
function showNextUnsaved(): void {
  for (let next = unsavedWaiting.shift(); next; next = unsavedWaiting.shift()) {
    if (!next.stillAsked || next.stillAsked()) {
      shownStillAsked = next.stillAsked;
      unsavedQuestion.set(next.question);
      return;
    }
    next.question.resolve("discard");
  }
  shownStillAsked = undefined;
  unsavedQuestion.set(null);
}

/** Drops the questions, shown or waiting, that no longer need an answer;
 *  the page calls it whenever its tabs change. */
export function dropStaleUnsaved(): void {
  for (const w of unsavedWaiting.filter((x) => x.stillAsked && !x.stillAsked())) {
    unsavedWaiting.splice(unsavedWaiting.indexOf(w), 1);
    w.question.resolve("discard");
  }
  const shown = unsavedQuestion.get();
  if (shown && shownStillAsked && !shownStillAsked()) shown.resolve("discard");
}

/** Asks Save / Don't Save / Cancel for one tab. Questions asked while one is
 *  shown wait their turn, so no flow is left without an answer; `stillAsked`
 *  is checked when the question's turn comes. */
export function askUnsaved(title: string, stillAsked?: () => boolean): Promise<UnsavedAnswer> {
  return new Promise<UnsavedAnswer>((resolve) => {
    let settled = false;
    const q: UnsavedQuestion = {
      id: nextUnsavedId++,
      title,
      resolve: (answer) => {
        if (settled) return;
        settled = true;
        resolve(answer);
        if (unsavedQuestion.get() === q) showNextUnsaved();
      },
    };
    unsavedWaiting.push({ question: q, stillAsked });
    if (unsavedQuestion.get() === null) showNextUnsaved();
  });
}
