// Images of the live preview: Markdown images and HTML image tags shown as
// images, resizable with the mouse; the new width is written back as an
// HTML image tag.
import { type ChangeDesc, type Extension, type Range } from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  EditorView,
  ViewPlugin,
  type PluginValue,
  type ViewUpdate,
  WidgetType,
} from "@codemirror/view";
import { convertFileSrc } from "../shell";

export type PathGetter = () => string | undefined | null;

export const imagePatterns = {
  markdown: /!\[([^\]]*)\]\(([^)\s]+)\)/g,
  html: /<img\s+[^>]*>/g,
  src: /src=["']([^"']+)["']/,
  alt: /alt=["']([^"']*)["']/,
  width: /width=["']?(\d+)["']?/,
};

const NAMED_ENTITIES: Record<string, string> = { amp: "&", quot: '"', apos: "'", lt: "<", gt: ">" };

/** An attribute value as written in a tag, its character references read:
 *  the write-back escapes it again, so reading it raw would double every
 *  escape at each resize. */
export function decodeHtmlAttr(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);/g, (whole, ref: string) => {
    if (ref[0] !== "#") return NAMED_ENTITIES[ref] ?? whole;
    const code = ref[1] === "x" || ref[1] === "X" ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

export const MIN_IMAGE_WIDTH = 24;
export const MAX_IMAGE_WIDTH = 4000;

export function clampImageWidth(w: number): number {
  return Math.min(MAX_IMAGE_WIDTH, Math.max(MIN_IMAGE_WIDTH, w));
}

export function escapeHtmlAttr(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

const KEPT = /^(https?|data|asset|zorvane):/i;
const FILE_URL = /^file:/i;
const DRIVE = /^[A-Za-z]:[\\/]/;
const UNC = /^\\\\[^\\]/;

/** The shell's conversion of a local path to an asset URL; null when it cannot convert. */
function toAsset(path: string): string | null {
  try {
    return convertFileSrc(path, "asset");
  } catch {
    return null; // a lone surrogate cannot be percent-encoded
  }
}

/** A local `file:` URL as a path, or null (a remote host, or not decodable). */
function fileUrlPath(src: string): string | null {
  try {
    const u = new URL(src);
    if (u.host !== "" && u.host !== "localhost") return null;
    return decodeURIComponent(u.pathname);
  } catch {
    return null;
  }
}

/**
 * What an image element loads for a source as written. Web, data and asset
 * URLs are kept; absolute paths and local `file:` URLs go through the asset
 * protocol; relative paths are joined to the document's folder. Windows drive
 * and UNC paths name nothing here: they give "" and nothing is loaded.
 */
export function resolveImageSrc(src: string, getPath: PathGetter): string {
  if (KEPT.test(src)) return src;
  if (FILE_URL.test(src)) {
    const path = fileUrlPath(src);
    return path === null || !path.startsWith("/") ? "" : (toAsset(path) ?? src);
  }
  if (DRIVE.test(src) || UNC.test(src)) return "";
  if (src.startsWith("/")) return toAsset(src) ?? src;
  const docPath = getPath();
  if (!docPath) return src;
  const cut = Math.max(docPath.lastIndexOf("/"), docPath.lastIndexOf("\\"));
  const folder = docPath.slice(0, cut + 1);
  return toAsset(folder + src) ?? src;
}

// ---- drags in progress ------------------------------------------------------

/** The document range of an image being resized, kept current through every
 *  change made while the drag runs; dead once the range's text is gone or
 *  the view shows another state. */
interface DragTarget {
  from: number;
  to: number;
  text: string;
  alive: boolean;
}

class DragTracker implements PluginValue {
  readonly targets = new Set<DragTarget>();
  update(u: ViewUpdate) {
    if (u.docChanged) for (const t of this.targets) mapTarget(t, u.changes);
  }
  destroy() {
    for (const t of this.targets) t.alive = false;
    this.targets.clear();
  }
}

function mapTarget(t: DragTarget, changes: ChangeDesc) {
  const from = changes.mapPos(t.from, 1);
  const to = changes.mapPos(t.to, -1);
  if (to - from !== t.text.length) t.alive = false;
  t.from = from;
  t.to = to;
}

const dragTracker = ViewPlugin.fromClass(DragTracker);

/** The tag written back at the end of a resize. */
export function resizedImageTag(src: string, alt: string, width: number): string {
  return `<img src="${escapeHtmlAttr(src)}" alt="${escapeHtmlAttr(alt)}" width="${width}">`;
}

/**
 * Writes the new width of the image that covered `target` when the drag
 * started. Nothing is written in a read-only state, when the view shows
 * another state, or when the image's text has changed or gone meanwhile.
 */
export function commitImageWidth(view: EditorView, target: DragTarget, src: string, alt: string, width: number): boolean {
  if (!target.alive || view.state.readOnly) return false;
  const doc = view.state.doc;
  if (target.to > doc.length || doc.sliceString(target.from, target.to) !== target.text) return false;
  view.dispatch({
    changes: { from: target.from, to: target.to, insert: resizedImageTag(src, alt, width) },
    userEvent: "input.resize",
  });
  return true;
}

/** Starts following an image's range in this view; null without the tracker. */
export function trackImageRange(view: EditorView, from: number, to: number): (DragTarget & { release(): void }) | null {
  const tracker = view.plugin(dragTracker);
  if (!tracker) return null;
  const target: DragTarget = { from, to, text: view.state.doc.sliceString(from, to), alive: true };
  tracker.targets.add(target);
  return Object.assign(target, { release: () => void tracker.targets.delete(target) });
}

// ---- the widget ---------------------------------------------------------------

export class ResizableImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly resolvedSrc: string,
    readonly alt: string,
    readonly width: number | null,
    readonly from: number,
    readonly to: number,
  ) {
    super();
  }

  eq(o: ResizableImageWidget): boolean {
    return (
      o.src === this.src &&
      o.resolvedSrc === this.resolvedSrc &&
      o.alt === this.alt &&
      o.width === this.width &&
      o.from === this.from &&
      o.to === this.to
    );
  }

  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement("span");
    wrap.className = "zorvane-resizable-image";
    wrap.contentEditable = "false";
    const img = document.createElement("img");
    // remote images go without the page's address
    img.referrerPolicy = "no-referrer";
    if (this.resolvedSrc) img.src = this.resolvedSrc;
    img.alt = this.alt;
    img.draggable = false;
    if (this.width) img.style.width = `${this.width}px`;
    wrap.appendChild(img);
    // a read-only state (preview, a loading tab, a placeholder) is not resized
    if (view.state.readOnly) return wrap;
    const handle = document.createElement("span");
    handle.className = "zorvane-resize-handle";
    handle.setAttribute("aria-hidden", "true");
    handle.title = "Drag to resize";
    handle.addEventListener("pointerdown", (e) => this.startResize(view, img, e));
    wrap.appendChild(handle);
    return wrap;
  }

  private startResize(view: EditorView, img: HTMLImageElement, e: PointerEvent) {
    e.preventDefault();
    if (e.button !== 0 || view.state.readOnly) return;
    const target = trackImageRange(view, this.from, this.to);
    if (!target) return;
    const startX = e.clientX;
    const startWidth = img.getBoundingClientRect().width;
    let last = clampImageWidth(startWidth);
    const move = (m: PointerEvent) => {
      last = clampImageWidth(startWidth + (m.clientX - startX));
      img.style.width = `${last}px`;
    };
    const end = (commit: boolean) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      target.release();
      // a redraw during the drag leaves this element out of the page: its
      // width is then the last one asked for
      const shown = img.isConnected ? img.getBoundingClientRect().width : last;
      const width = clampImageWidth(Math.round(shown));
      if (!commit || !commitImageWidth(view, target, this.src, this.alt, width)) {
        img.style.width = this.width ? `${this.width}px` : "";
      }
    };
    const up = () => end(true);
    const cancel = () => end(false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
  }

  ignoreEvent(): boolean {
    return true;
  }
}

