// Helpers of the editor-page end-to-end tests: generated files, and reading
// and driving the page's editor through WebDriver.
//
//   makeLineFile(path, bytes)    writes fixed-width lines (lineText(i), 64 bytes
//                                each with its LF) up to about `bytes`; returns
//                                the line count
//   lineText(i)                  the text of line i of such a file
//   pageState(app)               { tabs: [{title, dirty, active}], lines, first,
//                                  last, text?, gutter: [first, last] }
//   editorText(app)              the active editor's whole text
//   waitForPage(app, check, what)  polls pageState until check(state) is truthy
//   pressKeys(app, keys, {ctrl}) key presses sent to the focused element
//   clickButton(app, label)      clicks the first visible button with that text
import { closeSync, openSync, writeSync } from "node:fs";
import { Key } from "selenium-webdriver";

export const LINE_BYTES = 64;

/** Line i: a 12-digit number, a space, filler up to 63 characters. */
export function lineText(i) {
  const n = String(i).padStart(12, "0");
  return (n + " " + "the quick brown fox jumps over the lazy dog 0123456789").slice(0, LINE_BYTES - 1);
}

/** The bytes of a file of `lines` such lines, block by block (the same
 *  buffer is reused: consume each block before asking for the next). */
export function* lineBlocks(lines) {
  const perBlock = 1 << 16;
  const block = Buffer.alloc(perBlock * LINE_BYTES);
  for (let j = 0; j < perBlock; j++) block.write(lineText(0) + "\n", j * LINE_BYTES, "latin1");
  for (let first = 0; first < lines; first += perBlock) {
    const count = Math.min(perBlock, lines - first);
    for (let j = 0; j < count; j++) block.write(String(first + j).padStart(12, "0"), j * LINE_BYTES, "latin1");
    yield block.subarray(0, count * LINE_BYTES);
  }
}

export function makeLineFile(path, bytes) {
  const lines = Math.max(1, Math.floor(bytes / LINE_BYTES));
  const fd = openSync(path, "w");
  try {
    for (const b of lineBlocks(lines)) writeSync(fd, b);
  } finally {
    closeSync(fd);
  }
  return lines;
}

const STATE_SCRIPT = `
  const withText = arguments[0];
  const tabs = [...document.querySelectorAll('.zorvane-tab')].map((t) => ({
    title: t.querySelector('.zorvane-tab-title')?.textContent ?? '',
    dirty: !!t.querySelector('.zorvane-tab-dirty'),
    active: t.getAttribute('data-active') === 'true',
  }));
  const content = document.querySelector('.cm-content');
  const view = content && content.cmTile && content.cmTile.view;
  const out = { tabs, lines: 0, first: null, last: null, gutter: [] };
  if (view) {
    const doc = view.state.doc;
    out.lines = doc.lines;
    out.first = doc.line(1).text;
    out.last = doc.line(doc.lines).text;
    if (withText) out.text = doc.toString();
    out.gutter = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]
      .filter((e) => e.style.visibility !== 'hidden').map((e) => e.textContent).filter((t) => /^[0-9]+$/.test(t)).map(Number);
  }
  out.dialog = document.querySelector('.zorvane-modal-title')?.textContent ?? null;
  return JSON.stringify(out);
`;

export async function pageState(app, { withText = false } = {}) {
  return JSON.parse(await app.driver.executeScript(STATE_SCRIPT, withText));
}

export async function editorText(app) {
  return (await pageState(app, { withText: true })).text;
}

export async function waitForPage(app, check, what, tries = 600) {
  let last = null;
  try {
    return await app.waitFor(async () => {
      last = await pageState(app);
      return check(last) ? last : null;
    }, what, tries);
  } catch (e) {
    e.message += ` (last state: ${JSON.stringify({ ...last, text: undefined })})`;
    throw e;
  }
}

/** Runs a function on the active EditorView in the page. */
export async function withView(app, body, ...args) {
  return app.driver.executeScript(
    `const content = document.querySelector('.cm-content');
     const view = content.cmTile.view;
     return (${body})(view, ...arguments);`,
    ...args,
  );
}

export async function focusEditor(app) {
  await withView(app, "(view) => view.focus()");
}

export async function pressKeys(app, keys, { ctrl = false } = {}) {
  let a = app.driver.actions({ async: true });
  if (ctrl) a = a.keyDown(Key.CONTROL);
  a = a.sendKeys(keys);
  if (ctrl) a = a.keyUp(Key.CONTROL);
  await a.perform();
}

export async function save(app) {
  await pressKeys(app, "s", { ctrl: true });
}

export async function clickButton(app, label) {
  const ok = await app.driver.executeScript(
    `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]);
     if (!b) return false; b.click(); return true;`,
    label,
  );
  if (!ok) throw new Error(`no button "${label}"`);
}
