// The user settings store.
export * from "./store";
