// The page's only way to the native side: the object that the desktop shell
// injects at document start. Everything else in the front end goes through
// the functions below, so tests can put a fake in its place.

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;

export interface TavixBridge {
  /** Runs an application command or a shell operation ("plugin:…|…"). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for an event from any source; resolves to its id. */
  listen(event: string, handler: EventHandler): Promise<number>;
  /** Removes the handler registered under that id. */
  unlisten(event: string, id: number): Promise<void>;
  /** Sends an event to every window, this one included. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** The URL of a path of a custom scheme; the whole path is encoded. */
  convertFileSrc(path: string, scheme: string): string;
}

declare global {
  interface Window {
    __TAVIX__?: TavixBridge;
  }
}

let override: TavixBridge | null = null;

/** Puts another bridge in place of the injected one (tests). */
export function setBridge(bridge: TavixBridge | null): void {
  override = bridge;
}

function missing(): never {
  throw new Error("Tavix could not reach its desktop program.");
}

export function bridge(): TavixBridge {
  if (override) return override;
  const injected = typeof window !== "undefined" ? window.__TAVIX__ : undefined;
  if (!injected) missing();
  return injected;
}

export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().invoke(cmd, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export type Unlisten = () => void;

/** Listens to an event; the returned function stops listening. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  const id = await b.listen(event, (e) => handler(e.payload as T));
  return () => {
    b.unlisten(event, id).catch(() => undefined);
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  try {
    return bridge().emit(event, payload);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function convertFileSrc(path: string, scheme: string): string {
  return bridge().convertFileSrc(path, scheme);
}
