export { StatusBar, type StatusBarProps } from "./StatusBar";
export { statusBarInputs } from "./inputs";
export * from "./format";
