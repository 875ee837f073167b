// The default-app tab: filled by the system-integration work.
export function FilesTab() {
  return <div className="zorvane-settings-section" />;
}
