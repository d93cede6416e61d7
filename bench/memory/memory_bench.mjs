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
// Only the scroll of the long PDF (for comparing remedies quickly).
const SCROLL_ONLY = argv.includes("--scroll-only");
const NO_SCROLL = argv.includes("--no-scroll"); // nor the heavy sheet
const SCROLL_PAGES = Number(opt("--scroll-pages", "429")); // the long PDF
const LONG_PDF_FILE = opt("--long-pdf", ""); // a PDF of one's own to scroll in its place
const SCROLL_STEP = Number(opt("--scroll-step", "400")); // CSS pixels a frame
const SLOW_FRAME_MS = 50;
// After a heavy page closes: longer than WebKit's check of the page
// process (every 30 s), so that what it gives back on that check is seen.
const CLOSED_S = Number(opt("--closed-settle", "40"));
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
    "-DTAVIX_BENCH=ON",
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
// The long PDF, made at bench time (bench/memory/long_pdf.py), scrolled to
// its end and back.
const LONG_PDF = { name: `${TAG}-long.pdf`, pages: SCROLL_PAGES };
// And a heavy sheet page (bench/memory/big_sheet.py: the page's 200,000 cells).
const BIG_SHEET = { name: `${TAG}-big-ledger.xlsx` };
const WORDS = ["harbour", "ledger", "quarter", "anchor", "meadow", "lantern", "orchard", "valley", "summit", "river",
  "copper", "timber", "window", "garden", "market", "letter", "signal", "island", "forest", "winter"];

