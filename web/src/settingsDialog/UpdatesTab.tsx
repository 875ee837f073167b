// The update tab: filled by the update work.
export function UpdatesTab(_p: { onCheckNow?: () => void }) {
  return <div className="zorvane-settings-section" />;
}
