// The browse list at the window's default size with a document's details
// beside it: every cell of the type, date and size columns shows its whole
// text, a shortened name or folder has the whole path in the row's tooltip,
// a narrower pane scrolls sideways instead of cutting, and widths the user
// set stay as set.
//   node browse_columns.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { byText, chain, click, freshShots, invoke, listedPaths, typeInto, until, waitIdle, waitPage, writeDoc } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("browse_columns", options());
freshShots(run);

// Seconds since 1970 for a day at noon, local time (the list writes local dates).
const day = (y, m, d) => new Date(y, m - 1, d, 12).getTime() / 1000;

// One document of every kind, dated on wide days and months, sized in B, KB and MB.
function makeLibrary(dir) {
  const copy = (from, name, mtime) => {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.copyFileSync(path.join(fixtures, from), file);
    fs.utimesSync(file, mtime, mtime);
    return file;
  };
  const files = [
    copy("extract/deck.pptx", "Quarterly review deck.pptx", day(2026, 12, 18)),
    copy("extract/deck.odp", "Slides/Team offsite plan.odp", day(2026, 9, 28)),
    copy("extract/report.odt", "Reports/Annual report.odt", day(2025, 5, 30)),
    copy("extract/budget.ods", "Reports/Budget.ods", day(2024, 11, 22)),
    copy("extract/budget.xlsx", "Reports/Budget 2024.xlsx", day(2024, 8, 8)),
    copy("extract/report.docx", "Letters/Cover letter.docx", day(2023, 3, 31)),
    copy("pdf/libreoffice.pdf", "Scans/Signed contract.pdf", day(2022, 2, 28)),
    copy("extract/binary.rtf", "Letters/Old memo.rtf", day(2021, 7, 17)),
    copy("extract/binary.ppt", "Slides/Sales pitch 2019.ppt", day(2019, 10, 20)),
  ];
  const line = "The quarterly figures of the northern warehouse, and the notes beside them.\n";
  const text = (name, bytes, mtime) => files.push(writeDoc(path.join(dir, name), line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes), mtime));
  text("Notes/Shopping list.txt", 737, day(2026, 12, 1));
  text("Notes/Warehouse figures, the long version with every note of the year kept together.md", 58_400, day(2026, 4, 24));
  text("Archive/Warehouse log 2025.txt", 1_153_434, day(2025, 12, 28));
  text("Archive/A very long folder name that no list pane is wide enough for/deeper still/Inventory.txt", 938_000, day(2024, 6, 13));
  return files;
}

// Every list cell and column title whose text is wider than its box: the
// text's own width (a Range over it) and the box's room, besides scrollWidth.
const CUT_CELLS = String.raw`
  const cut = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const text = range.getBoundingClientRect().width;
    const style = getComputedStyle(el);
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { cut: el.scrollWidth > el.clientWidth || text > room + 0.5, width: Math.round(text * 10) / 10, room };
  };
  const columns = ["name", "folder", "type", "cloud", "date", "size"];
  const out = [];
  for (const row of document.querySelectorAll('[role="listbox"] .row')) {
    row.querySelectorAll(":scope > .cell").forEach((cell, i) => {
      const c = cut(cell);
      if (c.cut) out.push({ column: columns[i], text: cell.textContent, tip: row.title, ...c });
    });
  }
  document.querySelectorAll('[role="listbox"] .header .col-head').forEach((head, i) => {
    const label = head.querySelector(".sort, span");
    const c = cut(label);
    if (c.cut) out.push({ column: columns[i], header: true, text: label.textContent, ...c });
  });
  return out;`;

// Cut cells are allowed in the name and folder columns when the row's
// tooltip holds the whole path; nowhere else.
function badCuts(cuts) {
  return cuts.filter((c) => c.header || !["name", "folder"].includes(c.column) || !c.tip.includes(c.text));
}

const widths = (s) => s.execute(`return Array.from(document.querySelectorAll('[role="listbox"] .header .grip'),
  (g) => Number(g.getAttribute("aria-valuenow")));`);