function makeLibrary(dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const d of MIXED) {
    const to = path.join(dir, d.name);
    if (d.text) fs.writeFileSync(to, d.text);
    else fs.copyFileSync(path.join(FIXTURES, d.from), to);
  }
  if (LONG_PDF_FILE) fs.copyFileSync(LONG_PDF_FILE, path.join(dir, LONG_PDF.name));
  else execFileSync("python3", [path.join(ROOT, "bench/memory/long_pdf.py"), path.join(dir, LONG_PDF.name),
    String(LONG_PDF.pages)], { stdio: "inherit" });
  execFileSync("python3", [path.join(ROOT, "bench/memory/big_sheet.py"), path.join(dir, BIG_SHEET.name)],
    { stdio: "inherit" });
  for (let i = 0; i < FILES - MIXED.length - 2; i++) {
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
      try {
        await until("PDF page drawn", 20000, async () => s.execute(
          "return document.readyState === 'complete' && !!document.querySelector('.page canvas, .page img, .textLayer span');"), 100);
      } catch (e) {
        // Say what the viewer had come to, then stop the run.
        const state = await s.execute("const a = window.PDFViewerApplication; return { url: location.href, " +
          "ready: document.readyState, app: !!a, initialized: !!(a && a.initialized), document: !!(a && a.pdfDocument), " +
          "pages: a && a.pdfViewer ? a.pdfViewer.pagesCount : null, pageDivs: document.querySelectorAll('.page').length };")
          .catch((x) => ({ error: String(x) }));
        throw new Error(`${e.message} (the viewer: ${JSON.stringify(state)})`);
      }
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

// ---- the long PDF, scrolled -----------------------------------------------------

// What a page process's memory is, from /proc/PID/smaps, MiB: resident and
// anonymous memory per kind of mapping. Anonymous mappings that touch one
// another are taken as one region (an allocator reserves a span and maps
// and unmaps parts of it, which splits it into many mappings): WebKit's own
// allocators (fastMalloc, the JavaScript heap, the typed-array cage) reserve
// spans of a gigabyte or more; a large malloc of glibc (a canvas's pixels, a
// decoded picture, a long buffer) is a region of one mapping; glibc's
// thread arenas are spans of 64 MiB.
function breakdown(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return null;
  }
  const maps = [];
  let cur = null;
  for (const line of text.split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      // Executable anonymous memory is the JavaScript engine's compiled code.
      const name = head[4] === "" && head[3].includes("x") ? "[jit]" : head[4] ?? "";
      cur = { start: BigInt(`0x${head[1]}`), end: BigInt(`0x${head[2]}`), name, rss: 0, anon: 0 };
      maps.push(cur);
      continue;
    }
    const f = /^(Rss|Anonymous):\s+(\d+) kB/.exec(line);
    if (f && cur) cur[f[1] === "Rss" ? "rss" : "anon"] += Number(f[2]) / 1024;
  }
  const kinds = {};
  const add = (k, rss, anon, n = 1, detail = null) => {
    const x = (kinds[k] ??= { mappings: 0, rssMiB: 0, anonMiB: 0, regions: [] });
    x.mappings += n;
    x.rssMiB += rss;
    x.anonMiB += anon;
    if (detail) x.regions.push(detail);
  };
  for (let i = 0; i < maps.length; ) {
    const m = maps[i];
    const mib = Number(m.end - m.start) / 1048576;
    if (m.name === "" && mib >= 1 && m.rss >= 0.9 * mib) {
      // Touched whole at once: one large malloc of glibc.
      add("anonymous: whole mappings of 1 MiB or more (large mallocs: canvases' pixels, pictures, buffers)", m.rss,
        m.anon, 1, { spanMiB: mib, mappings: 1, anonMiB: m.anon });
      i++;
      continue;
    }
    if (m.name !== "") {
      const n = m.name;
      const k = n === "[heap]" ? "malloc heap of glibc ([heap])"
        : n === "[jit]" ? "compiled JavaScript (executable anonymous memory)"
        : n.startsWith("[stack") ? "stacks"
        : n.includes("memfd:") || n.startsWith("/dev/shm") || n.includes("SYSV") ? "shared memory (memfd, shm)"
        : n.startsWith("/") ? (/\.so(\.[\d.]+)?$/.test(n) ? "libraries" : "other files (fonts, caches)")
        : `kernel (${n})`;
      add(k, m.rss, m.anon);
      i++;
      continue;
    }
    let j = i, rss = 0, anon = 0;
    const whole = (x) => Number(x.end - x.start) / 1048576 >= 1 && x.rss >= 0.9 * Number(x.end - x.start) / 1048576;
    while (j < maps.length && maps[j].name === "" && (j === i || (maps[j].start === maps[j - 1].end && !whole(maps[j])))) {
      rss += maps[j].rss;
      anon += maps[j].anon;
      j++;
    }
    const span = Number(maps[j - 1].end - m.start) / 1048576;
    const k = span >= 1024 ? "anonymous: spans of 1 GiB or more (WebKit's allocators, JS heap, typed arrays)"
      : span >= 32 ? "anonymous: spans of 32 MiB to 1 GiB (glibc thread arenas, other reserves)"
      : "anonymous: other small regions";
    add(k, rss, anon, j - i, { spanMiB: span, mappings: j - i, anonMiB: anon });
    i = j;
  }
  const out = {};
  for (const [k, x] of Object.entries(kinds).sort((a, b) => b[1].rssMiB - a[1].rssMiB)) {
    x.regions = x.regions.sort((a, b) => b.anonMiB - a.anonMiB).slice(0, 4);
    out[k] = x;
  }
  return out;
}

function printBreakdown(label, b) {
  if (!b) return;
  console.log(`${label}: page process by mapping, MiB (resident / anonymous, mappings):`);
  for (const [k, x] of Object.entries(b))
    if (x.rssMiB >= 0.5)
      console.log(`  ${k.padEnd(88)} ${x.rssMiB.toFixed(1).padStart(7)} / ${x.anonMiB.toFixed(1).padStart(7)}  (${x.mappings})` +
        (x.regions.length ? `; largest: ${x.regions.filter((t) => t.anonMiB >= 1).map((t) =>
          `${t.anonMiB.toFixed(1)} in ${t.spanMiB.toFixed(0)} MiB (${t.mappings})`).join(", ")}` : ""));
}

const mainPagePid = (r) => read(r, "").rows.find((x) => x.role === "page (main)")?.pid;

