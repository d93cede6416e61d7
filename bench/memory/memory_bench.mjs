// Timed run of the real program's memory: PSS and anonymous memory of the
// backend and of each WebKit process (one page process per window, the
// network process) after reading a library, at idle, after rounds of one PDF
// previewed again and again, after rounds of a mixed set of every format,
// and with the viewer window open. Driven through the end-to-end harness, as
// a user previews: select the row, press Preview, wait for the document,
// close. See README.md.
//   node bench/memory/memory_bench.mjs [--binary PATH] [--pdf-rounds N] [--out FILE]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, invoke, sleep, until } from "../../tests/e2e/harness.mjs";
import { closePreview, openPreview, typeInto, waitIdle } from "../../tests/e2e/ui/actions.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const FILES = Number(opt("--files", "300")); // the library, previewed set included
const IDLE_S = Number(opt("--idle", "20")); // after reading, before the idle figures
const SETTLE_S = Number(opt("--settle", "10")); // after each round; the last half is read each second
const PDF_ROUNDS = Number(opt("--pdf-rounds", "12"));
const PDF_OPENS = Number(opt("--pdf-opens", "10")); // one PDF, opened this often a round
const MIXED_ROUNDS = Number(opt("--mixed-rounds", "3"));
const MIXED_REPEAT = Number(opt("--mixed-repeat", "3")); // passes over the mixed set a round
const OUT = opt("--out", path.join(ROOT, "build/bench-memory.json"));
// Only the one PDF, again and again (for comparing remedies quickly).
const PDF_ONLY = argv.includes("--pdf-only");
// Extra variables for the program, NAME=VALUE, comma-separated (for
// comparisons such as WEBKIT_DISABLE_COMPOSITING_MODE=1).
const EXTRA_ENV = Object.fromEntries((opt("--env", "") || "").split(",").filter(Boolean).map((kv) => {
  const i = kv.indexOf("=");
  return [kv.slice(0, i), kv.slice(i + 1)];
}));

function releaseBinary() {
  const given = opt("--binary", process.env.TAVIX_MEMORY_BINARY);
  if (given) return fs.realpathSync(given);
  const dir = path.join(ROOT, "build/release");
  const launcher = ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"];
  execFileSync("cmake", ["-S", ROOT, "-B", dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DTAVIX_TESTS=OFF",
    ...launcher], { stdio: "inherit" });
  execFileSync("cmake", ["--build", dir, "--target", "tavix", "-j2"], { stdio: "inherit" });
  const cache = fs.readFileSync(path.join(dir, "CMakeCache.txt"), "utf8");
  if (!/^CMAKE_BUILD_TYPE:STRING=Release$/m.test(cache)) throw new Error(`${dir} is not a Release build`);
  return fs.realpathSync(path.join(dir, "app/tavix"));
}

// ---- the library ---------------------------------------------------------------

// Every previewed document carries the made-up word "pvset" in its name, so
// one search lists them all; no text of the library holds it.
const TAG = "pvset";
const FIXTURES = path.join(ROOT, "tests/fixtures");
const ONE_PDF = { from: "render/odt-objects.pdf", name: `${TAG}-one-page.pdf` }; // 28 KB, one page
const MIXED = [
  ONE_PDF,
  { from: "render/budget.pdf", name: `${TAG}-budget.pdf` },
  { from: "render/report.docx", name: `${TAG}-report.docx` },
  { from: "render/doc-report.doc", name: `${TAG}-report-97.doc` },
  { from: "render/word2-report.doc", name: `${TAG}-report-word2.doc` },
  { from: "render/workbook.xlsx", name: `${TAG}-workbook.xlsx` },
  { from: "render/ledger.xls", name: `${TAG}-ledger.xls` },
  { from: "render/deck.pptx", name: `${TAG}-deck.pptx` },
  { from: "render/shapes.ppt", name: `${TAG}-shapes.ppt` },
  { from: "render/notes.odt", name: `${TAG}-notes.odt` },
  { from: "render/budget.ods", name: `${TAG}-budget.ods` },
  { from: "render/talk.odp", name: `${TAG}-talk.odp` },
  { from: "render/harbour.rtf", name: `${TAG}-harbour.rtf` },
  { text: "Plain words of a text file.\n\nA second paragraph.\n", name: `${TAG}-plain.txt` },
  { text: "# A heading\n\nSome *Markdown* with a [link](https://example.org).\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
    name: `${TAG}-notes.md` },
];
const WORDS = ["harbour", "ledger", "quarter", "anchor", "meadow", "lantern", "orchard", "valley", "summit", "river",
  "copper", "timber", "window", "garden", "market", "letter", "signal", "island", "forest", "winter"];

