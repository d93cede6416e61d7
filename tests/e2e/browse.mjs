// The browse screen over a generated library: search with marked snippets,
// sorting, the type and When filters, Clear all, Show more.
//   node browse.mjs --binary PATH --out DIR
import path from "node:path";
import { Run, expectEqual, options } from "./harness.mjs";
import {
  attrs, byText, chain, freshShots, click, doubleClick, clickText, ref, invoke, listedPaths, listedRows, localCount, present, texts, typeInto, until, waitIdle, waitPage, writeDoc,
} from "./ui/actions.mjs";

const run = new Run("browse", options());
freshShots(run);
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
  "November", "December"];
const VOCABULARY = ["meeting", "garden", "account", "travel", "kitchen", "contract", "school", "river", "planning",
  "library", "summer", "winter", "engine", "museum", "coffee", "window", "market", "orchestra", "bicycle", "ladder"];
const WORD = "lighthouse";

// 1,200 distinct documents: a Markdown file every third, dated across two
// years, sizes spread, and the search word in some of them.
function makeLibrary(dir) {
  const docs = [];
  for (let i = 0; i < 1200; i++) {
    const md = i % 3 === 0;
    const hit = i % 25 === 7;
    const month = (i * 7) % 24;
    const mtime = Date.UTC(2023 + Math.floor(month / 12), month % 12, 1 + (i % 27), 12) / 1000;
    const words = [];
    for (let w = 0; w < 20 + ((i * 37) % 400); w++) words.push(VOCABULARY[(i * 7 + w * 3) % VOCABULARY.length]);
    // the search word more often in some documents, for an order of relevance
    if (hit) for (let k = 0; k <= i % 4; k++) words.splice(5 + k * 7, 0, WORD);
    const body = `${md ? "# Note" : "Note"} ${i}\n\n${words.join(" ")}.\n`;
    const file = writeDoc(path.join(dir, `part-${Math.floor(i / 100)}`, `note-${String(i).padStart(4, "0")}.${md ? "md" : "txt"}`),
      body, mtime);
    docs.push({ file, md, hit, year: 2023 + Math.floor(month / 12), month: (month % 12) + 1, size: Buffer.byteLength(body) });
  }
  return docs;
}

const query = (over) => ({
  kinds: [], date: null, dateKind: "Modified", folder: null, subdir: null, text: null, tag: null, auto: null,
  id: null, collapse: true, sort: "DateNewest", limit: 500, offset: 0, ...over,
});

const sameSet = (a, b) => a.length === b.length && [...a].sort().every((x, i) => x === [...b].sort()[i]);

