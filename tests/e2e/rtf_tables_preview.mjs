// End-to-end run of the RTF table fixtures in the real program: LibreOffice's
// dark heading cells with white text and its table inside a cell, and Word's
// way of merging cells across and shading them, each previewed with a
// screenshot kept beside LibreOffice's PDF of the same file; the text of the
// table in a cell and of the merged cells is indexed.
//   node rtf_tables_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, sleep, until } from "./harness.mjs";
import { addAllAndRead, closePreview, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("rtf_tables_preview", options());
const TIDES = "tide tables.rtf";
const ROTA = "crew rota.rtf";

const query = (over) => ({
  kinds: [], date: null, dateKind: "Modified", folder: null, subdir: null, text: null, tag: null, auto: null,
  id: null, collapse: false, sort: "DateNewest", limit: 100, offset: 0, ...over,
});

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Harbour");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "rtf-tables.rtf"), path.join(library, TIDES));
  fs.copyFileSync(path.join(fixtures, "rtf-merged.rtf"), path.join(library, ROTA));
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const f of ["rtf-tables", "rtf-merged"])
    fs.copyFileSync(path.join(fixtures, `${f}.pdf`), path.join(r.outDir, `libreoffice-${f}.pdf`));

  const s = await r.launch();

  await r.check("the two files are added and read", async () => {
    await addAllAndRead(s, library, 2);
  });

  // Opens the preview, waits for `last` in the frame, answers facts about
  // its tables, and keeps a screenshot.
  const look = async (name, last, shot) => {
    const frame = await openPreview(s, name);
    await s.switchToFrame(frame);
    let facts;
    try {
      facts = await until("the tables in the frame", 15000, async () => s.execute(`
        const text = document.body ? document.body.innerText : "";
        if (!text.includes(arguments[0])) return null;
        const cells = Array.from(document.querySelectorAll("td")).map((td) => ({
          text: td.innerText.trim(),
          ground: getComputedStyle(td).backgroundColor,
          colour: td.querySelector("span") ? getComputedStyle(td.querySelector("span")).color : null,
          inner: td.querySelectorAll("table").length,
          span: td.colSpan,
        }));
        return { text, cells };`, [last]));
    } finally {
      await s.switchToFrame(null);
    }
    await sleep(1000);
    await r.screenshot(shot);
    await closePreview(s);
    return facts;
  };
  const cell = (f, start) => {
    const c = f.cells.find((x) => x.text.startsWith(start));
    if (!c) throw new Error(`no cell starts with "${start}": ${JSON.stringify(f.cells)}`);
    return c;
  };

  await r.check("white headings stand on their black cells, and the table in a cell is a table there (screenshot kept)",
    async () => {
      const f = await look(TIDES, "End of the tables.", "tables");
      for (const h of ["High water", "Low water"]) {
        expectEqual(`${h} ground`, cell(f, h).ground, "rgb(0, 0, 0)");
        expectEqual(`${h} colour`, cell(f, h).colour, "rgb(255, 255, 255)");
      }
      expectEqual("pale cell", cell(f, "Morning").ground, "rgb(255, 230, 153)");
      expectEqual("tables in the outer cell", cell(f, "Berths by quay:").inner, 1);
      for (const inner of ["Deep A", "Deep B", "Shallow C", "Shallow D"]) expectEqual(inner, cell(f, inner).text, inner);
      if (!cell(f, "Berths by quay:").text.endsWith("Pilots on call."))
        throw new Error(`the outer cell is ${cell(f, "Berths by quay:").text}`);
    });

  await r.check("cells merged across keep their text in the cell they widen; shaded cells show (screenshot kept)",
    async () => {
      const f = await look(ROTA, "End of the rota.", "merged");
      expectEqual("merged cell", cell(f, "Watch").text.split(/\s+/).join(" "), "Watch the harbour");
      expectEqual("merged span", cell(f, "Watch").span, 3);
      expectEqual("a fifth of black", cell(f, "Grey fifth").ground, "rgb(204, 204, 204)");
      expectEqual("black cell", cell(f, "White on black").ground, "rgb(0, 0, 0)");
      expectEqual("white text", cell(f, "White on black").colour, "rgb(255, 255, 255)");
    });

  await r.check("the words of the table in a cell and of the merged cells are indexed", async () => {
    const found = async (word) => (await invoke(s, "search_files", { q: query({ text: word, sort: "Relevance" }),
      limit: 10 })).map((h) => path.basename(h.file.path));
    expectEqual("a word of the inner table", await found("Shallow"), [TIDES]);
    expectEqual("a word of a merged cell", await found("Watch"), [ROTA]);
  });
});