function makeLibrary(dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const d of MIXED) {
    const to = path.join(dir, d.name);
    if (d.text) fs.writeFileSync(to, d.text);
    else fs.copyFileSync(path.join(FIXTURES, d.from), to);
  }
  for (let i = 0; i < FILES - MIXED.length; i++) {
    const sub = path.join(dir, `box-${i % 6}`);
    fs.mkdirSync(sub, { recursive: true });
    const body = Array.from({ length: 120 }, (_, k) => WORDS[(i * 7 + k * 3 + (k * k) % 11) % WORDS.length]).join(" ");
    fs.writeFileSync(path.join(sub, `note-${i}-${WORDS[i % WORDS.length]}.${i % 4 === 0 ? "md" : "txt"}`),
      `Note ${i}.\n\n${body}.\n`);
  }
}

// ---- the processes -------------------------------------------------------------

// The fields of /proc/PID/stat after the command's name (the state first).
function stat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return text.slice(text.lastIndexOf(")") + 2).split(" ");
  } catch {
    return null;
  }
}
const parentOf = (pid) => Number(stat(pid)?.[1] ?? -1);
// In clock ticks since boot; process ids wrap around, start times do not.
const startOf = (pid) => Number(stat(pid)?.[19] ?? 0);

// The program and every process below it, oldest first: the backend, then
// WebKit's network process and one page process per window, as they started.
function tree(rootPid) {
  const all = fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p)).map(Number);
  const out = [rootPid];
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of all)
      if (!out.includes(p) && out.includes(parentOf(p))) {
        out.push(p);
        grew = true;
      }
  }
  return [rootPid, ...out.slice(1).sort((a, b) => startOf(a) - startOf(b) || a - b)];
}

function rollup(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (k) => Number((new RegExp(`^${k}:\\s+(\\d+) kB`, "m").exec(text) ?? [0, 0])[1]);
    return { pss: kb("Pss"), anon: kb("Anonymous") };
  } catch {
    return null;
  }
}

function kind(pid) {
  try {
    const exe = path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
    if (exe.startsWith("WebKitWebProcess")) return "page";
    if (exe.startsWith("WebKitNetworkProcess")) return "network";
    return exe;
  } catch {
    return "?";
  }
}

// One reading: per process {role, pid, pss, anon} in KiB. The page
// processes are named after the windows in the order they opened.
function read(r, label) {
  const [backend] = r.processes();
  if (!backend) throw new Error("the program is not running");
  const rows = [];
  let pages = 0;
  for (const pid of tree(backend)) {
    const k = pid === backend ? "backend" : kind(pid);
    if (k !== "backend" && k !== "page" && k !== "network") continue;
    const m = rollup(pid);
    if (!m) continue;
    const role = k === "page" ? (pages++ === 0 ? "page (main)" : pages === 2 ? "page (viewer)" : `page ${pages}`) : k;
    rows.push({ role, pid, ...m });
  }
  const total = rows.reduce((a, x) => ({ pss: a.pss + x.pss, anon: a.anon + x.anon }), { pss: 0, anon: 0 });
  return { label, at: new Date().toISOString(), rows, total };
}

// The reading of least anonymous memory in all over the last half of the
// settling time: the garbage collector and the allocators give memory back
// on timers of their own, so one reading alone can catch a passing peak.
async function sample(r, label, seconds = SETTLE_S) {
  await sleep((seconds - Math.floor(seconds / 2)) * 1000);
  let s = read(r, label);
  for (let i = 0; i < Math.floor(seconds / 2); i++) {
    await sleep(1000);
    const x = read(r, label);
    if (x.total.anon < s.total.anon) s = x;
  }
  const { rows, total } = s;
  const mib = (kb) => (kb / 1024).toFixed(1).padStart(7);
  console.log(`${label.padEnd(28)} total PSS ${mib(total.pss)} anon ${mib(total.anon)} MiB | ` +
    rows.map((x) => `${x.role} ${mib(x.pss).trim()}/${mib(x.anon).trim()}`).join(" | "));
  return s;
}

// ---- previews ------------------------------------------------------------------