await run.run(async (r) => {
  const step = chain(r);
  const dir = path.join(r.home, "Corpus");
  const docs = makeLibrary(dir);
  const byPath = new Map(docs.map((d) => [d.file, d]));
  const s = await r.launch();

  await step("the generated library is listed", async () => {
    await invoke(s, "add_folder", { path: dir, fetchCloud: false });
    await waitIdle(s);
    // the scan's own library change reloads the window
    await byText(s, ".tools .total", `${await localCount(s, 1200)} documents`, { timeoutMs: 20000 });
    expectEqual("rows of the first page", (await listedPaths(s)).length, 500);
    await r.screenshot("library");
  });

  const hits = docs.filter((d) => d.hit);
  await step("a typed word lists its documents with marked snippets and a search chip", async () => {
    await typeInto(s, 'input[aria-label="Search"]', WORD);
    await byText(s, ".tools .chip", `Search “${WORD}”`, { contains: true });
    await until("the hits", 10000, async () => sameSet(await listedPaths(s), hits.map((d) => d.file)));
    const rows = await listedRows(s);
    const marks = rows.flatMap((row) => row.marks);
    if (marks.length < hits.length || !marks.every((m) => m.toLowerCase() === WORD))
      throw new Error(`marks: ${JSON.stringify(marks.slice(0, 10))} (${marks.length})`);
    expectEqual("rows with a snippet", rows.filter((row) => row.snippet).length, hits.length);
    // no column shows an arrow while the best match comes first
    expectEqual("sort arrows", (await texts(s, ".col-head .sort")).filter((t) => /[▲▼]/.test(t)), []);
    const best = await invoke(s, "search_files", { q: query({ text: WORD, sort: "Relevance" }), limit: 500 });
    expectEqual("relevance order", await listedPaths(s), best.map((h) => h.file.path));
    await r.screenshot("search");
  });

  await step("a click on Size sorts the hits largest first", async () => {
    await clickText(s, ".col-head .sort", "Size");
    await byText(s, ".col-head .sort", "Size ▼");
    const want = [...hits].sort((a, b) => b.size - a.size).map((d) => d.size);
    await until("largest first", 10000, async () => {
      const sizes = (await listedPaths(s)).map((p) => byPath.get(p)?.size);
      return JSON.stringify(sizes) === JSON.stringify(want);
    });
    await r.screenshot("sorted-by-size");
  });

  const mdHits = hits.filter((d) => d.md);
  await step("the type filter keeps the Markdown hits", async () => {
    await clickText(s, "nav .head", "Document types", { contains: true });
    await clickText(s, "nav .row", "Markdown", { contains: true });
    await byText(s, ".tools .chip", "Type “Markdown”", { contains: true });
    await until("Markdown only", 10000, async () => sameSet(await listedPaths(s), mdHits.map((d) => d.file)));
    await r.screenshot("type-markdown");
  });

  // the month with most Markdown hits
  const tally = new Map();
  for (const d of mdHits) tally.set(`${d.year}-${d.month}`, (tally.get(`${d.year}-${d.month}`) ?? 0) + 1);
  const [ym] = [...tally.entries()].sort((a, b) => b[1] - a[1])[0];
  const [year, month] = ym.split("-").map(Number);
  const inMonth = mdHits.filter((d) => d.year === year && d.month === month);
  await step("a month in When narrows them to that month", async () => {
    await clickText(s, "nav .head", "When", { contains: true });
    await clickText(s, "nav .row", String(year), { contains: true });
    await clickText(s, "nav .months .month", MONTHS[month - 1].slice(0, 3));
    await byText(s, ".tools .chip", `Modified: ${MONTHS[month - 1]} ${year}`, { contains: true });
    await until("that month", 10000, async () => sameSet(await listedPaths(s), inMonth.map((d) => d.file)));
    expectEqual("chips", (await texts(s, ".tools .chip")).map((t) => t.replace(/\s*✕$/, "")),
      [`Search “${WORD}”`, "Type “Markdown”", `Modified: ${MONTHS[month - 1]} ${year}`]);
    await r.screenshot("month");
  });

  await step("Clear all drops every filter and the search", async () => {
    await clickText(s, ".tools .clear-all", "Clear all");
    await waitPage(s, "no chips", `document.querySelectorAll(".tools .chip").length === 0`);
    expectEqual("search box", await s.execute(`return document.querySelector('input[aria-label="Search"]').value;`), "");
    await until("the whole library", 10000, async () => (await listedPaths(s)).length === 500);
    await byText(s, ".tools .total", `${await localCount(s, 1200)} documents`);
    await r.screenshot("cleared");
  });

  await step("Show more twice quickly lists no row twice", async () => {
    const more = await byText(s, '[role="listbox"] .more', "Show more");
    await doubleClick(s, more);
    await until("the second page", 10000, async () => (await listedPaths(s)).length >= 1000);
    // a late answer of the second click would come now
    await new Promise((res) => setTimeout(res, 1500));
    const listed = await listedPaths(s);
    expectEqual("rows", listed.length, 1000);
    expectEqual("distinct rows", new Set(listed).size, 1000);
    await clickText(s, '[role="listbox"] .more', "Show more");
    await until("the last page", 10000, async () => (await listedPaths(s)).length === 1200);
    await waitPage(s, "no more Show more", `!document.querySelector('[role="listbox"] .more')`);
    const all = await listedPaths(s);
    expectEqual("every document once", sameSet(all, docs.map((d) => d.file)), true);
    await r.screenshot("show-more");
  });

  await step("scrolled anywhere, the rows drawn fill the view in order", async () => {
    // The list draws only the rows in view; a jump to any place must show
    // rows right away, one after the other, from the top of the view to its bottom.
    const DRAWN = `return (async () => {
      const scroller = document.querySelector(".list-scroll");
      scroller.scrollTop = arguments[0] * (scroller.scrollHeight - scroller.clientHeight);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const view = scroller.getBoundingClientRect();
      const header = document.querySelector('[role="listbox"] .header').getBoundingClientRect();
      const rows = Array.from(document.querySelectorAll('[role="listbox"] .row'), (e) => {
        const b = e.getBoundingClientRect();
        return { at: Number(e.getAttribute("aria-posinset")), top: b.top, bottom: b.bottom };
      });
      const seen = rows.filter((x) => x.bottom > header.bottom && x.top < view.bottom);
      return {
        inOrder: rows.every((x, i) => i === 0 || (x.at === rows[i - 1].at + 1 && Math.abs(x.top - rows[i - 1].bottom) < 1)),
        covered: seen.length > 0 && seen[0].top <= header.bottom && seen.at(-1).bottom >= Math.min(view.bottom, rows.at(-1).bottom),
        first: seen[0]?.at, last: seen.at(-1)?.at, end: rows.at(-1)?.at,
      };
    })();`;
    for (const where of [0.5, 0.123, 1, 0]) {
      const d = await s.execute(DRAWN, [where]);
      if (!d.inOrder || !d.covered) throw new Error(`scrolled to ${where}: ${JSON.stringify(d)}`);
      if (where === 1) expectEqual("the last row at the bottom", d.end, 1200);
      if (where === 0) expectEqual("the first row at the top", d.first, 1);
      if (where === 0.5) await r.screenshot("scrolled");
    }
  });
});