// In the web view's PDF viewer: scrolls its container by SCROLL_STEP CSS
// pixels a frame (one step in each requestAnimationFrame callback) to the
// end, then back to the top; keeps each frame's time (from one callback to
// the next) and counts the pages the viewer draws on the way.
const SCROLL_SCRIPT = `
  const step = arguments[0];
  const c = document.getElementById("viewerContainer");
  const app = window.PDFViewerApplication;
  const st = window.__tavixScroll = { phase: "down", frames: { down: [], up: [] }, drawn: { down: 0, up: 0 },
    done: false, error: null };
  app.eventBus.on("pagerendered", () => st.drawn[st.phase]++);
  let last = null;
  const frame = (t) => {
    try {
      if (last !== null) st.frames[st.phase].push(t - last);
      last = t;
      const max = c.scrollHeight - c.clientHeight;
      if (st.phase === "down") {
        if (c.scrollTop >= max - 1) st.phase = "up";
        else c.scrollTop = Math.min(max, c.scrollTop + step);
      }
      if (st.phase === "up") {
        if (c.scrollTop <= 0) {
          st.done = true;
          return;
        }
        c.scrollTop = Math.max(0, c.scrollTop - step);
      }
      requestAnimationFrame(frame);
    } catch (e) {
      st.error = String(e);
      st.done = true;
    }
  };
  requestAnimationFrame(frame);
  return true;`;

function frameFigures(frames, drawn, mem) {
  const n = frames.length;
  const anon = mem.map((m) => m.anon / 1024);
  return {
    frames: n,
    over50: frames.filter((f) => f > SLOW_FRAME_MS).length,
    meanMs: n ? frames.reduce((a, f) => a + f, 0) / n : null,
    p50Ms: quantile(frames, 0.5),
    p90Ms: quantile(frames, 0.9),
    p99Ms: quantile(frames, 0.99),
    maxMs: n ? Math.max(...frames) : null,
    seconds: frames.reduce((a, f) => a + f, 0) / 1000,
    pagesDrawn: drawn,
    pageAnonMiB: anon.length ? { first: anon[0], low: Math.min(...anon), high: Math.max(...anon), last: anon.at(-1) } : null,
  };
}

// Opens the long PDF's preview, waits for its pages, scrolls it to the end
// and back while reading the page process's memory four times a second,
// reads it settled with the PDF open (and what it holds), then closes it.
async function scrollLongPdf(r, s) {
  const frame = await openPreview(s, LONG_PDF.name);
  await s.switchToFrame(frame);
  const out = {};
  try {
    await s.switchToFrame(await until("viewer frame", 15000, async () => (await s.findAll("iframe"))[0] ?? null, 100));
    await until("long PDF's pages", 60000, async () => s.execute(
      "const a = window.PDFViewerApplication; return !!(a && a.pdfViewer && a.pdfViewer.pagesCount === arguments[0] " +
      "&& document.querySelector('.page canvas'));", [LONG_PDF.pages]), 200);
    out.open = await sample(r, "long PDF open");
    const pid = mainPagePid(r);
    const mem = { down: [], up: [] };
    await s.execute(SCROLL_SCRIPT, [SCROLL_STEP]);
    let phase = "down";
    const t0 = Date.now();
    for (let k = 0; ; k++) {
      const m = rollup(pid);
      if (m) mem[phase].push(m);
      await sleep(250);
      if (k % 2 === 1) {
        const st = await s.execute("const s = window.__tavixScroll; return { phase: s.phase, done: s.done, error: s.error };");
        if (st.error) throw new Error(`the scroll: ${st.error}`);
        if (st.done) break;
        phase = st.phase;
      }
      if (Date.now() - t0 > 900000) throw new Error("the scroll did not end within 15 minutes");
    }
    const st = await s.execute("return window.__tavixScroll;");
    out.down = frameFigures(st.frames.down, st.drawn.down, mem.down);
    out.up = frameFigures(st.frames.up, st.drawn.up, mem.up);
    for (const dir of ["down", "up"]) {
      const x = out[dir], a = x.pageAnonMiB;
      console.log(`long PDF, ${dir === "down" ? "to the end" : "back up"}: ${x.frames} frames, ${x.over50} over ` +
        `${SLOW_FRAME_MS} ms, mean ${x.meanMs.toFixed(1)} ms, median ${x.p50Ms.toFixed(1)}, 90th ${x.p90Ms.toFixed(1)}, ` +
        `99th ${x.p99Ms.toFixed(1)}, longest ${x.maxMs.toFixed(0)} ms; ${x.pagesDrawn} pages drawn; page process ` +
        (a ? `${a.first.toFixed(0)} -> ${a.last.toFixed(0)} MiB anonymous (low ${a.low.toFixed(0)}, high ${a.high.toFixed(0)})` : "-"));
    }
    // The viewer's canvases that hold pixels, and its pages.
    out.canvases = await s.execute("const c = Array.from(document.querySelectorAll('canvas')).filter((x) => x.width > 0); " +
      "return { count: c.length, mib: c.reduce((a, x) => a + x.width * x.height * 4, 0) / 1048576, " +
      "nodes: document.getElementsByTagName('*').length };");
    console.log(`long PDF viewer: ${out.canvases.count} canvases with pixels, ${out.canvases.mib.toFixed(1)} MiB of them; ` +
      `${out.canvases.nodes} elements`);
    out.scrolled = await sample(r, "long PDF scrolled");
    out.holds = breakdown(pid);
    printBreakdown("long PDF open, scrolled", out.holds);
  } finally {
    await s.switchToFrame(null);
  }
  await closePreview(s);
  out.closed = await sample(r, "long PDF closed", CLOSED_S);
  return out;
}

