// Wrapping and the column guide, as compartments whose contents are shared
// values: an unchanged layout compares identical and dispatches nothing.
import { Compartment, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type PluginValue, type ViewUpdate } from "@codemirror/view";

export interface EditorLayout {
  wrap: boolean;
  ruler: number | null;
}

export const defaultLayout: EditorLayout = { wrap: true, ruler: null };

export const WrapCompartment = new Compartment();
export const RulerCompartment = new Compartment();

const emptyExtension: Extension = [];
const wrapping: Extension = EditorView.lineWrapping;

function px(v: string | null | undefined): number {
  const n = parseFloat(v ?? "");
  return Number.isFinite(n) ? n : 0;
}

function columnRulerPlugin(column: number) {
  return ViewPlugin.fromClass(
    class implements PluginValue {
      el: HTMLElement;
      constructor(readonly view: EditorView) {
        this.el = document.createElement("div");
        this.el.className = "cm-column-ruler";
        this.el.setAttribute("aria-hidden", "true");
        view.scrollDOM.appendChild(this.el);
        this.place();
      }
      update(u: ViewUpdate) {
        if (u.geometryChanged || u.viewportChanged) this.place();
      }
      place() {
        this.view.requestMeasure({
          read: (view) => {
            const content = view.contentDOM;
            const line = content.querySelector(".cm-line") as HTMLElement | null;
            const left =
              content.offsetLeft +
              px(getComputedStyle(content).paddingLeft) +
              (line ? px(getComputedStyle(line).paddingLeft) : 0) +
              column * view.defaultCharacterWidth;
            const height = Math.max(content.offsetHeight, view.scrollDOM.clientHeight);
            return { left, height };
          },
          write: (m) => {
            this.el.style.left = `${m.left}px`;
            this.el.style.height = `${m.height}px`;
          },
        });
      }
      destroy() {
        this.el.remove();
      }
    },
  );
}

const rulers = new Map<number, Extension>();

export function ColumnRuler(column: number): Extension {
  let ext = rulers.get(column);
  if (!ext) {
    ext = columnRulerPlugin(column);
    rulers.set(column, ext);
  }
  return ext;
}

export function wrapExtension(wrap: boolean): Extension {
  return wrap ? wrapping : emptyExtension;
}

export function rulerExtension(ruler: number | null): Extension {
  return typeof ruler === "number" ? ColumnRuler(ruler) : emptyExtension;
}

export function layoutExtensions(layout: EditorLayout): Extension[] {
  return [WrapCompartment.of(wrapExtension(layout.wrap)), RulerCompartment.of(rulerExtension(layout.ruler))];
}

/** Reconfigures only the compartments whose content differs; null when both match. */
export function layoutEffects(view: EditorView, layout: EditorLayout) {
  const effects = [];
  const wantWrap = wrapExtension(layout.wrap);
  const wantRuler = rulerExtension(layout.ruler);
  if (WrapCompartment.get(view.state) !== wantWrap) effects.push(WrapCompartment.reconfigure(wantWrap));
  if (RulerCompartment.get(view.state) !== wantRuler) effects.push(RulerCompartment.reconfigure(wantRuler));
  return effects.length ? effects : null;
}