// ---- decorations ----------------------------------------------------------------

export interface ImageMatch {
  from: number;
  to: number;
  src: string;
  alt: string;
  width: number | null;
}

/** The images written in `text`, which starts at document offset `offset`. */
export function findImages(text: string, offset = 0): ImageMatch[] {
  const out: ImageMatch[] = [];
  for (const m of text.matchAll(imagePatterns.markdown)) {
    // a replacement from a view plugin cannot span a line break
    if (m[0].includes("\n")) continue;
    const from = offset + m.index!;
    out.push({ from, to: from + m[0].length, src: m[2], alt: m[1], width: null });
  }
  for (const m of text.matchAll(imagePatterns.html)) {
    if (m[0].includes("\n")) continue;
    const tag = m[0];
    const src = imagePatterns.src.exec(tag);
    if (!src) continue;
    const alt = imagePatterns.alt.exec(tag);
    const width = imagePatterns.width.exec(tag);
    const from = offset + m.index!;
    out.push({
      from,
      to: from + tag.length,
      src: decodeHtmlAttr(src[1]),
      alt: alt ? decodeHtmlAttr(alt[1]) : "",
      width: width ? Number(width[1]) : null,
    });
  }
  return out.sort((a, b) => a.from - b.from);
}

export function imageDecorations(view: EditorView, getPath: PathGetter): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (const m of findImages(view.state.doc.sliceString(from, to), from)) {
      const widget = new ResizableImageWidget(m.src, resolveImageSrc(m.src, getPath), m.alt, m.width, m.from, m.to);
      ranges.push(Decoration.replace({ widget }).range(m.from, m.to));
    }
  }
  return Decoration.set(ranges, true);
}

export function imagePlugin(getPath: PathGetter): Extension {
  const plugin = ViewPlugin.fromClass(
    class implements PluginValue {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = imageDecorations(view, getPath);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.viewportChanged) this.decorations = imageDecorations(u.view, getPath);
      }
    },
    { decorations: (v) => v.decorations },
  );
  return [dragTracker, plugin];
}
