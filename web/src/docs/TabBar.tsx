import { useRef } from "react";
import { FileText, X } from "lucide-react";

export interface TabInfo {
  id: string;
  title: string;
  dirty: boolean;
}

export function TabBar({
  tabs,
  activeId,
  select,
  close,
  reorder,
  newTab,
}: {
  tabs: readonly TabInfo[];
  activeId: string;
  select: (id: string) => void;
  close: (id: string) => void;
  reorder: (from: number, to: number) => void;
  newTab: () => void;
}) {
  const dragFrom = useRef<number | null>(null);
  return (
    <div
      className="zorvane-tabs-bar"
      role="tablist"
      aria-label="Open files"
      onDoubleClick={(e) => {
        if (e.target === e.currentTarget) newTab();
      }}
    >
      {tabs.map((tab, index) => {
        const active = tab.id === activeId;
        return (
          <div
            key={tab.id}
            role="tab"
            tabIndex={0}
            aria-selected={active}
            className="zorvane-tab clickable"
            data-active={active ? "true" : "false"}
            draggable
            onClick={() => select(tab.id)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                select(tab.id);
              }
            }}
            onMouseDown={(e) => {
              if (e.button === 1) {
                e.preventDefault();
                close(tab.id);
              }
            }}
            onDragStart={(e) => {
              dragFrom.current = index;
              e.dataTransfer.effectAllowed = "move";
              e.dataTransfer.setData("text/plain", tab.id);
            }}
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              const from = dragFrom.current;
              dragFrom.current = null;
              if (from !== null && from !== index) reorder(from, index);
            }}
            onDragEnd={() => (dragFrom.current = null)}
          >
            <FileText size={14} aria-hidden="true" />
            <span className="zorvane-tab-title">{tab.title}</span>
            {tab.dirty && <span className="zorvane-tab-dirty" aria-label="Unsaved changes" />}
            <button
              type="button"
              className="zorvane-tab-close clickable"
              aria-label={`Close ${tab.title}`}
              onClick={(e) => {
                e.stopPropagation();
                close(tab.id);
              }}
              onDoubleClick={(e) => e.stopPropagation()}
            >
              <X size={12} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
