// First run: the welcome suggests the usual folders, takes one more through
// the folder chooser, adds them on Start, and the library lists the documents.
//   node onboarding.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { Run, expectEqual, options } from "./harness.mjs";
import {
  byText, chain, freshShots, clickText, invoke, listedPaths, present, seen, texts, until, waitIdle, waitPage, watchFor, writeDoc,
} from "./ui/actions.mjs";

const run = new Run("onboarding", options());
freshShots(run);

const DAY = 86400;
const base = Date.UTC(2024, 4, 1, 12) / 1000;

// Documents and Downloads as the desktop names them, and a folder of the
// user's own that no suggestion finds; it holds enough documents for the
// background work to be seen.
function fillHome(home) {
  const documents = path.join(home, "Documents");
  const downloads = path.join(home, "Downloads");
  const archive = path.join(home, "Projects", "Archive");
  const mine = [];
  const words = ["budget", "minutes", "letter", "invoice", "report"];
  words.forEach((w, i) => {
    const ext = i % 2 ? "md" : "txt";
    mine.push(writeDoc(path.join(documents, `${w}.${ext}`), `${ext === "md" ? "# " : ""}The ${w} of the month.\n`, base + i * DAY));
  });
  for (let i = 0; i < 3; i++) writeDoc(path.join(downloads, `download-${i}.txt`), `Downloaded file ${i}.\n`, base);
  for (let i = 0; i < 300; i++) {
    mine.push(writeDoc(path.join(archive, `note-${String(i).padStart(3, "0")}.txt`),
      `Archived note number ${i} about the garden and the harbour.\n`, base - i * DAY));
  }
  fs.mkdirSync(path.join(home, ".config"), { recursive: true });
  fs.writeFileSync(path.join(home, ".config", "user-dirs.dirs"),
    'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n');
  return { documents, downloads, archive, mine };
}

// The suggestion rows as the list shows them.
const ROWS = `return Array.from(document.querySelectorAll(".suggested .rows li")).filter((li) => li.querySelector("input"))
  .map((li) => ({ name: li.querySelector("strong").textContent.trim(), path: li.querySelector(".path").textContent.trim(),
    ticked: li.querySelector("input").checked, survey: li.querySelector(".survey").textContent.trim() }));`;

const welcome = (label) => `[role="dialog"][aria-label="${label}"]`;

await run.run(async (r) => {
  const step = chain(r);
  const home = fillHome(r.home);
  const s = await r.launch();

  await step("the welcome opens on its first step", async () => {
    await byText(s, `${welcome("Welcome to Tavix")} h1`, "Welcome to Tavix");
    await byText(s, `${welcome("Welcome to Tavix")} .dots`, "Step 1 of 4", { attr: "aria-label" });
    await r.screenshot("welcome-step-1");
  });

  await step("the second step tells what Tavix enables", async () => {
    await clickText(s, ".foot button", "Next");
    await byText(s, `${welcome("What Tavix enables")} h1`, "Tavix enables:");
    await r.screenshot("welcome-step-2");
  });

  await step("Documents is suggested ticked and Downloads unticked", async () => {
    await clickText(s, ".foot button", "Next");
    await byText(s, `${welcome("Where are your documents?")} h1`, "Where are your documents?");
    await waitPage(s, "suggestions", `document.querySelectorAll(".suggested .rows li input").length >= 2`);
    const rows = await s.execute(ROWS);
    expectEqual("rows", rows, [
      { name: "Documents", path: home.documents, ticked: true, survey: "5 documents" },
      { name: "Downloads", path: home.downloads, ticked: false, survey: "3 documents" },
    ]);
    await r.screenshot("welcome-step-3-suggestions");
  });

  await step("another folder comes in through the chooser, ticked", async () => {
    fs.writeFileSync(r.chooserFile, JSON.stringify(home.archive));
    await clickText(s, ".suggested button", "Add another folder…");
    await waitPage(s, "the chosen folder's row", `document.querySelectorAll(".suggested .rows li input").length === 3`);
    const rows = await s.execute(ROWS);
    expectEqual("added row", rows[2], { name: "Archive", path: home.archive, ticked: true, survey: "300 documents" });
    expectEqual("others", rows.slice(0, 2).map((x) => x.ticked), [true, false]);
    expectEqual("message", await present(s, ".suggested .message"), false);
    await r.screenshot("welcome-step-3-chosen");
  });

  await step("choosing the same folder again is refused with the list's message", async () => {
    await clickText(s, ".suggested button", "Add another folder…");
    await byText(s, '.suggested .message[role="alert"]', "That folder is already in the list.");
    expectEqual("rows", (await s.execute(ROWS)).length, 3);
  });

  await step("the last step counts the picked folders", async () => {
    await clickText(s, ".foot button", "Next");
    await byText(s, `${welcome("What Tavix does with your documents")} h1`, "What should Tavix do with your documents?");
    await byText(s, `${welcome("What Tavix does with your documents")} p`, "2 folders picked.");
    await r.screenshot("welcome-step-4");
  });

  await step("Start adds the ticked folders and the welcome goes", async () => {
    await watchFor(s, "pill", 'button.pill[aria-label="Processing"]');
    await clickText(s, ".foot button", "Start");
    await waitPage(s, "the welcome to close", `!document.querySelector('.frame[role="dialog"]')`, 20000);
    const folders = await invoke(s, "list_folders");
    expectEqual("library folders", folders.map((f) => f.path).sort(), [home.archive, home.documents].sort());
  });

  await step("the Processing pill shows while the documents are read, then goes", async () => {
    await until("the pill", 10000, () => seen(s, "pill"), 50);
    if (await present(s, "button.pill")) await r.screenshot("processing-pill");
    else r.note("the pill had gone before its screenshot");
    await waitIdle(s);
    await waitPage(s, "the pill to go", `!document.querySelector("button.pill")`, 20000);
  });

  await step("the library lists the documents of the added folders", async () => {
    const total = home.mine.length;
    await byText(s, ".tools .total", `${total} documents`, { timeoutMs: 20000 });
    const listed = await listedPaths(s);
    expectEqual("rows", listed.length, total);
    expectEqual("the same documents", [...listed].sort(), [...home.mine].sort());
    expectEqual("no download listed", listed.some((p) => p.startsWith(home.downloads)), false);
    expectEqual("first row (newest)", (await texts(s, '[role="listbox"] .row .name'))[0], "report.txt");
    await r.screenshot("library");
  });
});
