// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { Compartment, EditorState, Prec } from "@codemirror/state";
import {
  clampImageWidth,
  escapeHtmlAttr,
  findImages,
  imageDecorations,
  resolveImageSrc,
  ResizableImageWidget,
} from "./images";
import { markdownState, mountView } from "./testing";

afterEach(() => {
  document.body.innerHTML = "";
});

const asset = (p: string) => `zorvane://asset/${encodeURIComponent(p)}`;

describe("image patterns", () => {
  it.each<[string, string, { src: string; alt: string; width: number | null; text: string }[]]>([
    ["markdown image", "see ![a logo](img/logo.png) here", [{ src: "img/logo.png", alt: "a logo", width: null, text: "![a logo](img/logo.png)" }]],
    ["empty alt", "![](x.png)", [{ src: "x.png", alt: "", width: null, text: "![](x.png)" }]],
    ["a title after the source is not matched", '![t](x.png "Title")', []],
    ["white space in the source is not matched", "![t](my file.png)", []],
    ["html tag, double quotes", '<img src="a.png" alt="A" width="120">', [{ src: "a.png", alt: "A", width: 120, text: '<img src="a.png" alt="A" width="120">' }]],
    ["html tag, single quotes, width without quotes", "<img width=64 alt='' src='b.png'/>", [{ src: "b.png", alt: "", width: 64, text: "<img width=64 alt='' src='b.png'/>" }]],
    ["width written with quotes on one side only", '<img src="c.png" width="77>', [{ src: "c.png", alt: "", width: 77, text: '<img src="c.png" width="77>' }]],
    ["character references in a tag are read", '<img src="a.png?x=1&amp;y=2" alt="&quot;Q&quot; &#38; &#x41; &bogus;">', [{ src: "a.png?x=1&y=2", alt: '"Q" & A &bogus;', width: null, text: '<img src="a.png?x=1&amp;y=2" alt="&quot;Q&quot; &#38; &#x41; &bogus;">' }]],
    ["no width, no alt", '<img src="d.png">', [{ src: "d.png", alt: "", width: null, text: '<img src="d.png">' }]],
    ["a tag without a quoted source is skipped", "<img src=e.png>", []],
    ["width 0 is kept as written", '<img src="f.png" width="0">', [{ src: "f.png", alt: "", width: 0, text: '<img src="f.png" width="0">' }]],
    ["width above the clamp is kept as written", '<img src="g.png" width="9000">', [{ src: "g.png", alt: "", width: 9000, text: '<img src="g.png" width="9000">' }]],
    ["an image across a line break is left as text", "![two\nlines](x.png) <img\nsrc='y.png'>", []],
    [
      "both kinds, in document order",
      '<img src="1.png"> ![2](2.png)',
      [
        { src: "1.png", alt: "", width: null, text: '<img src="1.png">' },
        { src: "2.png", alt: "2", width: null, text: "![2](2.png)" },
      ],
    ],
    ["inside a code span too", "`![c](c.png)`", [{ src: "c.png", alt: "c", width: null, text: "![c](c.png)" }]],
  ])("%s", (_name, text, want) => {
    const got = findImages(text, 10).map((m) => ({ src: m.src, alt: m.alt, width: m.width, text: text.slice(m.from - 10, m.to - 10) }));
    expect(got).toEqual(want);
  });

  it.each([
    [10, 24],
    [24, 24],
    [300, 300],
    [4000, 4000],
    [4001, 4000],
    [-5, 24],
  ])("clampImageWidth(%d) = %d", (w, want) => {
    expect(clampImageWidth(w)).toBe(want);
  });

  it("escapeHtmlAttr writes & first, then quotes and angle brackets", () => {
    expect(escapeHtmlAttr(`a&b "c" <d> &amp;`)).toBe("a&amp;b &quot;c&quot; &lt;d&gt; &amp;amp;");
  });
});

