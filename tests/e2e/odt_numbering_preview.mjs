// End-to-end run of the OpenDocument numbering fixture in the real program:
// headings numbered through the outline, lists in letters and roman
// numerals that skip headers and go on after an interruption, and light text
// on its own ground, with a screenshot kept beside LibreOffice's PDF.
//   node odt_numbering_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("odt_numbering_preview", options());
const DOC = "harbour lists.odt";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Notes");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "odt-numbering.odt"), path.join(library, DOC));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "odt-numbering.pdf"), path.join(r.outDir, "libreoffice-odt-numbering.pdf"));

  const s = await r.launch();

  await r.check("the document is added and read", async () => {
    await addOneAndRead(s, library);
  });

  await r.check("headings and items carry LibreOffice's labels, light text its ground (screenshot kept)", async () => {
    const frame = await openPreview(s, DOC);
    await s.switchToFrame(frame);
    let seen;
    try {
      // Each phrase's label as the page draws it: the list marker the
      // item's style and number give, or the text in front of a heading.
      seen = await until("the page in the frame", 15000, async () => s.execute(`
        const text = document.body ? document.body.innerText : "";
        if (!text.includes("The end.")) return null;
        const label = (phrase) => {
          const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          for (let n; (n = walk.nextNode());) {
            if (!n.data.includes(phrase)) continue;
            const li = n.parentElement.closest("li");
            if (!li) return n.parentElement.closest("h1,h2,h3,p").innerText.split(phrase)[0].trim();
            const type = getComputedStyle(li).listStyleType;
            if (type === "none") return "";
            const v = li.value;
            if (type.includes("alpha")) return String.fromCharCode((type.includes("upper") ? 64 : 96) + v);
            if (type.includes("roman")) return type + " " + v;
            return String(v);
          }
          return null;
        };
        const ground = (phrase) => {
          const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          for (let n; (n = walk.nextNode());)
            if (n.data.includes(phrase))
              for (let e = n.parentElement; e; e = e.parentElement) {
                const bg = getComputedStyle(e).backgroundColor;
                if (bg !== "rgba(0, 0, 0, 0)" && bg !== "transparent") return bg;
              }
          return null;
        };
        return {
          labels: arguments[0].map(label),
          blue: ground("Yellow words"),
          navy: ground("white words on navy"),
        };`, [["Harbour works", "Tide tables", "Ship register", "Crew lists", "A header line", "Anchor chain",
        "Bow line", "Second paragraph", "Inner three", "Capstan", "Davit", "Anew from the start", "Engine",
        "Fourth roman", "Ninth restarted", "Chapter in a list", "Second chapter"]]));
    } finally {
      await s.switchToFrame(null);
    }
    expectEqual("labels", seen.labels, ["1.", "1.1.", "2.", "3.", "", "A", "B", "", "lower-roman 3", "C", "D", "A",
      "E", "upper-roman 4", "upper-roman 9", "(1)", "(2)"]);
    expectEqual("grounds", [seen.blue, seen.navy], ["rgb(31, 58, 147)", "rgb(0, 0, 128)"]);
    await sleep(1000);
    await r.screenshot("odt-numbering");
    await closePreview(s);
  });
});
