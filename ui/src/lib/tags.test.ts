import { describe, expect, it } from "vitest";
import {
  buildUsage,
  commonTags,
  enterChoice,
  moreLine,
  NAME_TOO_LONG,
  NO_TAGS,
  noMatch,
  pickerView,
  tagName,
  type TagUsage,
} from "./tags";

const use = (name: string, on: number, id = name.length * 100 + on): TagUsage => ({ id, name, on });

describe("the tag name rule", () => {
  it.each([
    ["  #Tax   Return  ", "Tax Return"],
    ["#Tax\tReturn\n2024", "Tax Return 2024"],
    ["##Tax", "#Tax"],
    ["#", null],
    ["   ", null],
    ["", null],
    ["a".repeat(60), "a".repeat(60)],
    ["a".repeat(61), null],
    // 60 code points that take 120 UTF-16 units
    ["😀".repeat(60), "😀".repeat(60)],
    ["😀".repeat(61), null],
  ])("%j gives %j", (text, name) => {
    expect(tagName(text)).toBe(name);
  });
});

describe("tag usage", () => {
  const tags = [
    { id: 1, name: "tax", count: 0 },
    { id: 2, name: "Bills", count: 0 },
    { id: 3, name: "Archive", count: 0 },
  ];

  it("counts per tag in how many answers it occurs, sorted by name", () => {
    const usage = buildUsage(tags, [
      [{ id: 1, name: "tax", count: 0 }],
      [{ id: 1, name: "tax", count: 0 }, { id: 2, name: "Bills", count: 0 }],
      [],
    ]);
    expect(usage.map((u) => [u.name, u.on])).toEqual([["Archive", 0], ["Bills", 1], ["tax", 2]]);
  });

  it("shows as chips only the tags that every selected document carries", () => {
    const usage = [use("Tax", 2), use("Bills", 3)];
    expect(commonTags(usage, 3).map((u) => u.name)).toEqual(["Bills"]);
    expect(commonTags(usage, 0)).toEqual([]);
    // 51 selected, 50 asked: a tag on all asked documents is not a chip
    expect(commonTags([use("Tax", 50)], 51)).toEqual([]);
  });
});

describe("the tag picker", () => {
  it("notes each row and disables the rows every selected document has", () => {
    const v = pickerView([use("Data", 0), use("Tax", 2), use("Work", 3)], "", 3);
    expect(v.rows.map((r) => [r.tag.name, r.note, r.disabled, r.tip])).toEqual([
      ["Data", "", false, "Put this tag on the selected documents"],
      ["Tax", "on 2", false, "Put this tag on the selected documents"],
      ["Work", "on all", true, "Every selected document has this tag"],
    ]);
    expect(v.more).toBe(0);
  });

  it("keeps 50 of 51 enabled", () => {
    const v = pickerView([use("Tax", 50)], "", 51);
    expect([v.rows[0].note, v.rows[0].disabled]).toEqual(["on 50", false]);
  });

  it("shows six rows and tells how many more match", () => {
    const usage = "ABCDEFGH".split("").map((c) => use(`Tag ${c}`, 0));
    const v = pickerView(usage, "", 1);
    expect(v.rows.map((r) => r.tag.name)).toEqual(["Tag A", "Tag B", "Tag C", "Tag D", "Tag E", "Tag F"]);
    expect(moreLine(v.more)).toBe("2 more. Keep typing to narrow the list.");
    expect(pickerView(usage, "  tag h ", 1).rows.map((r) => r.tag.name)).toEqual(["Tag H"]);
  });

  it.each([
    // text, tags, create row
    ["  #Tax   Return ", ["Tax"], "Tax Return"],
    ["  #Tax   Return ", ["tax return"], null],
    ["a".repeat(61), [], null],
    ["Tax", ["TAX"], null],
    ["", ["Tax"], null],
  ])("typing %j with %j offers to create %j", (text, names, create) => {
    expect(pickerView(names.map((n) => use(n, 0)), text, 1).create).toBe(create);
  });

  const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((c) => `Tag ${c}`);
  it.each([
    // text, tags, the line shown with neither rows nor a create row
    ["", [], NO_TAGS],
    ["#", [], NO_TAGS],
    ["a".repeat(61), letters, NAME_TOO_LONG],
    [`  #${"é".repeat(61)} `, letters, NAME_TOO_LONG],
    ["a".repeat(61), [], NAME_TOO_LONG],
    [" # ", letters, noMatch("#")],
    ["#tag a", letters, noMatch("#tag a")],
    ["a".repeat(60), letters, null],
    ["tag", letters, null],
  ] as [string, string[], string | null][])("typing %j with %j says %j", (text, names, empty) => {
    expect(pickerView(names.map((n) => use(n, 0)), text, 1).empty).toBe(empty);
  });

  it.each([
    // text, tags with counts, selected, name put on the selection
    ["ta", [["Tax", 0], ["Data", 0]], 2, null],
    ["ta", [["Tax", 0]], 2, "Tax"],
    ["ta", [["Tax", 2]], 2, null],
    ["tax", [["Tax", 1], ["Taxes", 0]], 2, "Tax"],
    ["TAX", [["Tax", 2], ["Taxes", 0]], 2, null],
    ["#New  one", [["Tax", 0]], 2, "New one"],
    ["   ", [["Tax", 0]], 2, null],
    ["a".repeat(61), [], 2, null],
    ["ta", [["Tax", 50]], 51, "Tax"],
  ] as [string, [string, number][], number, string | null][])(
    "Enter on %j with %j and %i selected tags with %j",
    (text, tags, selected, name) => {
      expect(enterChoice(tags.map(([n, on]) => use(n, on)), text, selected)).toBe(name);
    },
  );
});