// The heavy sheet page open: the page process settled, and what it holds.
async function heavySheet(r, s) {
  const frame = await openPreview(s, BIG_SHEET.name);
  await s.switchToFrame(frame);
  const out = {};
  try {
    out.pageChars = await until("sheet page", 60000, async () => s.execute(
      "return document.readyState === 'complete' && document.querySelectorAll('td').length > 1000 " +
      "? document.documentElement.outerHTML.length : 0;"), 200);
    out.nodes = await s.execute("return document.getElementsByTagName('*').length;");
  } finally {
    await s.switchToFrame(null);
  }
  out.open = await sample(r, "heavy sheet open");
  out.holds = breakdown(mainPagePid(r));
  printBreakdown(`heavy sheet open (page of ${(out.pageChars / 1e6).toFixed(1)} M characters, ${out.nodes} elements)`,
    out.holds);
  await closePreview(s);
  out.closed = await sample(r, "heavy sheet closed", CLOSED_S);
  return out;
}

// ---- the run -------------------------------------------------------------------

const binary = releaseBinary();
const outDir = path.join(os.tmpdir(), "tavix-bench-memory");
const result = { binary, env: EXTRA_ENV, files: FILES, load: os.loadavg(), samples: [], pdf: null, scroll: null, mixed: null };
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
    .filter((n) => n.includes(TAG)).length === MIXED.length + 2);

  if (SCROLL_ONLY) {
    // The web view's PDF viewer loaded once, as in the full run, once the
    // lists have settled.
    await waitIdle(s);
    await sleep(3000);
    await previewOnce(s, ONE_PDF);
    result.scroll = await scrollLongPdf(r, s);
    if (!argv.includes("--no-sheet")) result.sheet = await heavySheet(r, s);
    await r.quit();
    return;
  }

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

  // The long PDF to its end and back, beside the one PDF opened again and again.
  if (!NO_SCROLL) {
    result.scroll = await scrollLongPdf(r, s);
    result.sheet = await heavySheet(r, s);
  }
  if (PDF_ONLY) {
    await r.quit();
    return;
  }

  // Every format.
  const mixedSamples = [result.sheet?.closed ?? pdfSamples.at(-1)];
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

result.loadAfter = os.loadavg();
console.log(`load average before ${result.load.map((x) => x.toFixed(1)).join(" ")}, after ${result.loadAfter.map((x) => x.toFixed(1)).join(" ")}`);
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(result, null, 2));
console.log(`figures in ${OUT}`);