describe("resolveImageSrc", () => {
  const doc = "/home/ann/docs/readme.md";
  it.each<[string, string | undefined, string]>([
    ["img/logo.png", doc, asset("/home/ann/docs/img/logo.png")],
    ["../up.png", doc, asset("/home/ann/docs/../up.png")],
    ["img/logo.png", undefined, "img/logo.png"],
    ["/abs/pic.png", doc, asset("/abs/pic.png")],
    ["/abs/pic.png", undefined, asset("/abs/pic.png")],
    ["https://example.com/a.png", doc, "https://example.com/a.png"],
    ["HTTP://example.com/a.png", doc, "HTTP://example.com/a.png"],
    ["data:image/png;base64,AAAA", doc, "data:image/png;base64,AAAA"],
    ["zorvane://asset/x", doc, "zorvane://asset/x"],
    ["asset://localhost/x", doc, "asset://localhost/x"],
    ["file:///srv/pics/a%20b.png", doc, asset("/srv/pics/a b.png")],
    ["file://localhost/srv/a.png", doc, asset("/srv/a.png")],
    ["file://server/share/a.png", doc, ""],
    ["C:\\docs\\a.png", doc, ""],
    ["c:/docs/a.png", doc, ""],
    ["\\\\server\\share\\a.png", doc, ""],
    ["x.png", "C:\\docs\\readme.md", asset("C:\\docs\\x.png")],
    ["x.png", "readme.md", asset("x.png")],
  ])("%s in %s", (src, path, want) => {
    expect(resolveImageSrc(src, () => path)).toBe(want);
  });
});

function imageAt(view: { dom: HTMLElement }, n = 0) {
  const wrap = view.dom.querySelectorAll<HTMLElement>(".zorvane-resizable-image")[n];
  return { wrap, img: wrap.querySelector("img")!, handle: wrap.querySelector<HTMLElement>(".zorvane-resize-handle")! };
}

function pointer(type: string, target: EventTarget, clientX: number) {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0 });
  target.dispatchEvent(e);
  return e;
}

/** Makes the image report the width its style asks for (jsdom has no layout). */
function fakeLayout(img: HTMLImageElement, natural: number) {
  img.getBoundingClientRect = () => {
    const w = img.style.width ? parseFloat(img.style.width) : natural;
    return { width: w, height: 10, x: 0, y: 0, top: 0, left: 0, right: w, bottom: 10, toJSON() {} } as DOMRect;
  };
}

