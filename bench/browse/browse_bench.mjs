// Timed run of the real program on a library of 20,000 small documents: the
// time from the last key typed into the search field to the rows of that
// text in the list, and to the next paint after them. Two conditions: the
// library read to the end, and a fresh data folder whose library is still
// being read while the texts are typed. See README.md.
//   node bench/browse/browse_bench.mjs [--binary PATH] [--rounds N] [--out FILE]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, inPage, invoke, sleep, until } from "../../tests/e2e/harness.mjs";
import { SHOWS_ROWS, click, listedPaths, ref } from "../../tests/e2e/ui/actions.mjs";
import { keys } from "../../tests/e2e/webdriver.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const COUNT = 20000;
const PAGE = 500; // the list's first page
const ROUNDS = Number(opt("--rounds", "5")); // passes over the texts, reading finished
const READING_SAMPLES = Number(opt("--reading-samples", String(ROUNDS * 6)));
const KEY_PAUSE_MS = Number(opt("--key-pause", "150")); // about 7 keys a second
const OUT = opt("--out", path.join(ROOT, "build/bench-browse.json"));
const CONDITIONS = opt("--only", "finished,reading").split(",");

// ---- the Release program ----------------------------------------------------

function releaseBinary() {
  const given = opt("--binary", process.env.TAVIX_BROWSE_BINARY);
  if (given) return fs.realpathSync(given);
  const dir = path.join(ROOT, "build/release");
  const launcher = ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"];
  execFileSync("cmake", ["-S", ROOT, "-B", dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", ...launcher],
    { stdio: "inherit" });
  execFileSync("cmake", ["--build", dir, "--target", "tavix", "-j4"], { stdio: "inherit" });
  const cache = fs.readFileSync(path.join(dir, "CMakeCache.txt"), "utf8");
  if (!/^CMAKE_BUILD_TYPE:STRING=Release$/m.test(cache)) throw new Error(`${dir} is not a Release build`);
  return fs.realpathSync(path.join(dir, "app/tavix"));
}

// ---- the library --------------------------------------------------------------

// Made-up words for the names (consonant first) and real ones for the texts
// (vowel first): no text word begins with a search term, so a document
// matches by its name alone and the answer is the same before and after it
// is read.
function words(seed, n, taken) {
  const cons = "bdfgklmnprstvz", vows = "aeiou";
  let x = seed;
  const rnd = (k) => ((x = (x * 1103515245 + 12345) % 2147483648), x % k);
  const out = [];
  while (out.length < n) {
    let w = "";
    for (let s = 0; s < 3; s++) w += cons[rnd(cons.length)] + vows[rnd(vows.length)];
    w += cons[rnd(cons.length)];
    if (!taken.has(w)) {
      taken.add(w);
      out.push(w);
    }
  }
  return out;
}
const taken = new Set();
const A = words(7, 80, taken); // a name holds A[i % 80]: 250 documents each
const B = words(11, 50, taken); // and B[(i / 80) % 50]: 400 each
const C = words(13, 5, taken); // and C[i / 4000]: one document per (A, B, C)
const BODY = ["apple", "orange", "umbrella", "elephant", "island", "ocean", "evening", "autumn", "anchor", "echo"];

// What is typed: one word, a prefix, two words, two prefixes, three words, a
// short prefix.
const TEXTS = [
  A[7],
  B[3].slice(0, 4),
  `${A[12]} ${B[20]}`,
  `${A[30].slice(0, 5)} ${B[41].slice(0, 4)}`,
  `${A[44]} ${B[9]} ${C[2]}`,
  shortPrefix(),
];

// A three-letter start of a name word that lists at most a page of rows.
function shortPrefix() {
  const rows = (p) => A.filter((w) => w.includes(p)).length * 250 + B.filter((w) => w.includes(p)).length * 400 +
    C.filter((w) => w.includes(p)).length * 4000;
  const p = A.slice(61).map((w) => w.slice(0, 3)).find((p) => rows(p) <= PAGE);
  if (!p) throw new Error("no short prefix fits a page");
  return p;
}

// One extra document per text whose name holds the text less its last
// letter, so that no text's rows are already listed before its last key.
const decoyName = (text) => `decoy-${text.slice(0, -1).trim().split(/\s+/).join("-")}.txt`;

function libraryNames() {
  const names = [];
  for (let i = 0; i < COUNT - TEXTS.length; i++) {
    names.push({ dir: `box-${Math.floor(i / 1000)}`, name: `item-${i}-${A[i % 80]}-${B[Math.floor(i / 80) % 50]}-${C[Math.floor(i / 4000)]}.txt`,
      body: `Entry ${i}: ${BODY[(i * 3) % 10]} ${BODY[(i * 7) % 10]} ${BODY[i % 10]}.\n` });
  }
  TEXTS.forEach((t, k) => names.push({ dir: "box-decoys", name: decoyName(t), body: `Entry decoy ${k}: ${BODY[k]}.\n` }));
  return names;
}

// The rows a text lists: every term in the name (the program's name test,
// which holds the full-text prefix match of a name word as well).
const matching = (names, text) => {
  const terms = text.toLowerCase().split(/\s+/).filter(Boolean);
  return names.filter((n) => terms.every((t) => n.name.toLowerCase().includes(t)));
};

function makeLibrary() {
  const dir = process.env.TAVIX_BROWSE_LIBRARY ?? path.join(os.tmpdir(), "tavix-browse-library");
  const names = libraryNames();
  const stamp = path.join(dir, ".complete");
  const want = JSON.stringify({ count: names.length, first: names[0].name, last: names.at(-1).name });
  if (!(fs.existsSync(stamp) && fs.readFileSync(stamp, "utf8") === want)) {
    fs.rmSync(dir, { recursive: true, force: true });
    for (const n of names) {
      const d = path.join(dir, n.dir);
      if (!fs.existsSync(d)) fs.mkdirSync(d, { recursive: true });
      fs.writeFileSync(path.join(d, n.name), n.body);
    }
    fs.writeFileSync(stamp, want);
  }
  // The texts' answers, checked here so that a wait in the page cannot hang
  // on an answer the list never shows.
  const cases = TEXTS.map((text) => {
    const want = matching(names, text).map((n) => path.join(dir, n.dir, n.name));
    if (want.length === 0 || want.length > PAGE) throw new Error(`"${text}" lists ${want.length} rows`);
    for (let k = 1; k < text.length; k++) {
      const part = text.slice(0, k).trim();
      if (part && matching(names, part).length === want.length) throw new Error(`"${part}" already lists the rows of "${text}"`);
    }
    return { text, want };
  });
  return { dir, cases };
}

// ---- in the page ---------------------------------------------------------------

// Armed before a text is typed. "last" is the time stamp of the input event
// that made the field hold the whole text; "shown" the moment a change of the
// page leaves exactly the wanted rows in the list; "painted" the second
// animation frame after that: the first frame callback runs before the frame
// holding the rows is drawn, the second once it has been. All performance.now().
const STOPWATCH = `
  const [text, want] = arguments;
  const wanted = new Set(want);
  const box = document.querySelector('input[aria-label="Search"]');
  const app = document.getElementById("app");
  const t = (window.__benchTime = { first: 0, last: 0, shown: 0, painted: 0, keys: 0 });
  ${SHOWS_ROWS}
  const check = () => {
    if (!t.last || t.shown || !showsRows(wanted)) return;
    t.shown = performance.now();
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => (t.painted = performance.now())));
  };
  box.addEventListener("input", (e) => {
    if (t.shown) return;
    if (!t.keys++) t.first = e.timeStamp;
    t.last = box.value === text ? e.timeStamp : 0;
    check();
  });
  const obs = new MutationObserver(check);
  obs.observe(app, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["title", "aria-posinset"] });
  return null;`;

// Key presses with a pause after each, as the keyboard sends them.
function typing(text) {
  const actions = [];
  for (const ch of text) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch }, { type: "pause", duration: KEY_PAUSE_MS });
  return [{ type: "key", id: "keyboard", actions }];
}

