// The interface's code font is fetched as the script starts, so that the
// first layout finds it loaded. A face still loading makes the engine walk on
// through the family list, and every family it does not have (ui-monospace,
// "SF Mono", Menlo) costs a system font lookup for each size in use.
import monoLatin400 from "@fontsource/jetbrains-mono/files/jetbrains-mono-latin-400-normal.woff2?url";

type Fonts = { add(face: FontFace): unknown };
type FaceConstructor = new (family: string, source: string, descriptors: FontFaceDescriptors) => FontFace;

// The same face as the stylesheet's rule (family, weight, style, range).
const latinRange =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";

export function loadFirstPaintFonts(fonts: Fonts | undefined, Face: FaceConstructor | undefined): Promise<unknown> {
  if (!fonts || !Face) return Promise.resolve();
  const face = new Face("JetBrains Mono", `url(${monoLatin400}) format("woff2")`, {
    weight: "400",
    style: "normal",
    display: "swap",
    unicodeRange: latinRange,
  });
  fonts.add(face);
  return face.load().catch(() => {});
}

export const firstPaintFonts = loadFirstPaintFonts(
  typeof document === "undefined" ? undefined : document.fonts,
  typeof FontFace === "undefined" ? undefined : FontFace,
);
