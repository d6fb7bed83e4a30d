"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const model = require(path.join(process.env.CONVERSATION_PAGE_DIR, "page-model.js"));

test("command palette query", () => {
  const commands = ["/help", "/task_plan", "/task_plan_prompt", "/task_plan_resume", "/status"].map((token) => ({ token }));
  const shown = (text, caretAtEnd = true, target = false) =>
    model.visibleSuggestions(commands, model.commandQuery(text, caretAtEnd, target)).map((c) => c.token);
  assert.deepEqual(shown("/ta"), ["/task_plan", "/task_plan_prompt", "/task_plan_resume"]);
  assert.deepEqual(shown("/TA"), ["/task_plan", "/task_plan_prompt", "/task_plan_resume"]);
  assert.equal(shown("/").length, 5);
  assert.deepEqual(shown("/ta x"), []);
  assert.deepEqual(shown("/ta", false), []);
  assert.deepEqual(shown("/ta", true, true), []);
  assert.deepEqual(shown("ta"), []);
});

test("script target labels", () => {
  const labels = model.targetButtonLabels([{ title: "T" }, { title: "U" }, { title: "T" }]);
  assert.deepEqual(labels, ["T · 1", "U", "T · 2"]);
});

test("collapsible entries", () => {
  const cases = [
    [{ cssClass: "system", text: "x".repeat(901) }, true],
    [{ cssClass: "system", text: "x".repeat(900) }, false],
    [{ cssClass: "system", text: Array(19).fill("l").join("\n") }, true],
    [{ cssClass: "system", text: "see\n```diff\n+ 1 a\n```" }, true],
    [{ cssClass: "response", origin: "script", kind: "finalResponse", text: "x".repeat(901) }, true],
    [{ cssClass: "response", origin: "provider", kind: "finalResponse", text: "x".repeat(901) }, false],
  ];
  for (const [entry, expected] of cases) assert.equal(model.isCollapsible(entry), expected, JSON.stringify(entry).slice(0, 80));
});

test("view scale steps", () => {
  let scale = 1;
  const up = [];
  for (let i = 0; i < 5; i += 1) up.push((scale = model.zoomedScale(scale, "=")));
  assert.deepEqual(up, [1.06, 1.12, 1 + 0.06 + 0.06 + 0.06, 1.24, 1.24]);
  scale = 1;
  const down = [];
  for (let i = 0; i < 3; i += 1) down.push((scale = model.zoomedScale(scale, "-")));
  assert.deepEqual(down, [0.94, 1 - 0.06 - 0.06, 0.82]);
  assert.equal(model.zoomedScale(1.2, "0"), 1);
  assert.equal(model.zoomedScale(1, "a"), null);
  assert.equal(model.clampViewScale(Number.NaN), 1);
  assert.equal(model.clampViewScale(2), 1.24);
});

test("wallpaper value", () => {
  assert.equal(model.wallpaperValue(null), "none");
  assert.equal(model.wallpaperValue(""), "none");
  assert.equal(model.wallpaperValue('qrc:/a"b.png'), 'url("qrc:/a\\"b.png")');
});

test("pending tray keeps one card per file", () => {
  const pasted = { fileName: "shot.png", filePath: "", previewDataURL: "data:image/png;base64,AA", optimisticKey: "k1" };
  const pastedPdf = { fileName: "doc.pdf", filePath: "", previewDataURL: "data:application/pdf;base64,AA", optimisticKey: "k2" };
  const reported = [
    { fileName: "shot.png", filePath: "/m/shot.png", previewDataURL: "data:image/png;base64,AA" },
    { fileName: "doc.pdf", filePath: "/m/doc.pdf" },
  ];
  const shown = model.shownPendingAttachments(reported, [pasted, pastedPdf], new Set());
  assert.deepEqual(shown.map((item) => item.filePath), ["/m/shot.png", "/m/doc.pdf"]);
  const kept = model.reconcilePending(reported.slice(0, 1), [pasted, pastedPdf], new Set(["/m/shot.png", "/gone"]));
  assert.deepEqual([...kept.dismissed], ["/m/shot.png"]);
  assert.deepEqual(kept.optimistic, [pastedPdf]);
  // A dismissed path stays hidden while still reported.
  assert.deepEqual(model.shownPendingAttachments(reported, [], new Set(["/m/doc.pdf"])).map((i) => i.fileName), ["shot.png"]);
});

test("notice captions", () => {
  assert.deepEqual(["statusUpdate", "workInfo", "error"].map(model.noticeCaption), ["Status", "Work", "Notice"]);
});

test("the placeholder fits its field whole or ends in an ellipsis after whole characters", () => {
  // One unit a character, the ellipsis included.
  const widthOf = (text) => Array.from(new Intl.Segmenter().segment(text)).length;
  const text = "Send a command or a prompt";
  assert.equal(model.elidedPlaceholder(text, 26, widthOf), text);
  assert.equal(model.elidedPlaceholder(text, 25, widthOf), "Send a command or a prom\u2026");
  // No space before the ellipsis.
  assert.equal(model.elidedPlaceholder(text, 8, widthOf), "Send a\u2026");
  assert.equal(model.elidedPlaceholder(text, 1, widthOf), "\u2026");
  // A letter with its accent, or a flag, is cut whole or kept whole.
  assert.equal(model.elidedPlaceholder("Re\u0301sume\u0301 du\u0301", 4, widthOf), "Re\u0301s\u2026");
  assert.equal(model.elidedPlaceholder("Answer \u{1F1F0}\u{1F1F7} now", 9, widthOf), "Answer \u{1F1F0}\u{1F1F7}\u2026");
});
