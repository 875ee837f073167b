// Parts of the page the first paint does not need, each in its own chunk:
// fetched once the first paint and the launch's opens are done
// (prefetchLazyParts), so that their first use renders at once; one used
// before it arrived renders when it does.
import { createElement, useEffect, useState, type ComponentType } from "react";

export interface LazyPart<P> {
  Part: ComponentType<P>;
  load(): Promise<void>;
}

export function lazyPart<P extends object>(name: string, load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const fetchPart = (): Promise<void> =>
    (pending ??= load().then(
      (c) => {
        loaded = c;
      },
      (err) => {
        pending = null; // the next use tries again
        console.warn(`[Zorvane] the ${name} did not load`, err);
      },
    ));
  function Part(props: P) {
    const [, setArrived] = useState(0);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      void fetchPart().then(() => live && setArrived((n) => n + 1));
      return () => {
        live = false;
      };
    }, []);
    return loaded ? createElement(loaded, props) : null;
  }
  Part.displayName = `Lazy(${name})`;
  return { Part, load: fetchPart };
}