async function searchBox(s) {
  return s.find('input[aria-label="Search"]');
}

// The whole list again, nothing typed.
async function backToAll(s) {
  const box = await searchBox(s);
  await s.sendKeys(ref(box), keys.escape);
  await until("the whole list", 60000, async () =>
    (await s.execute('return document.querySelector(\'input[aria-label="Search"]\').value;')) === "" &&
    (await listedPaths(s)).length === PAGE, 50);
  await sleep(300);
}

async function timeOne(s, c) {
  try {
    return await timeText(s, c);
  } catch (e) {
    return { text: c.text, timedOut: true, error: e.message };
  }
}

async function timeText(s, c) {
  await s.execute(STOPWATCH, [c.text, c.want]);
  await click(s, await searchBox(s));
  await s.actions(typing(c.text));
  let t = null;
  try {
    t = await until(`the rows of "${c.text}"`, 60000,
      () => s.execute("const t = window.__benchTime; return t.painted ? t : null;"), 20);
  } catch {
    t = null;
  }
  await s.releaseActions().catch(() => undefined);
  await backToAll(s);
  if (!t) return { text: c.text, timedOut: true };
  return { text: c.text, rows: t.shown - t.last, paint: t.painted - t.last, keys: t.keys, typing: t.last - t.first };
}