await run.run(async (r) => {
  const step = chain(r);
  const dir = path.join(r.home, "Documents");
  const files = makeLibrary(dir);
  const s = await r.launch();

  await step("the library is listed at the window's default size, details beside it", async () => {
    await invoke(s, "add_folder", { path: dir, fetchCloud: false });
    await waitIdle(s);
    await until("every document", 20000, async () => (await listedPaths(s)).length === files.length);
    const first = await byText(s, '[role="listbox"] .row .name', "Quarterly review deck.pptx");
    await click(s, first);
    await byText(s, "aside.details h2.name", "Quarterly review deck.pptx");
    const [w, h] = await s.execute("return [innerWidth, innerHeight];");
    r.note(`window ${w} × ${h}, list pane ${await s.execute("return document.querySelector('.list-scroll').clientWidth;")} px`);
    expectEqual("the default window", w >= 1150 && w <= 1200, true);
  });

  const noCuts = async (what) => {
    const bad = badCuts(await s.execute(CUT_CELLS));
    const shown = bad.map((c) => `${c.header ? "title" : c.column} "${c.text}" ${c.width} px in ${c.room}`);
    if (bad.length) throw new Error(`${what}: ${bad.length} cut: ${shown.slice(0, 14).join("; ")}`);
  };

  await step("every type, date and size shows whole; a cut name or folder is in the tooltip", async () => {
    await waitPage(s, "the sizes", `Array.from(document.querySelectorAll('[role="listbox"] .row .size'), (e) => e.textContent).includes("1.1 MB")`);
    r.note(`column widths ${JSON.stringify(await widths(s))}`);
    await r.screenshot("default-window");
    await noCuts("at the default window");
    expectEqual("no sideways scrolling", await s.execute(
      "const e = document.querySelector('.list-scroll'); return e.scrollWidth <= e.clientWidth;"), true);
  });

  await step("the search results list shows them whole too", async () => {
    await typeInto(s, 'input[aria-label="Search"]', "warehouse");
    await waitPage(s, "snippets", `document.querySelectorAll('[role="listbox"] .row .snippet').length >= 2`);
    await r.screenshot("search");
    await noCuts("in the search results");
    await click(s, await s.find('button[aria-label="Clear search"]'));
    await until("every document", 20000, async () => (await listedPaths(s)).length === files.length);
  });

  await step("a pane too narrow for the columns scrolls sideways rather than cutting", async () => {
    // the details pane dragged as wide as it goes
    const sep = (await s.findAll(".panes > .separator"))[1];
    const [x, y] = await s.execute("const b = arguments[0].getBoundingClientRect(); return [Math.round(b.left + 2), Math.round(b.top + 200)];", [sep]);
    await s.actions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", origin: "viewport", x, y }, { type: "pointerDown", button: 0 },
      { type: "pointerMove", origin: "viewport", x: x - 150, y, duration: 50 },
      { type: "pointerMove", origin: "viewport", x: x - 400, y, duration: 50 }, { type: "pointerUp", button: 0 }] }]);
    const pane = await s.execute("return document.querySelector('.list-scroll').clientWidth;");
    r.note(`narrow list pane ${pane} px, column widths ${JSON.stringify(await widths(s))}`);
    if (pane > 400) throw new Error(`the list pane is still ${pane} px wide`);
    await waitPage(s, "sideways scrolling", "(() => { const e = document.querySelector('.list-scroll'); return e.scrollWidth > e.clientWidth; })()");
    await r.screenshot("narrow-pane");
    await noCuts("in a narrow pane");
    await s.execute("localStorage.removeItem('pane.right'); return null;");
  });

  await step("a width the user sets stays as set", async () => {
    const grip = await s.find('.grip[aria-label="Width of the date column"]');
    const before = Number(await s.execute("return arguments[0].getAttribute('aria-valuenow');", [grip]));
    await click(s, grip);
    await s.execute("arguments[0].focus(); return null;", [grip]);
    await s.sendKeys(grip, "\uE012\uE012\uE012");
    const want = before - 30;
    await waitPage(s, "the narrower date column", `arguments[0].getAttribute('aria-valuenow') === "${want}"`, 5000, [grip]);
    const stored = await s.execute("return JSON.parse(localStorage.getItem('browse.columns'));");
    expectEqual("stored date width", stored.date, want);
    // a resize of the pane leaves it alone
    await s.execute("document.querySelector('.list-scroll').style.width = '300px'; return null;");
    await new Promise((res) => setTimeout(res, 300));
    expectEqual("date width after a resize", Number(await s.execute("return arguments[0].getAttribute('aria-valuenow');", [grip])), want);
    await s.execute("document.querySelector('.list-scroll').style.width = ''; return null;");
  });
});
