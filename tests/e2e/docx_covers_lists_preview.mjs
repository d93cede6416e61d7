// End-to-end run of Word cover pages, word art and Word lists in the real
// program: the report documents (a built-in cover page, a word art box with
// a table, lists that restart, jump and go on after normal text) and the
// fixtures written as Word writes them; the dark block lies under the
// cover's white line, the word art box is as wide as its unwrapped lines
// with the body below it, a box's unwrapped line stays one line however
// long, and each item carries the number the document gives it.
// Screenshots are kept for a look beside LibreOffice's pages.
//   node docx_covers_lists_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addAllAndRead, closePreview, inFrame, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("docx_covers_lists_preview", options());
const FILES = [
  ["reports", "testWORD_2006ml.docx"],
  ["reports", "ComplexNumberedLists.docx"],
  ["render", "word-cover.docx"],
  ["render", "word-lists.docx"],
  ["render", "word-unwrapped-box.docx"],
  ["render", "word-unwrapped-line.docx"],
];

// In the preview's frame: what stands at a phrase on the screen, the ground
// behind it, and the label in front of a phrase's item.
const LOOK = `
  const find = (phrase) => {
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) if (n.data.includes(phrase)) return n;
    return null;
  };
  const look = (phrase) => {
    const n = find(phrase);
    if (!n) return null;
    const r = document.createRange();
    r.setStart(n, n.data.indexOf(phrase));
    r.setEnd(n, n.data.indexOf(phrase) + Math.min(phrase.length, 10));
    n.parentElement.scrollIntoView({ block: "center" });
    const box = r.getBoundingClientRect();
    const at = document.elementFromPoint(box.left + Math.min(box.width / 2, 20), box.top + box.height / 2);
    let ground = null;
    for (let e = n.parentElement; e && !ground; e = e.parentElement) {
      const bg = getComputedStyle(e).backgroundColor;
      if (bg !== "rgba(0, 0, 0, 0)" && bg !== "transparent") ground = bg;
    }
    return { on_top: !!at && (at === n.parentElement || n.parentElement.contains(at)), ground };
  };
  // On top, and how many lines the phrase's own text takes.
  const lines = (phrase) => {
    const seen = look(phrase);
    if (!seen) return null;
    const r = document.createRange();
    r.selectNodeContents(find(phrase));
    return { on_top: seen.on_top, lines: new Set([...r.getClientRects()].map((q) => Math.round(q.top))).size };
  };
  // As lines, and how much wider than its text the phrase's box is, and
  // whether the box stays inside the page's text column.
  const fit = (phrase) => {
    const seen = lines(phrase);
    if (!seen) return null;
    const r = document.createRange();
    r.selectNodeContents(find(phrase));
    const box = find(phrase).parentElement.closest("div[style*=max-width]").getBoundingClientRect();
    const page = find(phrase).parentElement.closest(".page");
    const right = page.getBoundingClientRect().right - parseFloat(getComputedStyle(page).paddingRight);
    // Showing the phrase scrolled its clipped box sideways: back to its start.
    for (let e = find(phrase).parentElement; e !== page; e = e.parentElement) e.scrollLeft = 0;
    return { ...seen, slack: Math.round(box.width - Math.min(r.getBoundingClientRect().width, box.width)),
      inside: box.right <= right + 1 };
  };
  const label = (phrase) => {
    const n = find(phrase);
    if (!n) return null;
    const li = n.parentElement.closest("li");
    if (!li) return n.parentElement.closest("p,h1,h2,h3").innerText.split(phrase)[0].trim();
    const type = getComputedStyle(li).listStyleType;
    if (type === "none") return li.innerText.split(phrase)[0].trim();
    if (type.includes("alpha")) return String.fromCharCode((type.includes("upper") ? 64 : 96) + li.value);
    if (type.includes("roman")) return type + " " + li.value;
    return String(li.value);
  };
`;

