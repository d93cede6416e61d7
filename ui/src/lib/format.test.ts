import { describe, expect, it } from "vitest";
import { baseName, dirName, formatDate, formatSize, kindLabel, periodLabel, plural } from "./format";

describe("plural", () => {
  it.each([
    [0, "document", undefined, "0 documents"],
    [1, "document", undefined, "1 document"],
    [2, "folder", undefined, "2 folders"],
    [1234567, "document", undefined, `${(1234567).toLocaleString()} documents`],
    [1, "copy", "copies", "1 copy"],
    [3, "copy", "copies", "3 copies"],
  ])("%d %s", (n, word, many, want) => {
    expect(plural(n, word, many)).toBe(want);
  });
});

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
    [1024 ** 3, "1.0 GB"],
    [3 * 1024 ** 4, "3072.0 GB"],
  ])("%d bytes", (bytes, want) => {
    expect(formatSize(bytes)).toBe(want);
  });
});

describe("formatDate and periodLabel", () => {
  const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime() / 1000;

  it.each([
    [local(2024, 3, 5), "5 Mar 2024"],
    [local(1999, 12, 31, 23), "31 Dec 1999"],
    [local(2023, 1, 1, 0), "1 Jan 2023"],
    [null, "Unknown"],
    [undefined, "Unknown"],
  ])("formatDate(%s)", (secs, want) => {
    expect(formatDate(secs)).toBe(want);
  });

  it.each([
    [{ year: 2024, month: null, day: null }, "2024"],
    [{ year: 2024, month: 9, day: null }, "September 2024"],
    [{ year: 2024, month: 9, day: 7 }, "7 Sep 2024"],
  ])("periodLabel(%o)", (f, want) => {
    expect(periodLabel(f)).toBe(want);
  });
});

describe("kindLabel", () => {
  it.each([
    ["Pdf", "PDF"], ["Word", "Word"], ["Excel", "Excel"], ["PowerPoint", "PowerPoint"],
    ["Text", "Text"], ["Markdown", "Markdown"], ["Rtf", "RTF"], ["OdText", "ODText"],
    ["OdSheet", "ODSheet"], ["OdPres", "ODPres"], ["Other", "Other"],
  ])("%s", (kind, want) => {
    expect(kindLabel(kind)).toBe(want);
  });
});

describe("baseName and dirName", () => {
  it.each([
    ["/home/a/Documents/report.pdf", "report.pdf", "/home/a/Documents"],
    ["C:\\Users\\a\\letter.docx", "letter.docx", "C:\\Users\\a"],
    ["/home/a\\mixed/name.txt", "name.txt", "/home/a\\mixed"],
    ["plain.txt", "plain.txt", ""],
    ["/top.txt", "top.txt", ""],
    ["/home/a/", "", "/home/a"],
  ])("%s", (path, base, dir) => {
    expect(baseName(path)).toBe(base);
    expect(dirName(path)).toBe(dir);
  });
});
