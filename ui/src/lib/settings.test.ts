import { describe, expect, it } from "vitest";
import {
  analysisLine, analysisProgress, buildLine, downloadLabel, filterLicences, licenceEntries, resolvePage,
  type LicenceGroup,
} from "./settings";
import { initialAnalysis, type AnalysisStatus } from "./types";
import { sug } from "../testing/fakes";

const status = (o: Partial<AnalysisStatus>): AnalysisStatus => ({ ...initialAnalysis(), enabled: true, ...o });

describe("settings pages", () => {
  it.each([
    ["folders", false, "folders", "folders"],
    ["about", false, "about", "about"],
    ["developer", false, "about", null],
    ["developer", true, "developer", "developer"],
    ["nonsense", true, "about", null],
  ])("a stored %s (debug %s) shows %s and marks %s", (id, debug, page, marked) => {
    expect(resolvePage(id, debug)).toEqual({ page, marked });
  });

  it.each([
    [{ phase: "downloading", done: 1536, total: 3 * 1024 * 1024 }, "Downloading the language model: 1.5 KB of 3.0 MB", false],
    [{ phase: "loading" }, "Starting the language model…", false],
    [{ phase: "tagging", done: 1234, total: 5678 }, "Working out document types: 1,234 of 5,678", false],
    [{ phase: "failed", message: "The model download failed." }, "The model download failed.", true],
    [{ phase: "failed", message: null }, "Auto tags stopped.", true],
    [{ phase: "idle", pending: 1 }, "1 document waiting.", false],
    [{ phase: "idle", pending: 0 }, "All documents are done.", false],
  ] as [Partial<AnalysisStatus>, string, boolean][])("the state line of %j", (s, text, alert) => {
    expect(analysisLine(status(s))).toEqual({ text, alert });
  });

  it.each([
    [{ done: 5, total: 10 }, 0.5],
    [{ done: 5, total: 0 }, 0],
    [{ done: 12, total: 10 }, 1],
  ])("progress of %j is %d", (s, v) => {
    expect(analysisProgress(status(s))).toBe(v);
  });

  it("offers the download box only for folders with online-only files", () => {
    expect(downloadLabel(undefined)).toBeNull();
    expect(downloadLabel(sug("/h/a", 4))).toBeNull();
    expect(downloadLabel(sug("/h/a", 4, { onlineOnly: 3, onlineOnlyBytes: 1536 }))).toBe(
      " Download online-only files (3 online-only files, 1.5 KB)",
    );
  });

  it.each([
    [{ commit: "abc1234", modified: false }, "Build abc1234"],
    [{ commit: "abc1234", modified: true }, "Build abc1234 (with changes not yet committed)"],
    [{ commit: "", modified: true }, ""],
    [null, ""],
  ])("the build line of %j", (info, line) => {
    expect(buildLine(info)).toBe(line);
  });
});

describe("the licence list", () => {
  const groups: LicenceGroup[] = [
    { license: "MIT", text: "mit text", packages: [{ name: "zlib-ish", version: "1", url: "u" }, { name: "Émile", version: "2", url: "u" }] },
    { license: "Apache-2.0 OR MIT", text: "dual", packages: [{ name: "emile", version: "1", url: "u" }] },
    { license: "BSD-3-Clause", text: "bsd", packages: [{ name: "acorn", version: "8", url: "u", note: "n" }] },
  ];

  it("sorts by name ignoring case and accents, then by version, and numbers the entries", () => {
    const entries = licenceEntries(groups);
    expect(entries.map((e) => [e.index, e.name, e.version, e.license])).toEqual([
      [0, "acorn", "8", "BSD-3-Clause"],
      [1, "emile", "1", "Apache-2.0 OR MIT"],
      [2, "Émile", "2", "MIT"],
      [3, "zlib-ish", "1", "MIT"],
    ]);
    expect(entries[2].text).toBe("mit text");
  });

  it.each([
    ["mit", ["emile", "Émile", "zlib-ish"]],
    ["  MIT ", ["emile", "Émile", "zlib-ish"]],
    ["   ", ["acorn", "emile", "Émile", "zlib-ish"]],
    ["acorn", ["acorn"]],
    ["gpl", []],
  ])("the filter %j keeps %j", (filter, names) => {
    expect(filterLicences(licenceEntries(groups), filter).map((e) => e.name)).toEqual(names);
  });
});
