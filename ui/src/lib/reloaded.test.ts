import { afterEach, describe, expect, it } from "vitest";
import { takeReloaded } from "./reloaded";

afterEach(() => window.history.replaceState(null, "", "/"));

describe("the mark of a reloaded page", () => {
  it.each([
    ["/index.html?reloaded=1", true, "/index.html"],
    ["/index.html?viewer=1&reloaded=1", true, "/index.html?viewer=1"],
    ["/index.html?viewer=1", false, "/index.html?viewer=1"],
    ["/index.html?reloaded=0", false, "/index.html?reloaded=0"],
  ])("%s: %s, and the address becomes %s", (address, reloaded, after) => {
    window.history.replaceState(null, "", address);
    expect(takeReloaded()).toBe(reloaded);
    expect(`${window.location.pathname}${window.location.search}`).toBe(after);
    // read once: a second reader of the same page sees no mark
    expect(takeReloaded()).toBe(false);
  });
});
