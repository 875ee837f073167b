// The find and replace panel, the go-to-line popup and the open-path popup,
// with the pure rules the root also uses.
export { LargeFileFindPanel, type FindNavRequest, type LargeFileFindPanelProps } from "./LargeFileFindPanel";
export { GoToLinePopup, type GoToLinePopupProps, type PopupCloseReason } from "./GoToLinePopup";
export { OpenPathPopup, type OpenPathPopupProps } from "./OpenPathPopup";
export { isLargeFileSearch, findReplaceMessages, type EditState } from "./findLogic";
export { parseGoToLine, goToLineHint, goToTotalLines, type GoToTarget } from "./goToLine";
export { longestCommonPrefix } from "./openPath";