// `top`: the page is scrolled back to its top for the screenshot; else it
// stays at the last phrase looked at.
async function page(s, name, ready, script, args, top = true) {
  const frame = await openPreview(s, name);
  return inFrame(s, frame, () => until(`the page of ${name}`, 15000, async () => s.execute(`
    if (document.readyState !== "complete" || !document.body.innerText.includes(${JSON.stringify(ready)})) return null;
    ${LOOK}
    const seen = (() => { ${script} })();
    if (${top}) window.scrollTo(0, 0);
    return seen;`, [args])));
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Word");
  fs.mkdirSync(library, { recursive: true });
  for (const [dir, name] of FILES) fs.copyFileSync(path.join(fixtures, dir, name), path.join(library, name));
  fs.mkdirSync(r.outDir, { recursive: true });

  const s = await r.launch();

  await r.check("the six documents are added and read", async () => {
    await addAllAndRead(s, library, FILES.length);
  });

  const covers = [
    ["testWORD_2006ml.docx", ["This is an engaging title page", "My Document Title", "This is the Author"], "docx-cover"],
    ["word-cover.docx", ["Harbour Authority annual review", "Tides and Traffic", "Port office, north quay"],
     "docx-word-cover"],
  ];
  for (const [name, phrases, shot] of covers) {
    await r.check(`${name}: the white line on its dark block, the text boxes over the frame (screenshot kept)`,
      async () => {
        const seen = await page(s, name, phrases[2], "return arguments[0].map(look);", phrases);
        expectEqual("on top, ground", seen, [
          { on_top: true, ground: "rgb(68, 84, 106)" },
          { on_top: true, ground: "rgb(255, 255, 255)" },
          { on_top: true, ground: "rgb(255, 255, 255)" },
        ]);
        await sleep(2500);
        await r.screenshot(shot);
        await closePreview(s);
      });
  }

  const wordArt = [
    ["testWORD_2006ml.docx", "This is some serious word art", "docx-word-art"],
    ["word-unwrapped-box.docx", "Harbour lights word art", "docx-word-unwrapped-box"],
  ];
  for (const [name, art, shot] of wordArt) {
    await r.check(`${name}: the word art box as wide as its lines, the body below it (screenshot kept)`, async () => {
      const phrases = name === "testWORD_2006ml.docx"
        ? ["Here’s something for the index", "Here’s a citation", "Wordartr1c1", "With table", art]
        : ["The body goes on below the word art.", "Quayr1c1", "With its table", art];
      const seen = await page(s, name, phrases[0], "return arguments[0].map(lines);", phrases, false);
      expectEqual("on top, lines", seen, phrases.map(() => ({ on_top: true, lines: 1 })));
      await sleep(1500);
      await r.screenshot(shot);
      await closePreview(s);
    });
  }

  await r.check("word-unwrapped-line.docx: a short unwrapped line in a box as wide as it, a line of 600 letters on "
    + "one line inside the column (screenshot kept)", async () => {
    const phrases = ["Short unwrapped caption", "Unbroken"];
    const seen = await page(s, "word-unwrapped-line.docx", "The body goes on below the boxes.",
      "return arguments[0].map(fit);", phrases);
    // The box's padding and outline: 7.2 pt a side.
    expectEqual("on top, lines, fits", seen.map((q) => q && { ...q, slack: q.slack <= 24 }),
      phrases.map(() => ({ on_top: true, lines: 1, slack: true, inside: true })));
    await sleep(1000);
    await r.screenshot("docx-word-unwrapped-line");
    await closePreview(s);
  });

  await r.check("ComplexNumberedLists.docx: restarts, the jump and the count after normal text (screenshot kept)",
    async () => {
      const phrases = ["Entry #1", "2-a", "2-b", "2-c", "Entry #3", "Entry #4", "Restarted to 1 from 5",
        "Jump to new list at", "Now 11", "Carrying on @"];
      const seen = await page(s, "ComplexNumberedLists.docx", "All done!", "return arguments[0].map(label);",
        phrases);
      expectEqual("labels", seen, ["1", "a", "b", "c", "3", "4", "1", "10", "11", "12"]);
      await sleep(1000);
      await r.screenshot("docx-lists");
      await closePreview(s);
    });

  await r.check("word-lists.docx: levels, overrides, styles and legal numbers (screenshot kept)", async () => {
    const phrases = ["Duties of the week", "Inspect the cranes", "South crane", "Paint the bollards",
      "A list that starts again", "Counted on in the shared", "Seventh in roman", "A sub-rule", "Styled item two"];
    const seen = await page(s, "word-lists.docx", "The end.", "return arguments[0].map(label);", phrases);
    expectEqual("labels", seen, ["1", "2", "b", "4", "1", "3", "upper-roman 7", "1.1.", "2)"]);
    await sleep(1000);
    await r.screenshot("docx-word-lists");
    await closePreview(s);
  });
});
