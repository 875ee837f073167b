// What the page benchmarks share: their output lines (to $ZV_BENCH_OUT when
// the suite collects them, else to the console) and their generated files.
import { appendFileSync, existsSync, mkdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { LINE_BYTES, makeLineFile } from "../../e2e/page-support.mjs";

const out = process.env.ZV_BENCH_OUT;
export const emit = (line) => (out ? appendFileSync(out, line + "\n") : console.log(line));
export const report = (name, value, unit, digits = 2) => emit(`bench ${name} ${Number(value).toFixed(digits)} ${unit}`);
export const ratio = (name, ours, reference, digits = 2) => emit(`ratio ${name} ${(ours / reference).toFixed(digits)}`);

/** A generated file of about `bytes`, kept between runs under $ZV_BENCH_DATA
 *  (by default bench/data, as the benchmarks keep theirs). */
export function dataFile(name, bytes) {
  const dir = process.env.ZV_BENCH_DATA || fileURLToPath(new URL("../data", import.meta.url));
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  const want = Math.floor(bytes / LINE_BYTES) * LINE_BYTES;
  if (!existsSync(file) || statSync(file).size !== want) makeLineFile(file, bytes);
  return file;
}