// Opens the document's preview, waits until it is drawn, closes it; answers
// the milliseconds from the click on the row to the document drawn (polled
// every 100 ms through WebDriver).
async function previewOnce(s, d) {
  const t0 = performance.now();
  const frame = await openPreview(s, d.name);
  let ms = 0;
  await s.switchToFrame(frame);
  try {
    if (d.name.endsWith(".pdf")) {
      // The web view's own viewer draws the PDF in a frame inside.
      await s.switchToFrame(await until("viewer frame", 15000, async () => (await s.findAll("iframe"))[0] ?? null, 100));
      await until("PDF page drawn", 20000, async () => s.execute(
        "return document.readyState === 'complete' && !!document.querySelector('.page canvas, .page img, .textLayer span');"), 100);
    } else {
      await until("preview page", 20000, async () => s.execute(
        "return document.readyState === 'complete' && !!document.body && document.body.childElementCount > 0;"), 100);
    }
    ms = performance.now() - t0;
  } finally {
    await s.switchToFrame(null);
  }
  await closePreview(s);
  return ms;
}

const quantile = (xs, q) => {
  const v = [...xs].sort((a, b) => a - b);
  return v.length ? v[Math.min(v.length - 1, Math.floor(q * v.length))] : null;
};

// ---- the run -------------------------------------------------------------------

const binary = releaseBinary();
const outDir = path.join(os.tmpdir(), "tavix-bench-memory");
const result = { binary, env: EXTRA_ENV, files: FILES, samples: [], pdf: null, mixed: null };
const run = new Run("memory", { binary, outDir });

