// The page's own surfaces in end-to-end tests, beside its tabs and editor.
//
//   toastText(app)         the text of every toast shown, "" when there is none
//   menuAction(app, id)    runs a menu item as the shell does when it is chosen
//                          (id as in the menu model: "export-pdf", "settings", …)

export function toastText(app) {
  return app.driver.executeScript("return document.querySelector('.zorvane-toasts')?.innerText ?? '';");
}

export function menuAction(app, id) {
  return app.driver.executeScript("window.__zorvaneShell.event('menu-action', JSON.stringify(arguments[0]), true);", id);
}
