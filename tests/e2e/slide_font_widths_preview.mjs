// End-to-end run of a PowerPoint 97-2003 deck whose lines just fit their
// text boxes (32 pt Times New Roman, 20 pt Arial) in the real program, under
// a display whose fonts are hinted (Xvfb's own settings read as medium
// hinting, which would round every glyph to a whole pixel and break both
// lines). Kept as a screenshot beside LibreOffice's PDF; each line must stand
// on one line, as LibreOffice and PowerPoint set it.
//   node slide_font_widths_preview.mjs --binary PATH --out DIR
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, closePreview, phraseLines, showDeck, stageDecks } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("slide_font_widths_preview", options());
const DECK = { file: "widths.ppt", name: "lines that just fit.ppt", title: "Lines that just fit" };

await run.run(async (r) => {
  const library = stageDecks(r, fixtures, "Old decks", [DECK]);
  const s = await r.launch();

  await r.check("the deck is added and read", async () => {
    await addAllAndRead(s, library, 1);
  });

  await r.check("each line that fits its box by its font's widths stands on one line (screenshot kept)", async () => {
    const found = await phraseLines(s, await showDeck(r, s, DECK, "ppt-widths"), [
      "Donors and multilaterals financial institutions",
      "Every glyph keeps the width its font gives it, at every size",
    ]);
    r.note(`lines: ${JSON.stringify(found)}`);
    for (const f of found) expectEqual(`lines of "${f.phrase}"`, f.lines, 1);
    await closePreview(s);
  });
});
