// What the Processing pill and dialog show about the background work.
import { count, plural } from "./format";
import type { ActivityStatus, AnalysisStatus } from "./types";

export type StepState = "running" | "waiting" | "done" | "failed";

export interface ProcessingStep {
  name: string;
  detail: string;
  running: boolean;
  state: StepState;
  /** 0 to 100, or null for an indeterminate bar. */
  percent: number | null;
}

export function percentOf(done: number, total: number): number | null {
  if (total === 0) return null;
  return Math.min(100, Math.round((done / total) * 100));
}

function step(name: string, detail: string, state: StepState, percent: number | null): ProcessingStep {
  return { name, detail, running: state === "running", state, percent };
}

const BUSY_PHASES = ["downloading", "loading", "tagging"];

export function processingSteps(activity: ActivityStatus, analysis: AnalysisStatus): ProcessingStep[] {
  const scanning = activity.scanning > 0;
  const reading = activity.readTotal > 0;
  const steps: ProcessingStep[] = [];

  steps.push(
    scanning
      ? step("Looking for documents", `${plural(activity.scanning, "folder")} being scanned`, "running", null)
      : step("Looking for documents", "Done", "done", 100),
  );

  if (reading) {
    steps.push(step("Reading documents", `${count(activity.readDone)} of ${count(activity.readTotal)}`, "running",
      percentOf(activity.readDone, activity.readTotal)));
  } else if (scanning) {
    steps.push(step("Reading documents", "Waiting for the scan", "waiting", 0));
  } else {
    steps.push(step("Reading documents", "Done", "done", 100));
  }

  if (analysis.enabled) {
    const name = "Auto tags";
    switch (analysis.phase) {
      case "failed":
        steps.push(step(name, analysis.message || "Failed", "failed", 0));
        break;
      case "downloading":
        steps.push(step(name, "Downloading the language model", "running", null));
        break;
      case "loading":
        steps.push(step(name, "Starting", "running", null));
        break;
      case "tagging":
        steps.push(step(name, `${count(analysis.done)} of ${count(analysis.total)}`, "running",
          percentOf(analysis.done, analysis.total)));
        break;
      default:
        if (scanning || reading) {
          steps.push(step(name, scanning ? "Waiting for the scan" : "Waiting for documents to be read", "waiting", 0));
        } else if (analysis.pending > 0) {
          steps.push(step(name, `${plural(analysis.pending, "document")} waiting`, "waiting", 0));
        } else {
          steps.push(step(name, "Done", "done", 100));
        }
    }
  }
  return steps;
}

export type PillState = "working" | "error" | "hidden";

export function pillState(activity: ActivityStatus, analysis: AnalysisStatus): PillState {
  if (activity.scanning > 0 || activity.readTotal > 0 || BUSY_PHASES.includes(analysis.phase)) return "working";
  if (activity.error || analysis.phase === "failed") return "error";
  return "hidden";
}

export function processingError(activity: ActivityStatus, analysis: AnalysisStatus): string {
  if (activity.error) return activity.error;
  if (analysis.phase === "failed") return analysis.message || "Auto tags could not run.";
  return "";
}
