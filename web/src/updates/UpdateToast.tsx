// The update notice at the head of the toast stack.
import { downloadPercent, type UpdateState } from "./flow";

export function UpdateToast(p: {
  state: UpdateState;
  onInstall: () => void;
  onLater: () => void;
  onReleaseNotes: () => void;
}) {
  const s = p.state;
  if (s.phase === "idle") return null;
  const v = s.update.version;
  let message: string;
  let buttons: { label: string; primary?: boolean; run: () => void }[] = [];
  const percent = s.phase === "downloading" ? downloadPercent(s.downloaded, s.total) : null;
  switch (s.phase) {
    case "available":
      message = `Zorvane ${v} is available`;
      buttons = [
        { label: "Update and restart", primary: true, run: p.onInstall },
        { label: "Later", run: p.onLater },
      ];
      if (typeof s.update.notes === "string" && s.update.notes !== "")
        buttons.push({ label: "Release notes", run: p.onReleaseNotes });
      break;
    case "downloading":
      message = percent === null ? `Downloading Zorvane ${v}…` : `Downloading Zorvane ${v}… ${percent}%`;
      break;
    case "restarting":
      message = `Restarting to finish updating to Zorvane ${v}…`;
      break;
    case "error":
      message = s.message;
      buttons = [
        { label: "Try again", primary: true, run: p.onInstall },
        { label: "Later", run: p.onLater },
      ];
      break;
  }
  return (
    <div
      className={"zorvane-toast zorvane-toast-update" + (s.phase === "error" ? " zorvane-toast-error" : "")}
      role={s.phase === "error" ? "alert" : "status"}
      aria-label="Software update"
    >
      <div className="zorvane-toast-update-content">
        <div className="zorvane-toast-message">{message}</div>
        {s.phase === "downloading" && (
          <progress
            className="zorvane-toast-progress"
            max={100}
            aria-label={`Downloading Zorvane ${v}`}
            {...(percent === null ? {} : { value: percent })}
          />
        )}
        {buttons.length > 0 && (
          <div className="zorvane-toast-actions">
            {buttons.map((b) => (
              <button
                key={b.label}
                type="button"
                className={b.primary ? "zorvane-toast-btn zorvane-toast-btn-primary clickable" : "zorvane-toast-btn clickable"}
                onClick={b.run}
              >
                {b.label}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
