// The page's own surfaces in end-to-end tests, beside its tabs and editor.
//
//   toastText(app)         the text of every toast shown, "" when there is none
//   menuAction(app, id)    runs a menu item as the shell does when it is chosen
//                          (id as in the menu model: "export-pdf", "settings", …)
//   waitUntilStored(app, key, value)
//                          waits until the page's local storage holds the value as
//                          another window reads it (before a session may end)

export function toastText(app) {
  return app.driver.executeScript("return document.querySelector('.zorvane-toasts')?.innerText ?? '';");
}

export function menuAction(app, id) {
  return app.driver.executeScript("window.__zorvaneShell.event('menu-action', JSON.stringify(arguments[0]), true);", id);
}

/** Local-storage writes travel from a page's web process to the storage apart
 *  from the script's replies, in order; ending the session before they arrive
 *  loses them. A second window, in a web process of its own, reads the storage
 *  itself: once it sees `value` under `key` (the last write), all are stored.
 *  The second window is closed again and the driver is back where it was. */
export async function waitUntilStored(app, key, value) {
  const mainHandle = await app.driver.getWindowHandle();
  await app.invoke("open_new_window", {});
  const other = await app.waitFor(async () => {
    const all = await app.driver.getAllWindowHandles();
    return all.find((h) => h !== mainHandle);
  }, "the second window");
  await app.driver.switchTo().window(other);
  await app.waitFor(
    async () => (await app.driver.executeScript("return localStorage.getItem(arguments[0]);", key)) === value,
    `the stored ${key} in the second window`,
  );
  await app.driver.executeScript(
    "setTimeout(() => window.__zorvane.windowBinding().then((m) => m.getCurrentWindow().destroy()), 50);",
  );
  await app.waitFor(async () => (await app.driver.getAllWindowHandles()).length === 1, "the second window to close");
  await app.driver.switchTo().window(mainHandle);
}
