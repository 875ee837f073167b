// The default-app tab: which app opens each offered file type, and making
// this program the default for them.
import { useEffect, useRef, useState } from "react";
import { backend } from "../backend";

export interface DefaultAppRow {
  id: string;
  name: string;
  extensions: string[];
  primary: boolean;
  currentApp: string | null;
  isDefault: boolean | null;
}
export interface DefaultAppStatusRecord {
  platform: string;
  canSet: boolean;
  rows: DefaultAppRow[];
}

export interface DefaultAppCalls {
  defaultAppStatus(): Promise<unknown>;
  makeDefaultApp(ids: string[]): Promise<unknown>;
}

function errorOf(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

export function FilesTab({ client = backend }: { client?: DefaultAppCalls }) {
  const [status, setStatus] = useState<DefaultAppStatusRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    client.defaultAppStatus().then(
      (s) => live.current && setStatus(s as DefaultAppStatusRecord),
      (e) => live.current && setError(errorOf(e)),
    );
    return () => {
      live.current = false;
    };
  }, [client]);

  const make = (ids: string[]) => {
    setBusy(true);
    setError(null);
    client
      .makeDefaultApp(ids)
      .then(
        (s) => live.current && setStatus(s as DefaultAppStatusRecord),
        (e) => live.current && setError(errorOf(e)),
      )
      .finally(() => live.current && setBusy(false));
  };

  const message = error !== null && (
    <div className="zorvane-settings-message" role="alert">
      {error}
    </div>
  );
  if (!status)
    return (
      <div className="zorvane-settings-section">
        <div className="zorvane-settings-note">{error ?? "Checking which apps open your files…"}</div>
      </div>
    );
  const primary = status.rows.filter((r) => r.primary);
  const primaryIds = primary.map((r) => r.id);
  let body;
  if (status.platform === "windows") {
    body = (
      <>
        <div className="zorvane-settings-note">
          Windows lets only you choose default apps. In Default apps, search for .txt (then .md), click the app shown and
          pick Zorvane.
        </div>
        <div className="zorvane-settings-actions">
          <button
            type="button"
            className="zorvane-modal-btn zorvane-modal-btn-primary clickable"
            disabled={busy}
            onClick={() => make(primaryIds)}
          >
            Open Default Apps Settings
          </button>
        </div>
      </>
    );
  } else if (status.canSet) {
    const allDefault = primary.length > 0 && primary.every((r) => r.isDefault === true);
    body = (
      <>
        <div className="zorvane-settings-note">
          {status.platform === "macos"
            ? "Files you double-click in Finder open in the default app. macOS asks you to confirm each change."
            : "Files you double-click in your file manager open in the default app."}
        </div>
        <div className="zorvane-settings-actions">
          <button
            type="button"
            className="zorvane-modal-btn zorvane-modal-btn-primary clickable"
            disabled={busy || allDefault}
            onClick={() => make(primaryIds)}
          >
            {allDefault ? "Zorvane Opens Text and Markdown Files" : "Make Zorvane the Default for Text and Markdown Files"}
          </button>
        </div>
        <table className="zorvane-settings-defaults">
          <tbody>
            {status.rows.map((r) => (
              <tr key={r.id}>
                <th scope="row">
                  {r.name} <span className="zorvane-settings-hint">{r.extensions.map((e) => "." + e).join(" ")}</span>
                </th>
                <td>
                  {r.isDefault ? (
                    <span className="zorvane-settings-default-mark" aria-label={`Zorvane opens ${r.name} files`}>
                      ✓ Zorvane
                    </span>
                  ) : (
                    <span className="zorvane-settings-hint">{r.currentApp ?? "No default app"}</span>
                  )}
                </td>
                <td>
                  {!r.isDefault && (
                    <button
                      type="button"
                      className="zorvane-settings-link clickable"
                      aria-label={`Make Zorvane the default for ${r.name}`}
                      disabled={busy}
                      onClick={() => make([r.id])}
                    >
                      Make Default
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </>
    );
  } else {
    body = <div className="zorvane-settings-note">Choose Zorvane as the default app in your system's settings.</div>;
  }
  return (
    <div className="zorvane-settings-section">
      <div className="zorvane-settings-heading">Default app</div>
      {body}
      {message}
    </div>
  );
}