const share = (samples, role) => samples.map((x) => x.rows.find((y) => y.role === role) ?? { pss: 0, anon: 0 });

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Library");
  makeLibrary(library);
  const s = await r.launch();
  const t0 = Date.now();
  await invoke(s, "add_folder", { path: library, fetchCloud: false });
  await until(`${FILES} documents`, 300000, async () => {
    const files = await invoke(s, "list_files", { q: {} });
    return files.length === FILES && files.every((f) => f.extract !== null);
  }, 500);
  await waitIdle(s);
  result.readSeconds = (Date.now() - t0) / 1000;
  result.samples.push(await sample(r, "after reading", 2));
  const idle = await sample(r, "idle", IDLE_S);
  result.samples.push(idle);

  await typeInto(s, 'input[aria-label="Search"]', TAG);
  await until("the previewed set listed", 30000, async () => (await s.execute(
    "return Array.from(document.querySelectorAll('[role=option] .name')).map((n) => n.textContent);"))
    .filter((n) => n.includes(TAG)).length === MIXED.length);

  // One PDF, again and again, in rounds of PDF_OPENS. The first preview
  // loads the web view's PDF viewer for good and is read alone; the first
  // 20 fill the page process's heaps once; what each later one leaves behind
  // is what grows without end.
  const times = [await previewOnce(s, ONE_PDF)];
  const first = await sample(r, "one PDF, first preview");
  result.samples.push(first);
  const pdfSamples = [];
  for (let round = 1; round <= PDF_ROUNDS; round++) {
    for (let i = round === 1 ? 1 : 0; i < PDF_OPENS; i++) times.push(await previewOnce(s, ONE_PDF));
    const x = await sample(r, `one PDF, round ${round} (${round * PDF_OPENS})`);
    result.samples.push(x);
    pdfSamples.push(x);
  }
  const main = share(pdfSamples, "page (main)"); // main[k]: after (k + 1) × PDF_OPENS opens
  const idleMain = share([idle], "page (main)")[0];
  const firstMain = share([first], "page (main)")[0];
  const opens = PDF_ROUNDS * PDF_OPENS;
  const perOpen = (a, b, n, k = "anon") => (n > 0 ? (b[k] - a[k]) / 1024 / n : null);
  // MiB a preview: the least-squares slope of the rounds' figures (KiB)
  // against the previews opened by then.
  const slope = (ys, step) => {
    if (ys.length < 2) return null;
    const xs = ys.map((_, i) => i * step), mx = xs.reduce((a, x) => a + x, 0) / xs.length;
    const my = ys.reduce((a, y) => a + y, 0) / ys.length;
    const num = xs.reduce((a, x, i) => a + (x - mx) * (ys[i] - my), 0);
    return num / xs.reduce((a, x) => a + (x - mx) ** 2, 0) / 1024;
  };
  // The fill: the first two rounds (20 opens); growth is counted from
  // there, and from the fourth round (40 opens) on.
  const fillRound = Math.min(2, PDF_ROUNDS), laterRound = PDF_ROUNDS > 4 ? 4 : fillRound;
  const fillOpens = fillRound * PDF_OPENS, later = laterRound * PDF_OPENS;
  result.pdf = {
    opens,
    firstPreviewPageAnonMiB: (firstMain.anon - idleMain.anon) / 1024,
    firstPreviewPagePssMiB: (firstMain.pss - idleMain.pss) / 1024,
    // The fill: from idle to the reading after the first 20 opens.
    fillPageAnonMiB: (main[fillRound - 1].anon - idleMain.anon) / 1024,
    // After it: over opens 21 to the last, and over 41 to the last, from the
    // two readings and as the slope through every reading between them (a
    // page process that gives memory back on a timer of its own reads high
    // or low at any one round).
    pageAnonPerOpenAfterFillMiB: perOpen(main[fillRound - 1], main.at(-1), opens - fillOpens),
    pageAnonPerOpenAfter40MiB: perOpen(main[laterRound - 1], main.at(-1), opens - later),
    pageAnonSlopeAfterFillMiB: slope(main.slice(fillRound - 1).map((x) => x.anon), PDF_OPENS),
    pageAnonSlopeAfter40MiB: slope(main.slice(laterRound - 1).map((x) => x.anon), PDF_OPENS),
    pagePssPerOpenAfter40MiB: perOpen(main[laterRound - 1], main.at(-1), opens - later, "pss"),
    totalPssPerOpenAfter40MiB: perOpen(pdfSamples[laterRound - 1].total, pdfSamples.at(-1).total, opens - later, "pss"),
    pageAnonRoundsMiB: main.map((x) => x.anon / 1024),
    totalPssIdleMiB: idle.total.pss / 1024,
    // Click on the row to the first page drawn, ms: the first preview, then
    // the median and the 90th percentile of the rest.
    firstOpenMs: times[0],
    openMedianMs: quantile(times.slice(1), 0.5),
    openP90Ms: quantile(times.slice(1), 0.9),
  };
  const f = (v) => (v === null ? "-" : v.toFixed(3));
  const p = result.pdf;
  console.log(`one PDF, page process, MiB anonymous: the first preview ${p.firstPreviewPageAnonMiB.toFixed(1)}, ` +
    `the first ${fillOpens} ${p.fillPageAnonMiB.toFixed(1)}; then a preview ${f(p.pageAnonPerOpenAfterFillMiB)} over ` +
    `${fillOpens + 1}-${opens}, ${f(p.pageAnonPerOpenAfter40MiB)} over ${later + 1}-${opens}, ` +
    `slopes ${f(p.pageAnonSlopeAfterFillMiB)} and ${f(p.pageAnonSlopeAfter40MiB)}; ` +
    `rounds ${p.pageAnonRoundsMiB.map((x) => x.toFixed(1)).join(" ")}`);
  console.log(`one PDF, row click to page drawn: first ${p.firstOpenMs.toFixed(0)} ms, then median ` +
    `${p.openMedianMs.toFixed(0)} ms, 90th percentile ${p.openP90Ms.toFixed(0)} ms`);
  if (PDF_ONLY) {
    await r.quit();
    return;
  }

  // Every format.
  const mixedSamples = [pdfSamples.at(-1)];
  const mixedTimes = [];
  for (let round = 1; round <= MIXED_ROUNDS; round++) {
    for (let k = 0; k < MIXED_REPEAT; k++) for (const d of MIXED) mixedTimes.push(await previewOnce(s, d));
    const x = await sample(r, `mixed, round ${round} (${round * MIXED_REPEAT * MIXED.length})`);
    result.samples.push(x);
    mixedSamples.push(x);
  }
  const m = share(mixedSamples, "page (main)");
  const mixedOpens = MIXED_ROUNDS * MIXED_REPEAT * MIXED.length;
  result.mixed = {
    opens: mixedOpens,
    pageAnonPerOpenMiB: perOpen(m[0], m.at(-1), mixedOpens),
    pageAnonRoundsMiB: m.map((x) => x.anon / 1024),
    openMedianMs: quantile(mixedTimes, 0.5),
    totalPssGrowthMiB: (mixedSamples.at(-1).total.pss - mixedSamples[0].total.pss) / 1024,
  };
  console.log(`mixed: page process ${result.mixed.pageAnonPerOpenMiB.toFixed(3)} MiB anonymous a preview over ` +
    `${mixedOpens} (rounds ${result.mixed.pageAnonRoundsMiB.map((x) => x.toFixed(1)).join(" ")}); whole program ` +
    `${result.mixed.totalPssGrowthMiB.toFixed(1)} MiB PSS more; median preview ${result.mixed.openMedianMs.toFixed(0)} ms`);

  result.samples.push(await sample(r, "idle after previews", IDLE_S));

  // The viewer window with the one PDF in it.
  await openPreview(s, ONE_PDF.name);
  await s.click(await s.find('.overlay button[title^="Show this preview in a window of its own"]'));
  await until("the viewer window", 20000, async () => (await s.handles()).length === 2);
  result.samples.push(await sample(r, "viewer window open", IDLE_S));
  await r.quit();
}, { env: EXTRA_ENV });

fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2));
console.log(`figures in ${OUT}`);
