// The band of notices above the tabs: replacement by key, info notices
// leave by themselves, problems stay until dismissed.
import { errorText } from "./api";

export const INFO_LIFETIME_MS = 10_000;

export interface NoticeAction {
  label: string;
  tip: string;
  run: () => void;
}

export interface Notice {
  key: string;
  kind: "info" | "problem";
  text: string;
  action?: NoticeAction;
  ondismiss?: () => void;
}

export class NoticeStore {
  /** Oldest first, as shown; the band shows them the other way round. */
  list = $state<Notice[]>([]);
  expanded = $state(false);
  #timers = new Map<string, ReturnType<typeof setTimeout>>();

  get newestFirst(): Notice[] {
    return [...this.list].reverse();
  }

  show(notice: Notice): void {
    this.#remove(notice.key);
    this.list = [...this.list, notice];
    if (notice.kind === "info") {
      this.#timers.set(notice.key, setTimeout(() => this.#remove(notice.key), INFO_LIFETIME_MS));
    }
  }

  dismiss(key: string): void {
    this.#remove(key);
  }

  /** The notice's own dismiss button. */
  dismissByUser(key: string): void {
    const notice = this.list.find((n) => n.key === key);
    this.#remove(key);
    notice?.ondismiss?.();
  }

  #remove(key: string): void {
    const timer = this.#timers.get(key);
    if (timer !== undefined) clearTimeout(timer);
    this.#timers.delete(key);
    if (this.list.some((n) => n.key === key)) this.list = this.list.filter((n) => n.key !== key);
    if (this.list.length < 2) this.expanded = false;
  }
}

export const notices = new NoticeStore();

export const showNotice = (n: Notice) => notices.show(n);
export const dismissNotice = (key: string) => notices.dismiss(key);

/** Runs a command the user started: a failure shows as the "error" notice. */
export async function withErrorNotice<T>(work: Promise<T>, store: NoticeStore = notices): Promise<T | undefined> {
  try {
    const value = await work;
    store.dismiss("error");
    return value;
  } catch (failure) {
    store.show({ key: "error", kind: "problem", text: errorText(failure) });
    return undefined;
  }
}
