/**
 * A value that changes outside React and tells its subscribers, in the shape
 * `useSyncExternalStore` reads. The control hooks keep their logic in plain
 * classes over it, so that the rules are tested without rendering and the
 * handlers the keyboard calls are stable for the screen's life.
 */
export class SnapshotStore<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private snapshot: T) {}

  readonly getSnapshot = (): T => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  protected publish(next: T): void {
    this.snapshot = next;
    for (const listener of [...this.listeners]) listener();
  }
}
