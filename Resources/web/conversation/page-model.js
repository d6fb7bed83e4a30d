"use strict";

// The conversation page's decisions that need no document: the command palette's query, the script target
// labels, which entries collapse, the view scale, the wallpaper value, the pending tray's list and the composer's placeholder. The page
// script draws from them; `node --test` checks them.

const pageConstants = Object.freeze({
  autoScrollThreshold: 32,
  // How much of a new row a screen reader is told, in UTF-16 units.
  announcementLength: 300,
  historyPageSize: 60,
  defaultVisibleHistory: 120,
  loadMoreThreshold: 180,
  collapsedBubbleHeight: 260,
  autoScrollSettleDelay: 90,
  autoScrollMaxDelay: 320,
  minViewScale: 0.82,
  maxViewScale: 1.24,
  viewScaleStep: 0.06,
  inputMinHeight: 46,
  inputMaxHeight: 92,
  // A text longer than this, or with this many line breaks, fills the input box at any width.
  inputMeasuredLength: 2000,
  inputMeasuredBreaks: 4,
  // Longer pasted texts skip the editor's own paste.
  nativePasteLength: 20000,
});

// The palette's query: the text after "/", lower-cased, only while the caret ends a text that starts with
// "/" and holds no white space, and only for the prompt (not a script target). None otherwise.
function commandQuery(text, caretAtEnd, hasScriptTarget) {
  if (hasScriptTarget || !caretAtEnd) return null;
  if (!text.startsWith("/") || /\s/.test(text)) return null;
  return text.slice(1).toLowerCase();
}

function visibleSuggestions(commands, query) {
  if (query === null) return [];
  return (commands || []).filter((command) =>
    String(command.token || "").toLowerCase().slice(1).startsWith(query),
  );
}

// Switcher labels: titles shared by several targets get " · " and their position among them.
function targetButtonLabels(targets) {
  const counts = new Map();
  for (const target of targets) counts.set(target.title, (counts.get(target.title) || 0) + 1);
  const seen = new Map();
  return targets.map((target) => {
    if (counts.get(target.title) < 2) return target.title;
    const position = (seen.get(target.title) || 0) + 1;
    seen.set(target.title, position);
    return `${target.title} · ${position}`;
  });
}

function isCollapsible(entry) {
  const eligible = entry.cssClass === "system" || (entry.origin === "script" && entry.kind === "finalResponse");
  if (!eligible) return false;
  const text = String(entry.text || "");
  return text.includes("```diff") || text.length > 900 || text.split("\n").length > 18;
}

function clampViewScale(value) {
  const number = Number(value);
  if (!Number.isFinite(number)) return 1;
  return Math.min(pageConstants.maxViewScale, Math.max(pageConstants.minViewScale, number));
}

// The scale a zoom key asks for, or null for a key that is no zoom key.
function zoomedScale(current, key) {
  if (key === "+" || key === "=") return clampViewScale(current + pageConstants.viewScaleStep);
  if (key === "-" || key === "_") return clampViewScale(current - pageConstants.viewScaleStep);
  if (key === "0") return 1;
  return null;
}

// The CSS value of the wallpaper property.
function wallpaperValue(url) {
  if (url === null || url === undefined || url === "") return "none";
  return `url("${String(url).replace(/\\/g, "\\\\").replace(/"/g, '\\"')}")`;
}

function pendingMatchKey(item) {
  return `${item.fileName}|${item.previewDataURL || ""}`;
}

// The tray's list: reported attachments not dismissed, then pasted ones the application has not reported.
function shownPendingAttachments(canonical, optimistic, dismissedPaths) {
  const shown = (canonical || []).filter((item) => !dismissedPaths.has(item.filePath));
  const reported = new Set(shown.map(pendingMatchKey));
  const reportedNames = new Set(shown.filter((item) => !item.previewDataURL).map((item) => item.fileName));
  const waiting = optimistic.filter(
    (item) => !dismissedPaths.has(item.filePath) && !matchesReported(item, reported, reportedNames),
  );
  return shown.concat(waiting);
}

// A reported attachment stands for a pasted one with the same name and preview; when the application
// reports it without a preview (a file it shows none for), the name alone decides, so one card remains.
function matchesReported(item, reportedKeys, reportedNamesWithoutPreview) {
  return reportedKeys.has(pendingMatchKey(item)) || reportedNamesWithoutPreview.has(item.fileName);
}

// What an update keeps of the composer's pending state.
function reconcilePending(canonical, optimistic, dismissedPaths) {
  const reportedPaths = new Set((canonical || []).map((item) => item.filePath));
  const dismissed = new Set([...dismissedPaths].filter((path) => reportedPaths.has(path)));
  const reportedKeys = new Set((canonical || []).map(pendingMatchKey));
  const reportedNames = new Set(
    (canonical || []).filter((item) => !item.previewDataURL).map((item) => item.fileName),
  );
  const waiting = optimistic.filter(
    (item) => !dismissed.has(item.filePath) && !matchesReported(item, reportedKeys, reportedNames),
  );
  return { dismissed, optimistic: waiting };
}

// The composer's placeholder as a field `room` pixels wide shows it on one line: whole where it fits, else
// cut after a whole character and ended with an ellipsis. `widthOf` measures a text in the field's font.
// The engine elides a placeholder itself only while its field has no focus, and the composer mostly has it.
function elidedPlaceholder(text, room, widthOf) {
  if (widthOf(text) <= room) return text;
  const characters = Array.from(new Intl.Segmenter().segment(text), (part) => part.segment);
  const cut = (count) => `${characters.slice(0, count).join("").trimEnd()}\u2026`;
  // The most characters whose cut fits, found in a few measurements however long the text is.
  let fits = 0;
  let tooMany = characters.length;
  while (tooMany - fits > 1) {
    const middle = Math.floor((fits + tooMany) / 2);
    if (widthOf(cut(middle)) <= room) fits = middle;
    else tooMany = middle;
  }
  return cut(fits);
}

function noticeCaption(kind) {
  if (kind === "statusUpdate") return "Status";
  if (kind === "workInfo") return "Work";
  return "Notice";
}

if (typeof module !== "undefined") {
  module.exports = {
    pageConstants,
    commandQuery,
    visibleSuggestions,
    targetButtonLabels,
    isCollapsible,
    clampViewScale,
    zoomedScale,
    wallpaperValue,
    shownPendingAttachments,
    reconcilePending,
    noticeCaption,
    elidedPlaceholder,
  };
}