describe("the image widget", () => {
  it("draws the image with its alt, width and handle", () => {
    const view = mountView(markdownState('‸![A & B](pic.png) <img src="w.png" alt="w" width="50">', { path: "/d/x.md" }));
    const first = imageAt(view, 0);
    expect(first.img.getAttribute("src")).toBe(asset("/d/pic.png"));
    expect(first.img.alt).toBe("A & B");
    expect(first.img.draggable).toBe(false);
    expect(first.img.style.width).toBe("");
    expect(first.handle.getAttribute("aria-hidden")).toBe("true");
    expect(first.handle.title).toBe("Drag to resize");
    expect(imageAt(view, 1).img.style.width).toBe("50px");
    view.destroy();
  });

  it("draws no source for a path that names nothing here", () => {
    const view = mountView(markdownState("‸![d](C:\\a.png)"));
    expect(imageAt(view).img.hasAttribute("src")).toBe(false);
    view.destroy();
  });

  it("a drag writes the clamped width back as an image tag", () => {
    const view = mountView(markdownState("‸Intro ![A & B](pic.png) end"));
    const { img, handle } = imageAt(view);
    fakeLayout(img, 200);
    pointer("pointerdown", handle, 500);
    pointer("pointermove", window, 560);
    expect(img.style.width).toBe("260px");
    pointer("pointermove", window, 100);
    expect(img.style.width).toBe("24px");
    pointer("pointermove", window, 5000);
    expect(img.style.width).toBe("4000px");
    pointer("pointermove", window, 401.4);
    pointer("pointerup", window, 401.4);
    expect(view.state.doc.toString()).toBe('Intro <img src="pic.png" alt="A &amp; B" width="101"> end');
    // a resized tag keeps only its three attributes
    const again = imageAt(view);
    fakeLayout(again.img, 101);
    pointer("pointerdown", again.handle, 0);
    pointer("pointermove", window, 19);
    pointer("pointerup", window, 19);
    // the tag's own escapes are read as what they stand for, not escaped twice
    expect(view.state.doc.toString()).toBe('Intro <img src="pic.png" alt="A &amp; B" width="120"> end');
    view.destroy();
  });

  it("follows the image through edits made during the drag", () => {
    const view = mountView(markdownState("‸one ![i](p.png) two"));
    const { img, handle } = imageAt(view);
    fakeLayout(img, 100);
    pointer("pointerdown", handle, 0);
    pointer("pointermove", window, 50);
    view.dispatch({ changes: { from: 0, insert: "typed " } });
    view.dispatch({ changes: { from: view.state.doc.length, insert: " more" } });
    pointer("pointerup", window, 50);
    expect(view.state.doc.toString()).toBe('typed one <img src="p.png" alt="i" width="150"> two more');
    view.destroy();
  });

  it.each<[string, (v: import("@codemirror/view").EditorView) => void, string]>([
    ["the image's text was edited", (v) => v.dispatch({ changes: { from: 9, to: 10, insert: "q" } }), "one ![i](q.png) two"],
    ["the image was deleted", (v) => v.dispatch({ changes: { from: 4, to: 15, insert: "" } }), "one  two"],
    [
      "the whole text was replaced by a reload",
      (v) => v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: "other ![i](p.png) text" } }),
      "other ![i](p.png) text",
    ],
    [
      "the view shows another state",
      (v) => v.setState(markdownState("‸one ![i](p.png) two")),
      "one ![i](p.png) two",
    ],
  ])("writes nothing when %s", (_name, change, want) => {
    const view = mountView(markdownState("‸one ![i](p.png) two"));
    const { img, handle } = imageAt(view);
    fakeLayout(img, 100);
    pointer("pointerdown", handle, 0);
    pointer("pointermove", window, 30);
    change(view);
    pointer("pointerup", window, 30);
    expect(view.state.doc.toString()).toBe(want);
    view.destroy();
  });

  it("has no handle in a read-only state or in preview", () => {
    for (const opts of [{ readOnly: true }, { preview: true }]) {
      const view = mountView(markdownState("‸![i](p.png)", opts));
      expect(imageAt(view).img).toBeTruthy();
      expect(imageAt(view).handle).toBeNull();
      view.destroy();
    }
  });

  it("writes nothing when the state turned read-only during the drag", () => {
    const lock = new Compartment();
    const view = mountView(markdownState("‸![i](p.png)", { extra: lock.of([]) }));
    const { img, handle } = imageAt(view);
    fakeLayout(img, 100);
    pointer("pointerdown", handle, 0);
    pointer("pointermove", window, 30);
    view.dispatch({ effects: lock.reconfigure(Prec.highest(EditorState.readOnly.of(true))) });
    pointer("pointerup", window, 30);
    expect(view.state.doc.toString()).toBe("![i](p.png)");
    view.destroy();
  });

  it("images are shown wherever the selection is, and only in the visible ranges", () => {
    const state = markdownState("![a](a.png)‸");
    const view = mountView(state);
    const set = imageDecorations(view, () => undefined);
    const widgets: ResizableImageWidget[] = [];
    set.between(0, state.doc.length, (_f, _t, d) => void widgets.push(d.spec.widget));
    expect(widgets.map((w) => [w.src, w.from, w.to])).toEqual([["a.png", 0, 11]]);
    const narrow = Object.create(view, { visibleRanges: { value: [{ from: 0, to: 5 }] } });
    expect(imageDecorations(narrow, () => undefined).size).toBe(0);
    view.destroy();
  });

  it("two widgets are equal exactly when all six fields are", () => {
    const w = new ResizableImageWidget("a", "b", "c", 10, 1, 2);
    expect(w.eq(new ResizableImageWidget("a", "b", "c", 10, 1, 2))).toBe(true);
    expect(w.eq(new ResizableImageWidget("a", "b", "c", 10, 1, 3))).toBe(false);
    expect(w.eq(new ResizableImageWidget("a", "b", "c", null, 1, 2))).toBe(false);
  });
});
