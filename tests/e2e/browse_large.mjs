// With 20,000 documents in the library: how long the list in the real
// window takes to show the rows of a new search. Printed, not asserted.
//   node browse_large.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { Run, expectEqual, options } from "./harness.mjs";
import { SHOWS_ROWS, byText, chain, freshShots, invoke, listedPaths, localCount, present, ref, typeInto, until, waitIdle } from "./ui/actions.mjs";
import { keys } from "./webdriver.mjs";

const opts = options();
const run = new Run("browse_large", opts);
freshShots(run);
const WORDS = ["meeting", "garden", "account", "travel", "kitchen", "contract", "school", "river", "planning", "summer"];
// each in the names of exactly 25 documents
const PROBES = ["quillon", "marmoset", "vellichor"];
const COUNT = 20000;

// The documents are found by their names, so the search answers the same
// whether or not their text has been read yet.
function makeLibrary(dir) {
  const probeFiles = new Map(PROBES.map((w) => [w, []]));
  for (let i = 0; i < COUNT; i++) {
    const k = Math.floor(i / 250);
    const probe = i % 250 === 3 && k < 75 ? PROBES[k % 3] : null;
    const name = `item-${i}-${WORDS[i % 10]}${probe ? `-${probe}` : ""}.txt`;
    const file = path.join(dir, `box-${Math.floor(i / 1000)}`, name);
    if (i % 1000 === 0) fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, `Item ${i}: ${WORDS[(i * 3) % 10]} ${WORDS[(i * 7) % 10]}.\n`);
    if (probe) probeFiles.get(probe).push(file);
  }
  return probeFiles;
}

// In the page: the times of the first and last key in the search box, the
// time the list first shows exactly the wanted rows, and the time of the
// second frame after that (painted).
const STOPWATCH = `
  const [want] = arguments;
  const box = document.querySelector('input[aria-label="Search"]');
  const list = document.querySelector('[role="listbox"]');
  const t = (window.__e2eTime = { first: 0, input: 0, keys: 0, shown: 0, painted: 0 });
  box.addEventListener("input", () => {
    if (t.shown) return;
    t.input = performance.now();
    if (!t.keys++) t.first = t.input;
  });
  ${SHOWS_ROWS}
  const wanted = new Set(want);
  const obs = new MutationObserver(() => {
    if (t.shown || !showsRows(wanted)) return;
    t.shown = performance.now();
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => (t.painted = performance.now())));
  });
  obs.observe(list, { childList: true, subtree: true });
  return null;`;

await run.run(async (r) => {
  const step = chain(r);
  const dir = path.join(r.home, "Bulk");
  const probeFiles = makeLibrary(dir);
  const s = await r.launch();

  await step("20,000 documents are listed", async () => {
    const t0 = Date.now();
    await invoke(s, "add_folder", { path: dir, fetchCloud: false });
    await byText(s, ".tools .total", `${await localCount(s, COUNT)} documents`, { timeoutMs: 240000 });
    const st = await invoke(s, "activity_status");
    r.note(`the scan of ${COUNT} documents took ${((Date.now() - t0) / 1000).toFixed(1)} s; ` +
      `read so far ${st.readDone} of ${st.readTotal}`);
    await r.screenshot("library");
  });

  await step("a new search over 20,000 documents shows in the window (timed)", async () => {
    const times = [];
    {
      for (const w of PROBES) {
        const want = probeFiles.get(w);
        expectEqual(`${w} documents`, want.length, 25);
        await s.execute(STOPWATCH, [want]);
        await typeInto(s, 'input[aria-label="Search"]', w);
        const t = await until(`the rows for ${w}`, 60000,
          () => s.execute("return window.__e2eTime.painted ? window.__e2eTime : null;"), 50);
        times.push({ w, shown: t.shown - t.input, painted: t.painted - t.input, keys: t.keys, typing: t.input - t.first });
        await r.screenshot(`search-${w}`);
        // back to the whole list for the next word
        await s.sendKeys(ref(await s.find('input[aria-label="Search"]')), keys.escape);
        await until("the whole list", 60000, async () => (await listedPaths(s)).length === 500 &&
          !(await present(s, ".tools .chip")));
      }
    }
    for (const t of times) {
      r.note(`"${t.w}": rows listed ${t.shown.toFixed(0)} ms after the last key, painted by ${t.painted.toFixed(0)} ms ` +
        `(${t.keys} keys typed in ${t.typing.toFixed(0)} ms)`);
    }
    const shown = times.map((t) => t.shown).sort((a, b) => a - b);
    const st = await invoke(s, "activity_status");
    r.note(`median ${shown[Math.floor(shown.length / 2)].toFixed(0)} ms (goal 150 ms; the 40 ms pause of ` +
      `search-as-you-type included; ${opts.build} at ${opts.binary}; background reading at ${st.readDone} of ${st.readTotal})`);
  });

  // Reading sends its status for every document; a page that cannot take
  // them all as fast still ends on the last one.
  await step("once reading has ended the window no longer shows it working", async () => {
    await waitIdle(s, 600000);
    await until("the Processing pill to go", 10000, async () => !(await present(s, 'button[aria-label="Processing"]')), 100);
  });
});
