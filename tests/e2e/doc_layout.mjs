// End-to-end run of Word 97-2003 previews laid out as LibreOffice lays them
// out, in the real program: a table whose later rows have more cells than
// its merged header, with a vertical merge (as .doc and as RTF), and a form
// whose text boxes are anchored in its first paragraphs. Screenshots kept for a look beside
// LibreOffice's own pages.
//   node doc_layout.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, until } from "./harness.mjs";
import { closePreview, openPreview, rowNames } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("doc_layout", options());

// What the page inside the preview frame shows, as `script` measures it.
async function inPreview(s, name, what, script) {
  const frame = await openPreview(s, name);
  await s.switchToFrame(frame);
  try {
    return await until(what, 15000, async () => s.execute(script));
  } finally {
    await s.switchToFrame(null);
  }
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Word 97");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "doc-tables.doc"), path.join(library, "tables.doc"));
  fs.copyFileSync(path.join(fixtures, "doc-textbox.doc"), path.join(library, "form.doc"));
  fs.copyFileSync(path.join(fixtures, "doc-tables.rtf"), path.join(library, "tables.rtf"));

  const s = await r.launch();

  await r.check("the files are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("three rows", 60000, async () => (await rowNames(s)).length === 3);
  });

  for (const name of ["tables.doc", "tables.rtf"]) {
    await r.check(`${name}: no cell is narrower than its words (screenshot kept)`, async () => {
      const facts = await inPreview(s, name, "the table", `
        const cells = Array.from(document.querySelectorAll("td"));
        if (cells.length < 11) return null;
        const height = (t) => cells.find((c) => c.innerText.trim() === t).getBoundingClientRect().height;
        return {
          cells: cells.length,
          narrowest: Math.min(...cells.filter((c) => c.innerText.trim()).map((c) => c.getBoundingClientRect().width)),
          header: height("Ships in harbour"),
          ship: height("Aurora of Bergen"),
          season: height("Summer season"),
          spans: cells.map((c) => c.colSpan + "x" + c.rowSpan).join(" "),
        };`);
      await r.screenshot(name);
      expectEqual("cells and spans", [facts.cells, facts.spans],
        [11, "2x1 2x1 1x2 1x1 1x1 1x1 1x1 1x1 1x1 1x1 3x1"]);
      // One line of text per cell; the merged season cell covers two rows.
      if (facts.narrowest < 60) throw new Error(`a cell is only ${facts.narrowest}px wide`);
      if (facts.ship > 1.6 * facts.header) throw new Error(`a ship's cell is ${facts.ship}px high`);
      if (facts.season < 1.8 * facts.ship) throw new Error(`the merged cell is ${facts.season}px high`);
      await closePreview(s);
    });
  }

  await r.check("the form's text boxes stand at their anchors (screenshot kept)", async () => {
    const facts = await inPreview(s, "form.doc", "the boxes", `
      const find = (t) => Array.from(document.querySelectorAll("p")).find((p) => p.innerText.trim() === t);
      const banner = find("Harbour permit application"), note = find("Office use only: stamp here.");
      const first = find("Fill in every field of this form before the ship enters the harbour.");
      const last = find("The last line of the form.");
      if (!banner || !note || !first || !last) return null;
      const top = (e) => e.getBoundingClientRect().top;
      return { banner: top(banner), note: top(note), first: top(first), last: top(last) };`);
    await r.screenshot("form");
    if (!(facts.banner < facts.first)) throw new Error(`the banner (${facts.banner}) is not above the text (${facts.first})`);
    if (!(facts.note < facts.last)) throw new Error(`the note (${facts.note}) is not beside the form (${facts.last})`);
    await closePreview(s);
  });
});
