// The action table: every action id the page runs, from the keyboard, the
// `menu-action` event or the toolbar, joined from the rows of each area.
import type { ActionHandler, ActionRows, Page } from "../page/types";

export type ActionTable = ReadonlyMap<string, ActionHandler>;

/** Joins rows into one table; an id given by two areas is a programming error. */
export function joinActionRows(rows: readonly ActionRows[]): ActionTable {
  const table = new Map<string, ActionHandler>();
  for (const part of rows) {
    for (const [id, run] of Object.entries(part)) {
      if (table.has(id)) throw new Error(`action "${id}" is defined twice`);
      table.set(id, run);
    }
  }
  return table;
}

/** Runs one action id; an id without a row does nothing. */
export function runAction(table: ActionTable, page: Page, id: string): void {
  table.get(id)?.(page);
}
