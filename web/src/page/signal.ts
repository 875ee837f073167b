/** A one-shot signal: `wait` resolves once `open` has been called. */
export class OneShot {
  private opened = false;
  private resolvers: (() => void)[] = [];
  open(): void {
    if (this.opened) return;
    this.opened = true;
    for (const r of this.resolvers.splice(0)) r();
  }
  get isOpen(): boolean {
    return this.opened;
  }
  wait(): Promise<void> {
    return this.opened ? Promise.resolve() : new Promise((r) => this.resolvers.push(r));
  }
}
