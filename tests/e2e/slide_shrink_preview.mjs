// End-to-end run of a PowerPoint 97-2003 deck whose body placeholder holds
// more items than fit the slide, in the real program. PowerPoint and
// LibreOffice show that text smaller until it fits; the free text box beside
// it fits and keeps its size, and so does the title. Kept as a screenshot
// beside LibreOffice's PDF.
//   node slide_shrink_preview.mjs --binary PATH --out DIR
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, closePreview, phraseLines, showDeck, stageDecks } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("slide_shrink_preview", options());
const DECK = { file: "shrink.ppt", name: "items that overflow.ppt", title: "Body items that overflow" };
const LAST = "Last item, which has to stay on the";

// The font size in points of the first run of the shape whose text starts
// with each of `starts`.
async function sizesOf(s, frame, starts) {
  await s.switchToFrame(frame);
  try {
    return await s.execute(`
      return arguments[0].map((start) => {
        const shape = [...document.querySelectorAll('.slide .shape')].find((e) => e.textContent.replace(/^\\W+/, '').startsWith(start));
        const run = shape && [...shape.querySelectorAll('span')].find((e) => e.textContent.trim().length > 1);
        return run ? Math.round(parseFloat(getComputedStyle(run).fontSize) * 0.75 * 10) / 10 : 0;
      });`, [starts]);
  } finally {
    await s.switchToFrame(null);
  }
}

await run.run(async (r) => {
  const library = stageDecks(r, fixtures, "Old decks", [DECK]);
  const s = await r.launch();

  await r.check("the deck is added and read", async () => {
    await addAllAndRead(s, library, 1);
  });

  await r.check("the body placeholder's items are made smaller and all stay on the slide (screenshot kept)", async () => {
    const frame = await showDeck(r, s, DECK, "ppt-shrink");
    const [last] = await phraseLines(s, frame, [LAST]);
    const sizes = await sizesOf(s, frame, [DECK.title, "First item", "A free text box"]);
    r.note(`last item: ${JSON.stringify(last)}; sizes: ${JSON.stringify(sizes)}`);
    expectEqual("lines of the last item's first line", last.lines, 1);
    if (!(last.past <= 0)) throw new Error(`the last item runs ${last.past} pt past the slide's bottom edge`);
    // 32 pt in the file; LibreOffice shows it at about 25 pt.
    if (!(sizes[1] > 20 && sizes[1] < 30)) throw new Error(`the items stand at ${sizes[1]} pt`);
    expectEqual("the title's size", sizes[0], 44);
    expectEqual("the free text box's size", sizes[2], 18);
    await closePreview(s);
  });
});