// Where a refresh's time goes: each of its six requests for each text, asked
// alone from the page (median of three, ms), and the six together as a
// refresh sends them.
const REQUESTS = `async (t, texts) => {
  const out = {};
  const time = async (f) => {
    const v = [];
    for (let i = 0; i < 3; i++) {
      const a = performance.now();
      await f();
      v.push(performance.now() - a);
    }
    return Math.round(v.sort((a, b) => a - b)[1]);
  };
  for (const text of texts) {
    const page = { text, sort: "Relevance", collapse: true, limit: 500, offset: 0 };
    const all = { ...page, limit: null };
    const calls = {
      search_files: () => t.invoke("search_files", { q: page, limit: 500 }),
      type_counts: () => t.invoke("type_counts", { q: all }),
      date_tree: () => t.invoke("date_tree", { q: all }),
      folder_tree: () => t.invoke("folder_tree", { q: all }),
      tag_counts: () => t.invoke("tag_counts", { q: all }),
      auto_counts: () => t.invoke("auto_counts", { q: all }),
    };
    out[text] = {};
    for (const [name, f] of Object.entries(calls)) out[text][name] = await time(f);
    out[text].together = await time(() => Promise.all(Object.values(calls).map((f) => f())));
  }
  out.empty = await time(() => t.invoke("activity_status"));
  return out;
}`;
async function requestTimes(s) {
  const out = {};
  for (const texts of [...library.cases.map((c) => [c.text]), []]) {
    try {
      const r = await inPage(s, REQUESTS, [texts], 30000);
      Object.assign(out, r.ok ? r.value : { [texts[0]]: { error: r.value } });
    } catch (e) {
      out[texts[0] ?? "empty"] = { error: e.message };
    }
  }
  return out;
}

// What the page and the program go through while reading runs, nothing
// typed: the events that reach the page, the round trip of a command that
// does nothing (activity_status, answered on the window's thread), how late
// a 10 ms timer of the page fires, and one refresh's six requests asked over
// and over. Runs in the page until the reading it saw has ended.
const PROBE = `
  const [text] = arguments;
  const t = window.__TAVIX__;
  const p = (window.__probe = { events: {}, rtt: [], lag: [], refresh: [], read: [], sync: {}, ended: 0 });
  const now = () => performance.now();
  const t0 = now();
  for (const ev of ["activity-progress", "library-changed"])
    t.listen(ev, () => (p.events[ev] = (p.events[ev] ?? 0) + 1));
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  let due = now() + 10;
  const tick = () => {
    const at = now();
    p.lag.push(at - due);
    if (at - due > 50) (p.stalls ??= []).push([Math.round(due - t0), Math.round(at - due)]);
    due = at + 10;
    if (!p.ended) setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
  (async () => {
    for (let seen = false; !p.ended; ) {
      const a = now();
      const st = await t.invoke("activity_status");
      p.rtt.push(now() - a);
      p.read.push([Math.round(now() - t0), st.readDone]);
      if (st.readTotal > 0) seen = true;
      else if (seen) p.ended = now() - t0;
      await pause(50);
    }
  })();
  // The commands of a reload that answer on the window's thread, one after
  // the other as the reload asks them.
  (async () => {
    const calls = ["list_folders", "list_tags", "auto_categories", "analysis_status", "undo_state"];
    for (const c of calls) p.sync[c] = [];
    while (!p.ended) {
      for (const c of calls) {
        const a = now();
        await t.invoke(c);
        p.sync[c].push(now() - a);
      }
      await pause(100);
    }
  })();
  (async () => {
    const page = { text, sort: "Relevance", collapse: true, limit: 500, offset: 0 };
    const all = { ...page, limit: null };
    while (!p.ended) {
      const a = now();
      await Promise.all([t.invoke("search_files", { q: page, limit: 500 }), t.invoke("type_counts", { q: all }),
        t.invoke("date_tree", { q: all }), t.invoke("folder_tree", { q: all }), t.invoke("tag_counts", { q: all }),
        t.invoke("auto_counts", { q: all })]);
      if (!p.ended) p.refresh.push(now() - a);
      await pause(100);
    }
  })();
  return null;`;

