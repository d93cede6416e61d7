import { describe, expect, it } from "vitest";
import { copyrightLicense, linkedPackages, packageDirOf, type InstalledPackage } from "../../build/third-party.js";

describe("the licence list's sources", () => {
  it.each([
    [
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\nFiles: debian/*\nLicense: GPL-2+\n\nFiles: *\nCopyright: someone\nLicense: BSD-3-clause\n text\n",
      "BSD-3-clause",
    ],
    ["Format: x\n\nFiles: src/*\nLicense: MIT\n", "MIT"],
    ["This package was debianized by someone.\nIt is in the public domain.\n", "See the licence text"],
  ])("reads the licence of a copyright file %#", (text, license) => {
    expect(copyrightLicense(text)).toBe(license);
  });

  it.each([
    ["/w/ui/node_modules/svelte/src/internal/client/index.js", "/w/ui/node_modules/svelte"],
    ["/w/ui/node_modules/@scope/pkg/dist/a.js?v=1", "/w/ui/node_modules/@scope/pkg"],
    ["/w/ui/node_modules/a/node_modules/b/x.js", "/w/ui/node_modules/a/node_modules/b"],
    ["/w/ui/src/lib/app.svelte.ts", null],
    ["\0third-party", null],
  ])("finds the package of %s", (id, dir) => {
    expect(packageDirOf(id)).toBe(dir);
  });

  it("follows the linked libraries through their dependencies, leaving out tools and data", () => {
    const pkg = (name: string, deps: string[][] = []): InstalledPackage => ({
      name, version: "1", homepage: "",
      depends: deps.map((alts) => alts.map((a) => {
        const [n, v] = a.split("=");
        return { name: n, op: v ? "=" : null, version: v ?? null };
      })),
    });
    const installed = new Map(
      [
        pkg("libfoo-dev", [["libfoo1=1"], ["libc6-dev", "libc-dev"]]),
        pkg("libfoo1", [["libbar2"], ["libfoo-common"], ["libmissing3", "libbaz0"]]),
        pkg("libbar2", [["libfoo1"]]),
        pkg("libbaz0"),
        pkg("libfoo-common"),
        pkg("libc6-dev"),
        pkg("headers-dev"),
      ].map((p) => [p.name, p]),
    );
    expect(linkedPackages(installed, ["libfoo-dev", "headers-dev", "absent-dev"]).map((p) => p.name)).toEqual([
      "libfoo1", "headers-dev", "libbar2", "libbaz0",
    ]);
  });
});
