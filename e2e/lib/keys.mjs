// Key chords for end-to-end tests, sent through WebDriver to the focused element.
//
//   pressChord(driver, ...keys)  holds every key but the last (the modifiers), types
//                                the last and lets the others go in reverse order:
//                                pressChord(driver, Key.CONTROL, Key.SHIFT, "t")

export function pressChord(driver, ...keys) {
  // Keyboard only: no pauses are queued for the pointer.
  let a = driver.actions({ async: true });
  const mods = keys.slice(0, -1);
  for (const m of mods) a = a.keyDown(m);
  a = a.sendKeys(keys[keys.length - 1]);
  for (const m of mods.reverse()) a = a.keyUp(m);
  return a.perform();
}
