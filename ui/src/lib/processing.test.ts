import { describe, expect, it } from "vitest";
import { percentOf, pillState, processingError, processingSteps } from "./processing";
import { initialActivity, initialAnalysis, type ActivityStatus, type AnalysisStatus } from "./types";

const act = (o: Partial<ActivityStatus> = {}): ActivityStatus => ({ ...initialActivity(), ...o });
const ana = (o: Partial<AnalysisStatus> = {}): AnalysisStatus => ({ ...initialAnalysis(), enabled: true, phase: "idle", ...o });

type Row = [string, string, string, number | null];
const rows = (a: ActivityStatus, s: AnalysisStatus): Row[] =>
  processingSteps(a, s).map((x) => [x.name, x.detail, x.state, x.percent]);

describe("processing steps", () => {
  it.each<[string, ActivityStatus, AnalysisStatus, Row[]]>([
    [
      "all quiet",
      act(),
      ana(),
      [
        ["Looking for documents", "Done", "done", 100],
        ["Reading documents", "Done", "done", 100],
        ["Auto tags", "Done", "done", 100],
      ],
    ],
    [
      "one scan",
      act({ scanning: 1 }),
      ana(),
      [
        ["Looking for documents", "1 folder being scanned", "running", null],
        ["Reading documents", "Waiting for the scan", "waiting", 0],
        ["Auto tags", "Waiting for the scan", "waiting", 0],
      ],
    ],
    [
      "two scans while reading",
      act({ scanning: 2, readDone: 1, readTotal: 3 }),
      ana({ pending: 5 }),
      [
        ["Looking for documents", "2 folders being scanned", "running", null],
        ["Reading documents", "1 of 3", "running", 33],
        ["Auto tags", "Waiting for the scan", "waiting", 0],
      ],
    ],
    [
      "reading only, large counts grouped",
      act({ readDone: 1500, readTotal: 12000 }),
      ana({ pending: 3 }),
      [
        ["Looking for documents", "Done", "done", 100],
        ["Reading documents", `${(1500).toLocaleString()} of ${(12000).toLocaleString()}`, "running", 13],
        ["Auto tags", "Waiting for documents to be read", "waiting", 0],
      ],
    ],
    [
      "documents waiting for Auto tags",
      act(),
      ana({ pending: 1 }),
      [
        ["Looking for documents", "Done", "done", 100],
        ["Reading documents", "Done", "done", 100],
        ["Auto tags", "1 document waiting", "waiting", 0],
      ],
    ],
    ["downloading", act(), ana({ phase: "downloading", done: 5, total: 10 }), [
      ["Looking for documents", "Done", "done", 100],
      ["Reading documents", "Done", "done", 100],
      ["Auto tags", "Downloading the language model", "running", null],
    ]],
    ["loading", act({ scanning: 1 }), ana({ phase: "loading" }), [
      ["Looking for documents", "1 folder being scanned", "running", null],
      ["Reading documents", "Waiting for the scan", "waiting", 0],
      ["Auto tags", "Starting", "running", null],
    ]],
    ["tagging", act(), ana({ phase: "tagging", done: 2, total: 3 }), [
      ["Looking for documents", "Done", "done", 100],
      ["Reading documents", "Done", "done", 100],
      ["Auto tags", "2 of 3", "running", 67],
    ]],
    ["tagging with no total yet", act(), ana({ phase: "tagging", done: 0, total: 0 }), [
      ["Looking for documents", "Done", "done", 100],
      ["Reading documents", "Done", "done", 100],
      ["Auto tags", "0 of 0", "running", null],
    ]],
    ["failed with a message", act(), ana({ phase: "failed", message: "The model could not be loaded." }), [
      ["Looking for documents", "Done", "done", 100],
      ["Reading documents", "Done", "done", 100],
      ["Auto tags", "The model could not be loaded.", "failed", 0],
    ]],
    ["failed without a message", act(), ana({ phase: "failed", message: null }), [
      ["Looking for documents", "Done", "done", 100],
      ["Reading documents", "Done", "done", 100],
      ["Auto tags", "Failed", "failed", 0],
    ]],
    ["analysis off", act({ readDone: 3, readTotal: 3 }), { ...initialAnalysis() }, [
      ["Looking for documents", "Done", "done", 100],
      ["Reading documents", "3 of 3", "running", 100],
    ]],
  ])("%s", (_what, a, s, want) => {
    expect(rows(a, s)).toEqual(want);
  });

  it.each([
    [0, 0, null],
    [0, 7, 0],
    [1, 3, 33],
    [2, 3, 67],
    [9, 8, 100],
  ])("percentOf(%d, %d) = %s", (done, total, want) => {
    expect(percentOf(done, total)).toBe(want);
  });

  it("marks only running steps as running", () => {
    const steps = processingSteps(act({ scanning: 1 }), ana());
    expect(steps.map((s) => s.running)).toEqual([true, false, false]);
  });
});

describe("Processing pill", () => {
  it.each<[string, ActivityStatus, AnalysisStatus, string]>([
    ["nothing", act(), ana(), "hidden"],
    ["scanning", act({ scanning: 1 }), ana(), "working"],
    ["reading", act({ readTotal: 4 }), ana(), "working"],
    ["downloading", act(), ana({ phase: "downloading" }), "working"],
    ["loading", act(), ana({ phase: "loading" }), "working"],
    ["tagging", act(), ana({ phase: "tagging" }), "working"],
    ["documents pending but idle", act(), ana({ pending: 9 }), "hidden"],
    ["an activity error while nothing runs", act({ error: "Tavix could not scan the folder: gone" }), ana(), "error"],
    ["an error while scanning", act({ scanning: 1, error: "x" }), ana(), "working"],
    ["analysis failed", act(), ana({ phase: "failed" }), "error"],
  ])("%s", (_what, a, s, want) => {
    expect(pillState(a, s)).toBe(want);
  });

  it.each<[ActivityStatus, AnalysisStatus, string]>([
    [act({ error: "Tavix could not read the documents: x" }), ana({ phase: "failed", message: "m" }), "Tavix could not read the documents: x"],
    [act(), ana({ phase: "failed", message: "No model." }), "No model."],
    [act(), ana({ phase: "failed", message: null }), "Auto tags could not run."],
    [act(), ana(), ""],
  ])("dialog error text %#", (a, s, want) => {
    expect(processingError(a, s)).toBe(want);
  });
});
