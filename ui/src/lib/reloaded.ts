// A window whose page stopped by a fault gets its page again from the
// desktop program, with "reloaded=1" in the address: the page says so once.
import type { Notice } from "./notices.svelte";

export const RELOADED_NOTICE: Notice = {
  key: "reloaded",
  kind: "info",
  text: "This window stopped unexpectedly and had to be reloaded. Your library and its work in the background were not affected.",
};

/**
 * Whether this page was loaded again after its window's page stopped. The
 * mark leaves the address at once, so only the first reader sees it.
 */
export function takeReloaded(): boolean {
  if (typeof window === "undefined") return false;
  const params = new URLSearchParams(window.location.search);
  if (params.get("reloaded") !== "1") return false;
  params.delete("reloaded");
  const rest = params.toString();
  try {
    window.history.replaceState(window.history.state, "", `${window.location.pathname}${rest ? `?${rest}` : ""}`);
  } catch {
    // the mark stays in the address; the page itself reads it only once
  }
  return true;
}