function spread(v) {
  const s = [...v].sort((a, b) => a - b);
  const at = (q) => (s.length ? Math.round(s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)]) : null);
  return { n: s.length, p50: at(0.5), p95: at(0.95), max: at(1) };
}

const status = (s) => invoke(s, "activity_status");
const reading = (st) => st.readTotal > 0 && st.readDone < st.readTotal;
const loadavg = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).map(Number);

// One program with a fresh data folder: adds the library, waits until its
// scan has ended (every row is in the library, reading may go on), then
// `body(session, r)`. A failure inside is reported, not fatal.
async function withProgram(binary, name, body) {
  const run = new Run(name, { binary, outDir: path.join(os.tmpdir(), "tavix-bench-browse") });
  let out;
  await run.run(async (r) => {
    const s = await r.launch();
    const t0 = Date.now();
    await invoke(s, "add_folder", { path: library.dir, fetchCloud: false });
    await until("the scan", 600000, async () => {
      const st = await status(s);
      return st.scanning === 0 && (st.readTotal > 0 || (await invoke(s, "list_files", { q: { limit: 1 } })).length > 0);
    }, 250);
    r.note(`scanned ${COUNT} documents in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    try {
      out = await body(s, r);
    } catch (e) {
      r.note(`stopped: ${e.message}`);
    }
  });
  return out;
}

// The page's own count of the library.
const shownTotal = (s) =>
  s.execute('return (document.querySelector(".tools .total")?.textContent ?? "").replace(/\\D/g, "");');

function summary(all) {
  const samples = all.filter((x) => x.throughout !== false);
  const ok = samples.filter((x) => !x.timedOut);
  const pct = (key, p) => {
    const v = ok.map((x) => x[key]).sort((a, b) => a - b);
    if (!v.length) return null;
    return v[Math.min(v.length - 1, Math.ceil((p / 100) * v.length) - 1)];
  };
  return {
    samples: samples.length, timedOut: samples.length - ok.length,
    // started while reading ran, rows (or the time-out) only after it ended
    afterReading: all.filter((x) => x.throughout === false).map((x) => (x.timedOut ? "timeout" : Math.round(x.rows))),
    rows: { p50: pct("rows", 50), p95: pct("rows", 95), max: pct("rows", 100) },
    paint: { p50: pct("paint", 50), p95: pct("paint", 95), max: pct("paint", 100) },
  };
}

// ---- the run ----------------------------------------------------------------------

const binary = releaseBinary();
const library = makeLibrary();
const report = { binary, keyPauseMs: KEY_PAUSE_MS, texts: library.cases.map((c) => ({ text: c.text, rows: c.want.length })) };

const RUNS = Number(opt("--reading-runs", "6"));
const save = () => {
  fs.mkdirSync(path.dirname(OUT), { recursive: true });
  fs.writeFileSync(OUT, JSON.stringify(report, null, 2));
};

if (CONDITIONS.includes("finished")) {
  report.finished = await withProgram(binary, "browse_bench_finished", async (s, r) => {
    const t0 = Date.now();
    await until("reading to end", 900000, async () => {
      const st = await status(s);
      return st.scanning === 0 && st.readTotal === 0;
    }, 500);
    r.note(`read to the end ${((Date.now() - t0) / 1000).toFixed(1)} s after the scan`);
    await until("the page's count", 120000, async () => (await shownTotal(s)) === String(COUNT), 100);
    r.note(`the page counted ${COUNT} documents ${((Date.now() - t0) / 1000).toFixed(1)} s after the scan`);
    await sleep(2000);
    const samples = [];
    const load = [loadavg()];
    for (let k = 0; k < ROUNDS; k++) for (const c of library.cases) samples.push(await timeOne(s, c));
    load.push(loadavg());
    return { load, analysis: await invoke(s, "analysis_status"), samples, requests: await requestTimes(s) };
  });
  save();
}

if (CONDITIONS.includes("reading")) {
  // Fresh data folders until enough texts were timed while reading ran from
  // before the first key to after the rows were painted.
  const samples = [];
  const load = [loadavg()];
  const notes = [];
  const timed = () => samples.filter((x) => x.throughout).length;
  for (let n = 0; timed() < READING_SAMPLES && n < RUNS; n++) {
    await withProgram(binary, `browse_bench_reading_${n}`, async (s, r) => {
      let first = null;
      for (let k = 0; timed() < READING_SAMPLES; k++) {
        const before = await status(s);
        if (!reading(before)) break;
        const x = await timeOne(s, library.cases[k % library.cases.length]);
        const after = await status(s);
        first ??= before.readDone;
        // A text whose rows came only once reading had ended is kept apart.
        samples.push({ ...x, run: n, readBefore: before.readDone, readAfter: after.readDone, throughout: reading(after) });
        if (!reading(after)) break;
      }
      const mine = samples.filter((x) => x.run === n && x.throughout);
      notes.push(`run ${n}: ${mine.length} texts timed while reading ran` + (mine.length ? ` (read ${first} to ${mine.at(-1).readAfter} of ${COUNT})` : ""));
      r.note(notes.at(-1));
    });
  }
  load.push(loadavg());
  report.reading = { load, notes, samples };
  save();
}

if (CONDITIONS.includes("probe")) {
  const load = [loadavg()];
  report.probe = await withProgram(binary, "browse_bench_probe", async (s) => {
    await s.execute(PROBE, [library.cases[0].text]);
    const p = await until("reading to end", 900000, () =>
      s.execute("const p = window.__probe; return p.ended ? p : null;"), 500);
    const secs = p.ended / 1000;
    return {
      seconds: secs,
      eventsPerSecond: Object.fromEntries(Object.entries(p.events).map(([k, n]) => [k, Math.round(n / secs)])),
      statusRoundTrip: spread(p.rtt), timerLate: spread(p.lag), refresh: spread(p.refresh),
      reloadCommands: Object.fromEntries(Object.entries(p.sync).map(([k, v]) => [k, spread(v)])),
      stalls: p.stalls ?? [], read: p.read,
    };
  });
  load.push(loadavg());
  if (report.probe) {
    report.probe.load = load;
    const r = report.probe;
    console.log(`probe while reading (${r.seconds.toFixed(1)} s, load average ${load.map((l) => l.join("/")).join(" -> ")}): ` +
      `events/s ${JSON.stringify(r.eventsPerSecond)}; activity_status round trip ${JSON.stringify(r.statusRoundTrip)}; ` +
      `page timer late ${JSON.stringify(r.timerLate)}; refresh of "${library.cases[0].text}" ${JSON.stringify(r.refresh)}; ` +
      `a reload's other commands ${JSON.stringify(r.reloadCommands)}`);
  }
  save();
}

if (report.finished?.requests) {
  const r = report.finished.requests;
  console.log(`requests alone, reading finished (median of 3, ms; a command that does nothing: ${r.empty}):`);
  for (const c of library.cases) if (r[c.text]) console.log(`  "${c.text}": ${JSON.stringify(r[c.text])}`);
}
for (const cond of ["finished", "reading"]) {
  if (!report[cond]) continue;
  report[cond].summary = summary(report[cond].samples);
  const { summary: m, load } = report[cond];
  const f = (v) => (v === null ? "-" : v.toFixed(0));
  const late = m.afterReading.length ? `; ${m.afterReading.length} more only after reading ended: ${m.afterReading.join(", ")}` : "";
  console.log(`${cond}: ${m.samples} texts (${m.timedOut} timed out${late}); last key -> rows p50 ${f(m.rows.p50)} ms, p95 ${f(m.rows.p95)} ms, ` +
    `max ${f(m.rows.max)} ms; -> paint p50 ${f(m.paint.p50)} ms, p95 ${f(m.paint.p95)} ms; load average ${load.map((l) => l.join("/")).join(" -> ")}`);
  for (const c of library.cases) {
    const v = report[cond].samples.filter((x) => x.text === c.text);
    console.log(`  "${c.text}" (${c.want.length} rows): ${v.map((x) => (x.timedOut ? "timeout" : `${x.rows.toFixed(0)}/${x.paint.toFixed(0)}`)).join(" ")}`);
  }
}
save();
console.log(`written to ${OUT}`);
