export { SettingsDialog, settingsTabs, type SettingsDialogProps, type SettingsDialogTab } from "./SettingsDialog";
