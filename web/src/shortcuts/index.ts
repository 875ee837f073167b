// Shortcut actions, the binding grammar and the key dispatch.
export * from "./bindings";
export * from "./actions";
export * from "./dispatch";
