// The viewer window: shows what the main window sends it.
import { api as realApi, type Api } from "./api";
import { emit as realEmit, invoke as realInvoke, listen as realListen, type Unlisten } from "./bridge";
import { baseName } from "./format";
import { NoticeStore } from "./notices.svelte";
import { RELOADED_NOTICE, takeReloaded } from "./reloaded";
import { parseViewerShow, type ViewerShow } from "./viewer";

export interface ViewerDeps {
  api: Pick<Api, "openFile" | "pdfUrl" | "cloudStatus">;
  listen: <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;
  emit: (event: string, payload?: unknown) => Promise<void>;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  /** The page was loaded again after its window's page had stopped. */
  reloaded: boolean;
}

const defaultDeps = (): ViewerDeps => ({
  api: realApi,
  listen: realListen,
  emit: realEmit,
  invoke: realInvoke,
  reloaded: takeReloaded(),
});

export class ViewerApp {
  readonly deps: ViewerDeps;
  shown = $state.raw<ViewerShow | null>(null);
  follow = $state(true);
  readonly notices = new NoticeStore();
  #unlisten: Unlisten[] = [];
  #stopped = false;
  #closedSent = false;

  constructor(deps: Partial<ViewerDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
  }

  onShow(payload: unknown): void {
    const show = parseViewerShow(payload);
    if (!show) return;
    if (show.follow && !this.follow) return;
    this.shown = show;
    this.deps.invoke("plugin:window|set_title", { title: `${baseName(show.file.path)} - Tavix viewer` }).catch(
      () => undefined,
    );
  }

  close(): void {
    this.deps.invoke("plugin:window|close").catch(() => undefined);
  }

  openShown(): void {
    const id = this.shown?.file.id;
    if (id !== undefined) this.deps.api.openFile(id).catch(() => undefined);
  }

  async start(): Promise<void> {
    if (this.deps.reloaded) this.notices.show({ ...RELOADED_NOTICE });
    const on = async <T>(event: string, handler: (payload: T) => void) => {
      const un = await this.deps.listen<T>(event, handler);
      if (this.#stopped) un();
      else this.#unlisten.push(un);
    };
    try {
      await on<unknown>("viewer-show", (p) => this.onShow(p));
      if (this.#stopped) return;
      this.deps.emit("viewer-ready").catch(() => undefined);
      await on("viewer-close", () => this.close());
      // The main window's page was loaded anew: it asks what is shown here.
      await on("main-ready", () => {
        const shown = this.shown;
        if (shown) this.deps.emit("viewer-showing", { file: shown.file, query: shown.query }).catch(() => undefined);
      });
    } catch {
      // without the desktop program there is nobody to talk to
    }
  }

  /** Tells the main window once, whichever way the page goes. */
  closed(): void {
    if (this.#closedSent) return;
    this.#closedSent = true;
    this.deps.emit("viewer-closed").catch(() => undefined);
  }

  stop(): void {
    if (!this.#stopped) {
      this.#stopped = true;
      for (const un of this.#unlisten) un();
      this.#unlisten = [];
    }
    this.closed();
  }
}
