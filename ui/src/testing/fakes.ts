// Test doubles for the shell bridge and the command layer.
import type { Api } from "../lib/api";
import type { TavixBridge } from "../lib/bridge";
import type { Suggestion } from "../lib/types";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export class FakeBridge implements TavixBridge {
  calls: Call[] = [];
  emitted: { event: string; payload: unknown }[] = [];
  handlers = new Map<number, { event: string; handler: (e: { event: string; payload: unknown }) => void }>();
  answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  #next = 1;

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    try {
      return Promise.resolve(answer ? answer(args) : null);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  async listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Promise<number> {
    const id = this.#next++;
    this.handlers.set(id, { event, handler });
    return id;
  }

  async unlisten(_event: string, id: number): Promise<void> {
    this.handlers.delete(id);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
    this.fire(event, payload);
  }

  fire(event: string, payload?: unknown): void {
    for (const h of [...this.handlers.values()]) if (h.event === event) h.handler({ event, payload });
  }

  convertFileSrc(path: string, scheme: string): string {
    return `${scheme}://localhost/${encodeURIComponent(path)}`;
  }
}

/** An api whose every function fails unless a test gives it an answer. */
export function fakeApi(over: Partial<Record<keyof Api, (...args: never[]) => unknown>>): Api {
  return new Proxy({} as Api, {
    get(_t, name: string) {
      const f = (over as Record<string, (...a: unknown[]) => unknown>)[name];
      return (...args: unknown[]) => {
        if (!f) return Promise.reject(new Error(`unexpected call of ${name}`));
        try {
          return Promise.resolve(f(...args));
        } catch (e) {
          return Promise.reject(e);
        }
      };
    },
  });
}

export const flush = () => new Promise<void>((r) => setTimeout(r, 0));

/** A suggestion row as the backend sends it. */
export const sug = (path: string, documents: number, o: Partial<Suggestion> = {}): Suggestion => ({
  path,
  name: path.split("/").filter(Boolean).pop() ?? path,
  cloud: false,
  documents,
  onlineOnly: 0,
  onlineOnlyBytes: 0,
  capped: false,
  unreadable: false,
  ...o,
});
