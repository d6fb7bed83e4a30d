"use strict";

// The conversation page: draws what the application last sent through window.bridgeUpdate and reports
// the user's actions to the "bridgeHost" object of the web channel. Every update replaces the state;
// only the composer's and the view's own state survive it.

const traceFamilyControlsEnabled = false;
const C = pageConstants;

let state = {
  entries: [],
  pendingAttachments: [],
  commands: [],
  labels: {},
  isWorking: false,
  allowsInputWhileWorking: false,
  activityState: "idle",
  inputModeLabel: null,
  scriptInputTargets: [],
  transientNotifications: [],
  standingNotices: [],
};
const entryNodes = new Map();
const entryMarkupCache = new Map();
let visibleHistoryCount = C.defaultVisibleHistory;
const expandedEntryIDs = new Set();
let shouldStickToBottom = true;
let currentViewScale = 1;
let selectedQuote = null;
let selectedInputTargetID = null;
// The composer's placeholder as given, before it is fitted to the field.
let placeholderText = "";
const placeholderMeasure = document.createElement("canvas").getContext("2d");
let commandPaletteSelection = 0;
let optimisticPending = [];
let dismissedPendingPaths = new Set();

const $ = (id) => document.getElementById(id);
const messages = $("messages");
const notices = $("transient-notifications");
let pointerAt = null;
const pendingTray = $("pending");
const input = $("input");
const palette = $("command-palette");
const sendButton = $("send");
const attachButton = $("attach");
const composerNotice = $("composer-notice");

// ---- channel ----
let host = null;
const waiting = [];
function post(name, body) {
  if (host && typeof host[name] === "function") host[name](body);
  else if (!host) waiting.push([name, body]);
}
if (typeof QWebChannel !== "undefined" && typeof qt !== "undefined") {
  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.bridgeHost;
    for (const [name, body] of waiting.splice(0)) post(name, body);
  });
}

const labelOf = (name) => (typeof state.labels?.[name] === "string" ? state.labels[name] : "");
const list = (value) => (Array.isArray(value) ? value : []);
const entries = () => list(state.entries);

// ---- update ----
window.bridgeUpdate = (nextState) => takeState(nextState || {}, entries().length);

// The same update with the entries the page already holds kept: the first `keep` entries stay, `tail`
// follows them, and `rest` is the payload without entries. The entries are changed in place, so an update
// costs what changed, however long the conversation is.
window.bridgePatch = (keep, tail, rest) => {
  const held = entries();
  const previousCount = held.length;
  held.length = Math.min(Math.max(0, Number(keep) || 0), previousCount);
  for (const entry of list(tail)) held.push(entry);
  const next = rest || {};
  next.entries = held;
  takeState(next, previousCount);
};

function takeState(nextState, previousCount) {
  hostUpdates += 1;
  const previousTargets = list(state.scriptInputTargets);
  state = nextState;
  const targets = list(state.scriptInputTargets);
  if (!selectedInputTargetID && previousTargets.length === 0 && targets.length === 1 && !input.value.trim()) {
    selectedInputTargetID = targets[0].id;
  }
  const kept = reconcilePending(list(state.pendingAttachments), optimisticPending, dismissedPendingPaths);
  dismissedPendingPaths = kept.dismissed;
  optimisticPending = kept.optimistic;
  if (selectedQuote && !entries().some((entry) => entry.id === selectedQuote.entryID)) selectedQuote = null;
  if (entries().length < previousCount) visibleHistoryCount = C.defaultVisibleHistory;
  if (shouldStickToBottom) visibleHistoryCount = Math.max(visibleHistoryCount, C.defaultVisibleHistory);
  render({ animate: previousCount > 0 });
}

// ---- render cycle ----
function render({ animate = false, loadingOlder = false } = {}) {
  setRenderLabels(state.labels);
  $("diff-modal-close").title = labelOf("close");
  attachButton.title = labelOf("attach");
  attachButton.setAttribute("aria-label", labelOf("attachFiles"));

  const sticking = shouldStickToBottom;
  const oldTop = messages.scrollTop;
  const oldHeight = messages.scrollHeight;
  const anchor = sticking ? null : scrollAnchor();

  // A card's button keeps the keyboard while it is there; when the answer takes its card away, the
  // keyboard would fall to the page's body, where nothing typed lands: it goes to the composer.
  const focused = document.activeElement;
  const cardButtonFocused = Boolean(focused?.closest?.(".entry .action-button"));
  drawEntries();
  if (cardButtonFocused && !focused.isConnected) input.focus();
  announceNewEntries();
  drawNotice();
  measureCollapsibles();
  drawComposer();

  if (sticking) {
    scheduleScrollToBottom(animate);
  } else {
    requestAnimationFrame(() => {
      if (!restoreReadingPosition(anchor)) {
        quietScroll();
        messages.scrollTop = oldTop + (loadingOlder ? messages.scrollHeight - oldHeight : 0);
      }
      readingAnchor = scrollAnchor();
    });
  }
}

function scrollAnchor() {
  const top = messages.getBoundingClientRect().top;
  for (const node of messages.children) {
    const box = node.getBoundingClientRect();
    if (box.bottom > top + 1) return { id: node.dataset.entryId, offset: box.top - top };
  }
  return null;
}

// An entry kept by a patch is the same object: its markup is built again only when the labels or its
// expansion changed. Only the drawn entries keep theirs: the transcript grows all day, and a memo of every
// entry ever drawn would hold a markup and a labels text for each.
const markupMemo = new Map();
let drawnLabelsKey = "";
function memoizedMarkup(entry, labelsKey) {
  const expanded = expandedEntryIDs.has(entry.id);
  const memo = markupMemo.get(entry.id);
  if (memo && memo.entry === entry && memo.labelsKey === labelsKey && memo.expanded === expanded) return memo.markup;
  const markup = entryMarkup(entry);
  markupMemo.set(entry.id, { entry, labelsKey, expanded, markup });
  return markup;
}

function drawEntries() {
  const all = entries();
  const shown = all.slice(Math.max(0, all.length - visibleHistoryCount));
  const drawn = new Set();
  // The same labels are one text, however many renders drew the entries.
  const labels = JSON.stringify(state.labels || {});
  if (labels !== drawnLabelsKey) drawnLabelsKey = labels;
  const labelsKey = drawnLabelsKey;
  shown.forEach((entry, index) => {
    const markup = memoizedMarkup(entry, labelsKey);
    let node = entryNodes.get(entry.id);
    if (!node || entryMarkupCache.get(entry.id) !== markup) {
      const template = document.createElement("template");
      template.innerHTML = markup;
      const fresh = template.content.firstElementChild;
      if (node) node.replaceWith(fresh);
      else messages.appendChild(fresh);
      node = fresh;
      entryNodes.set(entry.id, node);
      entryMarkupCache.set(entry.id, markup);
    }
    if (messages.children[index] !== node) messages.insertBefore(node, messages.children[index] || null);
    drawn.add(entry.id);
  });
  for (const [id, node] of entryNodes) {
    if (!drawn.has(id)) {
      node.remove();
      entryNodes.delete(id);
      entryMarkupCache.delete(id);
      markupMemo.delete(id);
    }
  }
}

// A new answer, question or failure is told to a screen reader once, politely, without its reading the
// transcript again: the rows the page holds when it first draws (restored ones) are not new.
// "generic" is the answer to a command typed in the window (/help, /status).
const announcedKinds = new Set(["finalResponse", "assistantMessage", "generic", "userActionRequired", "error", "usageLimit"]);
const announcedEntries = new Set();
// False until the host's first update has been drawn: what that one holds was there before.
let announcementsStarted = false;
let hostUpdates = 0;
const announcer = $("announcer");

function announceNewEntries() {
  const fresh = [];
  for (const entry of entries()) {
    if (!announcedKinds.has(entry.kind) || announcedEntries.has(entry.id)) continue;
    announcedEntries.add(entry.id);
    fresh.push(entry);
  }
  if (!announcementsStarted) {
    announcementsStarted = hostUpdates > 0;
    return;
  }
  if (fresh.length === 0) return;
  const told = fresh
    .map((entry) => {
      const text = String(entry.text || "").replace(/\s+/g, " ").trim();
      const short = text.length > C.announcementLength ? `${text.slice(0, C.announcementLength)}…` : text;
      return entry.sender ? `${entry.sender}: ${short}` : short;
    })
    .join(" ");
  announcer.textContent = told;
  // The engine hands the desktop's accessibility bus no live region: the window tells it from its side.
  post("bridgeAnnounce", told);
}

function quoteCaption(entry) {
  if (entry.isCommand) return labelOf("replyingToCommand");
  if (entry.cssClass === "system") return labelOf("replyingToSystem");
  return labelOf("replyingToBridge");
}

function entryMarkup(entry) {
  const id = escapeHtml(entry.id);
  let body;
  if (entry.fileChange) {
    body = renderFileChangeCard(entry);
  } else {
    const context = String(entry.replyContext || "").trim();
    const quote = context
      ? `<div class="entry-quote"><div class="entry-quote-caption">${escapeHtml(quoteCaption(entry))}</div>` +
        `<div class="entry-quote-text">${escapeHtml(entry.replyContext)}</div></div>`
      : "";
    body = quote + renderEntryText(entry);
    if (isCollapsible(entry)) {
      const expanded = expandedEntryIDs.has(entry.id);
      body =
        `<div class="collapsible-shell ${expanded ? "expanded" : "collapsed"}"><div class="collapsible-body">${body}</div>` +
        `<button class="collapse-toggle" type="button">${escapeHtml(labelOf(expanded ? "showLess" : "showMore"))}</button></div>`;
    }
  }
  const attachments = list(entry.attachments);
  const attachmentList = attachments.length
    ? `<div class="attachments"><div class="attachments-heading">${escapeHtml(labelOf("attachedFiles"))} · ${attachments.length}</div>` +
      attachments
        .map(
          (file, index) =>
            `<div class="attachment-row">${thumbnail(file, "attachment-thumb")}` +
            `<a class="attachment-name" href="${escapeHtml(file.fileURL || "")}">${escapeHtml(file.fileName || "")}</a>` +
            `<button class="attachment-save" type="button" data-index="${index}">${escapeHtml(labelOf("saveAs"))}</button></div>`,
        )
        .join("") +
      "</div>"
    : "";
  const buttons = list(entry.buttons)
    .map(
      (row, rowIndex) =>
        `<div class="button-row">${list(row)
          .map(
            (button, index) =>
              `<button class="action-button role-${escapeHtml(button.role || "regular")}${button.expired ? " expired" : ""}" type="button"${button.expired ? " disabled" : ""} data-row="${rowIndex}" data-index="${index}"${button.name ? ` aria-label="${escapeHtml(button.name)}" title="${escapeHtml(button.name)}"` : ""}>${withSymbols(escapeHtml(button.title || ""))}</button>`,
          )
          .join("")}</div>`,
    )
    .join("");
  const buttonsNote = buttons && entry.buttonsNote ? `<div class="buttons-note">${escapeHtml(entry.buttonsNote)}</div>` : "";
  const category = outputCategorySelect(entry);
  return (
    `<div class="entry ${escapeHtml(entry.cssClass || "response")}" data-entry-id="${id}"><div class="entry-inner">` +
    `<div class="meta"><span class="sender">${escapeHtml(entry.sender || "")}</span>` +
    `<span class="badge">${escapeHtml(entry.badge || "")}</span>${category}` +
    `<button class="reply-button" type="button" tabindex="-1" title="${escapeHtml(labelOf("reply"))}">↩</button></div>` +
    `<div class="bubble-row"><div class="bubble">${body}${attachmentList}${buttons ? `<div class="buttons">${buttons}${buttonsNote}</div>` : ""}</div>` +
    `<span class="time">${escapeHtml(entry.time || "")}</span></div></div></div>`
  );
}

function thumbnail(file, className) {
  if (file.previewDataURL && String(file.previewDataURL).startsWith("data:image/")) {
    return `<div class="${className}"><img alt="" src="${escapeHtml(file.previewDataURL)}"></div>`;
  }
  return `<div class="${className} icon">${symbolMarkup(file.kind === "image" ? "\u{1F5BC}" : "\u{1F4CE}")}</div>`;
}

const outputCategories = ["message", "fileChange", "workInfo", "userInputText", "userInputChoice", "systemError"];
function outputCategorySelect(entry) {
  if (!traceFamilyControlsEnabled || !entry.providerTraceID || entry.isCommand) return "";
  const option = (value, name) =>
    `<option value="${value}"${entry.outputCategory === value && value ? " selected" : ""}>${escapeHtml(labelOf(name))}</option>`;
  return (
    `<select class="output-category" title="${escapeHtml(labelOf("traceReviewOutputCategoryLabel"))}">` +
    option("", "traceReviewOutputCategoryUnset") +
    outputCategories.map((value) => option(value, `traceReviewOutputCategory${value[0].toUpperCase()}${value.slice(1)}`)).join("") +
    "</select>"
  );
}

function measureCollapsibles() {
  for (const shell of messages.querySelectorAll(".collapsible-shell")) {
    const body = shell.querySelector(".collapsible-body");
    const overflows = body.scrollHeight > C.collapsedBubbleHeight + 8;
    shell.classList.toggle("overflows", overflows);
    if (!overflows) {
      const id = shell.closest(".entry")?.dataset.entryId;
      if (id) expandedEntryIDs.delete(id);
    }
  }
}

// A notice that comes up under the pointer lets clicks through until the pointer has left it: the click
// was aimed at what lay there before. Where the pointer was last seen (`pointerAt`) tells.

function underPointer(card) {
  if (!pointerAt) return false;
  const box = card.getBoundingClientRect();
  return pointerAt.x >= box.left && pointerAt.x < box.right && pointerAt.y >= box.top && pointerAt.y < box.bottom;
}

function passClicksWhileUnderPointer(card) {
  if (underPointer(card)) card.classList.add("passes-clicks");
}

document.addEventListener(
  "mousemove",
  (event) => {
    pointerAt = { x: event.clientX, y: event.clientY };
    for (const card of notices.querySelectorAll(".notice-card.passes-clicks"))
      if (!underPointer(card)) card.classList.remove("passes-clicks");
  },
  { passive: true, capture: true },
);

// What cannot be saved stays on screen until it can; the short notice shows below it.
function drawNotice() {
  const standing = list(state.standingNotices).map(String).filter((text) => text.trim());
  const notice = list(state.transientNotifications)[0];
  let standingBox = notices.querySelector(".standing-notices");
  if (standing.length > 0) {
    if (!standingBox) {
      standingBox = document.createElement("div");
      standingBox.className = "standing-notices";
      standingBox.setAttribute("role", "alert");
      notices.prepend(standingBox);
    }
    const markup = standing
      .map(
        (text) =>
          `<div class="notice-card standing"><div class="notice-meta"><span>${escapeHtml(noticeCaption("error"))}</span></div>` +
          `<div class="notice-text">${escapeHtml(text)}</div></div>`,
      )
      .join("");
    if (standingBox.innerHTML !== markup) standingBox.innerHTML = markup;
  } else if (standingBox) {
    standingBox.remove();
  }
  let card = notices.querySelector(".notice-card.transient");
  let cameUp = false;
  if (!notice) {
    if (card) card.remove();
  } else {
    const shown = String(notice.id || "") + "\n" + String(notice.text || "");
    if (!card) {
      card = document.createElement("div");
      card.className = "notice-card transient";
      notices.appendChild(card);
    }
    if (card.dataset.shown !== shown) {
      card.dataset.shown = shown;
      cameUp = true;
    }
    card.innerHTML =
      `<div class="notice-meta"><span>${escapeHtml(noticeCaption(notice.kind))}</span><span>${escapeHtml(notice.time || "")}</span></div>` +
      `<div class="notice-text">${renderInlineWithBreaks(notice.text || "")}</div>`;
  }
  const wasHidden = notices.hidden;
  notices.hidden = standing.length === 0 && !notice;
  if (cameUp) passClicksWhileUnderPointer(card);
  if (wasHidden && !notices.hidden) for (const shownCard of notices.querySelectorAll(".notice-card")) passClicksWhileUnderPointer(shownCard);
}

// ---- scrolling ----
// A transcript that sticks to the bottom stays there whatever changes its size (the window, the inspector
// beside it, the zoom); one scrolled up keeps the row being read where it is. Scrolls the page makes, and
// those the layout makes when a size changes, say nothing about where the user wants to be: only the
// others change `shouldStickToBottom` and the row being read.
let scrollAnimate = false;
let maxTimer = null;
let settleTimer = null;
let scrollFrame = null;
let quietScrollUntil = 0;
let quietScrollFrames = false;
let quietScrollToken = 0;
let readingAnchor = null;

function nearBottom() {
  return messages.scrollHeight - messages.clientHeight - messages.scrollTop <= C.autoScrollThreshold;
}

// Scroll events until `milliseconds` have passed and two frames have been drawn belong to the page.
function quietScroll(milliseconds = 0) {
  quietScrollUntil = Math.max(quietScrollUntil, performance.now() + milliseconds);
  quietScrollFrames = true;
  const token = ++quietScrollToken;
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (token === quietScrollToken) quietScrollFrames = false;
  }));
}

function scrollIsQuiet() {
  return quietScrollFrames || performance.now() < quietScrollUntil;
}

// The user's own hand on the transcript: what scrolls next is theirs.
function userScrolls() {
  cancelScrolls();
  quietScrollToken += 1;
  quietScrollFrames = false;
  quietScrollUntil = 0;
}

function cancelScrolls() {
  clearTimeout(maxTimer);
  clearTimeout(settleTimer);
  cancelAnimationFrame(scrollFrame);
  maxTimer = settleTimer = scrollFrame = null;
  scrollAnimate = false;
}

function scheduleScrollToBottom(animate) {
  scrollAnimate = scrollAnimate || animate;
  const fire = () => {
    const smooth = scrollAnimate;
    cancelScrolls();
    scrollFrame = requestAnimationFrame(() => scrollToBottom(smooth));
  };
  if (maxTimer === null) maxTimer = setTimeout(fire, C.autoScrollMaxDelay);
  clearTimeout(settleTimer);
  settleTimer = setTimeout(fire, C.autoScrollSettleDelay);
}

function scrollToBottom(smooth) {
  quietScroll(smooth ? 300 : 0);
  messages.scrollTo({ top: messages.scrollHeight, behavior: smooth ? "smooth" : "auto" });
  const settle = () => {
    quietScroll();
    messages.scrollTop = messages.scrollHeight;
    shouldStickToBottom = true;
  };
  if (smooth) setTimeout(settle, 260);
  else settle();
}

function restoreReadingPosition(anchor) {
  const node = anchor && entryNodes.get(anchor.id);
  if (!node || !node.isConnected) return false;
  const shift = node.getBoundingClientRect().top - messages.getBoundingClientRect().top - anchor.offset;
  if (Math.abs(shift) >= 0.5) {
    quietScroll();
    messages.scrollTop += shift;
  }
  return true;
}

// After a change of size or zoom, once the layout is done.
function keepScrollPosition() {
  if (shouldStickToBottom) {
    if (messages.scrollHeight - messages.clientHeight - messages.scrollTop > 1) {
      quietScroll();
      messages.scrollTop = messages.scrollHeight;
    }
  } else {
    restoreReadingPosition(readingAnchor);
  }
}

if (typeof ResizeObserver !== "undefined") new ResizeObserver(keepScrollPosition).observe(messages);

messages.addEventListener("wheel", () => {
  userScrolls();
  shouldStickToBottom = nearBottom();
}, { passive: true });
messages.addEventListener("pointerdown", userScrolls, { passive: true });
messages.addEventListener("keydown", userScrolls, { passive: true });

messages.addEventListener("scroll", () => {
  if (scrollIsQuiet()) return;
  shouldStickToBottom = nearBottom();
  readingAnchor = shouldStickToBottom ? null : scrollAnchor();
  if (!shouldStickToBottom && messages.scrollTop <= C.loadMoreThreshold && visibleHistoryCount < entries().length) {
    visibleHistoryCount = Math.min(entries().length, visibleHistoryCount + C.historyPageSize);
    render({ loadingOlder: true });
  }
});

messages.addEventListener("load", (event) => {
  if (event.target.tagName === "IMG" && shouldStickToBottom) scheduleScrollToBottom(false);
}, true);

// ---- transcript clicks ----
function entryOf(element) {
  const node = element.closest(".entry");
  return node ? entries().find((entry) => entry.id === node.dataset.entryId) : undefined;
}

messages.addEventListener("click", (event) => {
  const target = event.target;
  const copy = target.closest(".copy-button");
  if (copy) return copyCode(copy);
  const card = target.closest(".file-change-card");
  if (card) return openDiffModal(card.dataset.entryId);
  const entry = entryOf(target);
  if (!entry) return;
  if (target.closest(".collapse-toggle")) {
    if (expandedEntryIDs.has(entry.id)) expandedEntryIDs.delete(entry.id);
    else expandedEntryIDs.add(entry.id);
    return render();
  }
  const action = target.closest(".action-button");
  if (action) {
    const button = list(list(entry.buttons)[Number(action.dataset.row)])[Number(action.dataset.index)];
    if (button && !button.expired)
      post("bridgeAction", { entryID: entry.id, actionID: button.actionID, title: button.title || "" });
    return;
  }
  const save = target.closest(".attachment-save");
  if (save) {
    const file = list(entry.attachments)[Number(save.dataset.index)];
    if (file) post("bridgeSaveAttachmentAs", { filePath: file.filePath, fileName: file.fileName });
    return;
  }
  if (target.closest(".reply-button")) {
    const text = String(entry.text || "").trim();
    if (!text) return;
    selectedQuote = { entryID: entry.id, label: quoteCaption(entry), text };
    drawQuote();
    input.focus();
  }
});

messages.addEventListener("change", (event) => {
  const select = event.target.closest(".output-category");
  const entry = select && entryOf(select);
  if (!entry || !select.value || !entry.providerTraceID) return;
  entry.outputCategory = select.value;
  markupMemo.delete(entry.id);
  post("bridgeOutputCategory", { traceID: entry.providerTraceID, category: select.value });
});

function copyCode(button) {
  let code = "";
  try {
    code = decodeURIComponent(button.dataset.code || "");
  } catch {
    code = "";
  }
  if (!code) return;
  post("bridgeCopyToClipboard", code);
  if (button.dataset.copied) return;
  const previous = button.textContent;
  button.dataset.copied = "1";
  button.textContent = "Copied";
  setTimeout(() => {
    button.textContent = previous;
    delete button.dataset.copied;
  }, 1200);
}

// ---- the transcript's own menu ----
// What the window's menu offers at a point of the page (in the page's pixels): the message there, as the
// transcript holds it, and the code of a code block there, as its Copy button copies it.
window.bridgeContextAt = (x, y) => {
  const target = document.elementFromPoint(x, y);
  const entry = target && messages.contains(target) ? entryOf(target) : undefined;
  const copy = target?.closest(".code-block")?.querySelector(".copy-button");
  let code = "";
  try {
    code = copy ? decodeURIComponent(copy.dataset.code || "") : "";
  } catch {
    code = "";
  }
  return { message: entry ? String(entry.text || "") : "", code };
};
// Select All takes the transcript's text, never the composer's controls around it.
window.bridgeSelectTranscript = () => {
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.selectAllChildren(messages);
  return String(selection);
};

// ---- file-change viewer ----
const backdrop = $("diff-modal-backdrop");
function showViewer(title, body) {
  $("diff-modal-title").textContent = title;
  $("diff-modal-body").innerHTML = body;
  backdrop.hidden = false;
  backdrop.setAttribute("aria-hidden", "false");
}
function openDiffModal(entryID) {
  const entry = entries().find((item) => item.id === entryID);
  if (!entry || !entry.fileChange) return;
  const revisions = fileChangeRevisions(entry.fileChange);
  if (revisions.length <= 1) showViewer(fileChangeTitle(entry), renderRevisionDiff(revisions[0]));
  else showViewer(fileChangeTitle(entry), renderRevisionList(entry));
}
function openDiffRevision(entryID, index) {
  const entry = entries().find((item) => item.id === entryID);
  if (!entry || !entry.fileChange) return;
  const revision = fileChangeRevisions(entry.fileChange)[index];
  if (!revision) return;
  showViewer(
    `${fileChangeTitle(entry)} · ${labelOf("fileChangeRevision")} ${index + 1}`,
    `<button class="revision-back" type="button" data-entry-id="${escapeHtml(entryID)}">‹ ${escapeHtml(labelOf("fileChangeBack"))}</button>` +
      renderRevisionDiff(revision),
  );
}
function restoreDiffRevisionList(entryID) {
  const entry = entries().find((item) => item.id === entryID);
  if (entry && entry.fileChange) showViewer(fileChangeTitle(entry), renderRevisionList(entry));
}
function closeDiffModal() {
  backdrop.hidden = true;
  backdrop.setAttribute("aria-hidden", "true");
  $("diff-modal-title").textContent = "";
  $("diff-modal-body").replaceChildren();
}
$("diff-modal-close").addEventListener("click", closeDiffModal);
backdrop.addEventListener("click", (event) => {
  if (event.target === backdrop) return closeDiffModal();
  const copy = event.target.closest(".copy-button");
  if (copy) return copyCode(copy);
  const card = event.target.closest(".revision-card");
  if (card) return openDiffRevision(card.dataset.entryId, Number(card.dataset.revision));
  const back = event.target.closest(".revision-back");
  if (back) restoreDiffRevisionList(back.dataset.entryId);
});

// ---- view scale and wallpaper ----
function applyViewScale(value) {
  currentViewScale = clampViewScale(value);
  // The layout the new scale makes may move the transcript before the frame below runs: that scroll is
  // the page's, not the user's leaving the bottom.
  quietScroll();
  document.documentElement.style.setProperty("--content-scale", currentViewScale.toFixed(2));
  requestAnimationFrame(() => {
    measureCollapsibles();
    resizeInput();
    fitPlaceholder();
    if (shouldStickToBottom) scrollToBottom(false);
    else restoreReadingPosition(readingAnchor);
  });
  return currentViewScale;
}
window.bridgeSetViewScale = (value) => {
  applyViewScale(value);
};
window.bridgeSetBackground = (url) => {
  const wallpaper = wallpaperValue(url);
  document.documentElement.style.setProperty("--conversation-wallpaper", wallpaper);
  // Over a picture the texts stand on surfaces of their own (conversation.css).
  document.documentElement.toggleAttribute("data-wallpaper", wallpaper !== "none");
};
// The window's palette decides light or dark.
window.bridgeSetAppearance = (appearance) => {
  document.documentElement.dataset.theme = appearance === "light" ? "light" : "dark";
};
// A question started outside the composer (a sidebar row, a button in a card) waits for typed text.
window.bridgeFocusComposer = () => {
  input.focus();
};

document.addEventListener("keydown", (event) => {
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  const next = zoomedScale(currentViewScale, event.key);
  if (next === null) return;
  event.preventDefault();
  post("bridgeScale", applyViewScale(next));
});

// ---- composer ----
// Past a few lines the box is at its tallest: measuring a long text would lay it all out twice more.
function isSurelyTallest(text) {
  if (text.length > C.inputMeasuredLength) return true;
  let breaks = 0;
  for (let at = text.indexOf("\n"); at >= 0 && breaks < C.inputMeasuredBreaks; at = text.indexOf("\n", at + 1)) breaks += 1;
  return breaks >= C.inputMeasuredBreaks;
}

function resizeInput() {
  if (isSurelyTallest(input.value)) {
    input.style.height = `${C.inputMaxHeight}px`;
    input.style.overflowY = "auto";
    return;
  }
  input.style.height = `${C.inputMinHeight}px`;
  const height = Math.min(C.inputMaxHeight, Math.max(C.inputMinHeight, input.scrollHeight));
  input.style.height = `${height}px`;
  input.style.overflowY = height >= C.inputMaxHeight ? "auto" : "hidden";
}
// A narrower window wraps the text into more lines: the box grows to show them, as it does while typing.
window.addEventListener("resize", resizeInput);

// The placeholder as the field's width and font show it, kept in step with both (the zoom, the window,
// the font once it has loaded).
function setPlaceholder(text) {
  placeholderText = text;
  fitPlaceholder();
}
function fitPlaceholder() {
  const style = getComputedStyle(input);
  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  placeholderMeasure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const shown =
    room > 0 ? elidedPlaceholder(placeholderText, room, (text) => placeholderMeasure.measureText(text).width) : placeholderText;
  if (input.placeholder !== shown) input.placeholder = shown;
}
new ResizeObserver(fitPlaceholder).observe(input);
document.fonts.ready.then(fitPlaceholder);

function drawComposer() {
  const mode = String(state.inputModeLabel || "").trim();
  const modeLabel = $("input-mode-label");
  modeLabel.textContent = mode;
  modeLabel.hidden = !mode;
  drawTargets();
  drawSendTooltip();
  drawQuote();
  drawPending();
  drawPalette();
}

function drawSendTooltip() {
  if (selectedInputTargetID) sendButton.title = labelOf("sendScriptInput");
  else if (state.activityState === "waitingForInput") sendButton.title = labelOf("sendResponse");
  else sendButton.title = labelOf("send");
}

function drawTargets() {
  const targets = list(state.scriptInputTargets);
  const switcher = $("input-targets");
  const buttons = switcher.querySelector(".input-target-buttons");
  const guidance = $("input-target-guidance");
  if (targets.length === 0) {
    selectedInputTargetID = null;
    switcher.hidden = true;
    document.body.classList.remove("has-targets");
    guidance.hidden = true;
    setPlaceholder(labelOf("inputPlaceholder"));
    attachButton.disabled = false;
    return;
  }
  if (selectedInputTargetID && !targets.some((target) => target.id === selectedInputTargetID)) {
    selectedInputTargetID = null;
  }
  switcher.hidden = false;
  document.body.classList.add("has-targets");
  const names = targetButtonLabels(targets);
  buttons.innerHTML =
    `<button type="button" class="input-target${selectedInputTargetID ? "" : " active"}" data-target="">${escapeHtml(labelOf("promptInput"))}</button>` +
    targets
      .map(
        (target, index) =>
          `<button type="button" class="input-target${target.id === selectedInputTargetID ? " active" : ""}" data-target="${escapeHtml(target.id)}">${escapeHtml(names[index])}</button>`,
      )
      .join("");
  const selected = targets.find((target) => target.id === selectedInputTargetID);
  if (selected) {
    guidance.textContent = selected.prompt || "";
    guidance.hidden = !selected.prompt;
    setPlaceholder(labelOf("scriptInputPlaceholder").replace("%@", selected.title));
    attachButton.disabled = true;
  } else {
    guidance.textContent = "";
    guidance.hidden = true;
    setPlaceholder(labelOf("inputPlaceholder"));
    attachButton.disabled = false;
  }
}

$("input-targets").addEventListener("click", (event) => {
  const button = event.target.closest(".input-target");
  if (!button) return;
  selectedInputTargetID = button.dataset.target || null;
  drawTargets();
  drawSendTooltip();
  drawPalette();
  input.focus();
});

function drawQuote() {
  const preview = $("quote-preview");
  if (!selectedQuote) {
    preview.hidden = true;
    preview.replaceChildren();
    return;
  }
  preview.hidden = false;
  preview.innerHTML =
    `<div class="quote-preview-text"><div class="quote-preview-caption">${escapeHtml(selectedQuote.label)}</div>` +
    `<div class="quote-preview-body">${escapeHtml(selectedQuote.text)}</div></div>` +
    `<button type="button" class="quote-cancel" title="${escapeHtml(labelOf("cancelReply"))}">×</button>`;
}

$("quote-preview").addEventListener("click", (event) => {
  if (!event.target.closest(".quote-cancel")) return;
  selectedQuote = null;
  drawQuote();
  input.focus();
});

function drawPending() {
  const shown = shownPendingAttachments(list(state.pendingAttachments), optimisticPending, dismissedPendingPaths);
  if (shown.length === 0) {
    pendingTray.hidden = true;
    pendingTray.replaceChildren();
    return;
  }
  pendingTray.hidden = false;
  pendingTray.innerHTML =
    `<div class="pending-heading"><span>${escapeHtml(labelOf("pendingAttachments"))}</span><span>${shown.length} ${escapeHtml(labelOf("queued"))}</span></div>` +
    `<div class="pending-grid">${shown
      .map(
        (item) =>
          `<div class="pending-card">${thumbnail(item, "pending-preview")}<div class="pending-footer">` +
          `<span class="pending-name">${escapeHtml(item.fileName || "")}</span>` +
          `<button type="button" class="pending-remove" title="${escapeHtml(labelOf("remove"))}" data-path="${escapeHtml(item.filePath || "")}" data-key="${escapeHtml(item.optimisticKey || `${item.filePath}|${item.fileName}`)}">×</button></div></div>`,
      )
      .join("")}</div>`;
}

pendingTray.addEventListener("click", (event) => {
  const button = event.target.closest(".pending-remove");
  if (!button) return;
  const path = button.dataset.path;
  if (path) {
    dismissedPendingPaths.add(path);
    optimisticPending = optimisticPending.filter((item) => item.filePath !== path);
    post("bridgeRemovePendingAttachment", path);
  } else {
    optimisticPending = optimisticPending.filter((item) => item.optimisticKey !== button.dataset.key);
  }
  drawPending();
});

function paletteSuggestions() {
  // Where the caret is costs a layout of the whole text: only a command's text needs it.
  if (!input.value.startsWith("/")) return [];
  const caretAtEnd = input.selectionStart === input.value.length && input.selectionEnd === input.value.length;
  return visibleSuggestions(list(state.commands), commandQuery(input.value, caretAtEnd, !!selectedInputTargetID));
}

function drawPalette() {
  const suggestions = paletteSuggestions();
  if (suggestions.length === 0) {
    palette.hidden = true;
    palette.replaceChildren();
    commandPaletteSelection = 0;
    return;
  }
  commandPaletteSelection = Math.min(Math.max(commandPaletteSelection, 0), suggestions.length - 1);
  palette.hidden = false;
  palette.innerHTML = suggestions
    .map(
      (command, index) =>
        `<div class="palette-row${index === commandPaletteSelection ? " selected" : ""}" data-token="${escapeHtml(command.token)}">` +
        `<span class="palette-token">${escapeHtml(command.title || command.token)}</span>` +
        `<span class="palette-subtitle">${escapeHtml(command.subtitle || "")}</span></div>`,
    )
    .join("");
  palette.querySelector(".palette-row.selected")?.scrollIntoView({ block: "nearest" });
}

function acceptSuggestion(command) {
  input.value = `${command.token} `;
  input.setSelectionRange(input.value.length, input.value.length);
  commandPaletteSelection = 0;
  drawPalette();
  resizeInput();
  input.focus();
}

palette.addEventListener("mousedown", (event) => event.preventDefault());
palette.addEventListener("click", (event) => {
  const suggestions = paletteSuggestions();
  const row = event.target.closest(".palette-row");
  if (!row || suggestions.length === 0) return;
  acceptSuggestion(suggestions.find((command) => command.token === row.dataset.token) || suggestions[0]);
});

// The longest text a message may hold; none before the first update.
function messageTextLimit() {
  return Number.isFinite(state.messageTextLimit) ? state.messageTextLimit : Infinity;
}

function showTextRefusal(length) {
  const count = (value) => Number(value).toLocaleString("en-US");
  composerNotice.textContent = labelOf("textTooLong").replace("%@", count(length)).replace("%@", count(messageTextLimit()));
  composerNotice.hidden = false;
}

function hideTextRefusal() {
  if (!composerNotice.hidden) composerNotice.hidden = true;
}

// Whether the composer's text with `text` added (in place of the selection, for a paste) fits a message;
// when it does not, the user is told.
function withinLimit(text, replacesSelection = true) {
  const replaced = replacesSelection ? input.selectionEnd - input.selectionStart : 0;
  const length = input.value.length - replaced + text.length;
  if (length <= messageTextLimit()) return true;
  showTextRefusal(length);
  return false;
}

function send() {
  if (input.value.length > messageTextLimit()) {
    showTextRefusal(input.value.length);
    return;
  }
  const text = input.value.trim();
  if (!text) return;
  hideTextRefusal();
  post("bridgeSend", {
    text,
    replyContext: selectedInputTargetID ? null : selectedQuote ? selectedQuote.text : null,
    scriptInputTargetID: selectedInputTargetID || null,
  });
  if (!selectedInputTargetID) {
    state.pendingAttachments = [];
    optimisticPending = [];
    dismissedPendingPaths = new Set();
    selectedQuote = null;
  }
  input.value = "";
  resizeInput();
  drawPending();
  drawQuote();
  drawPalette();
}

sendButton.addEventListener("click", send);
attachButton.addEventListener("click", () => post("bridgeAttach", null));

input.addEventListener("input", () => {
  hideTextRefusal();
  commandPaletteSelection = 0;
  resizeInput();
  drawPalette();
});
input.addEventListener("click", drawPalette);

input.addEventListener("keydown", (event) => {
  // Keys that confirm an input method's composition belong to it.
  if (event.isComposing || event.keyCode === 229) return;
  const suggestions = paletteSuggestions();
  if (suggestions.length > 0) {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      commandPaletteSelection = (commandPaletteSelection + step + suggestions.length) % suggestions.length;
      drawPalette();
      return;
    }
    if (event.key === "Enter" || event.key === "Tab") {
      event.preventDefault();
      acceptSuggestion(suggestions[Math.min(commandPaletteSelection, suggestions.length - 1)]);
      return;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      input.value = "";
      drawPalette();
      resizeInput();
      return;
    }
  }
  if (event.key === "Enter" && !event.shiftKey) {
    event.preventDefault();
    send();
  }
});
// The caret may leave the end of the text.
input.addEventListener("keyup", (event) => {
  if (event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End") drawPalette();
});

// A long text goes into the box in one step: the editor's own paste takes several times as long. A text
// the message could not hold stays out, and the user is told why and what to do instead.
function pasteText(event, text) {
  if (!withinLimit(text)) {
    event.preventDefault();
    return;
  }
  if (text.length <= C.nativePasteLength) return;
  event.preventDefault();
  const start = input.selectionStart;
  input.value = input.value.slice(0, start) + text + input.value.slice(input.selectionEnd);
  input.setSelectionRange(start + text.length, start + text.length);
  input.dispatchEvent(new Event("input"));
}

input.addEventListener("drop", (event) => {
  const text = event.dataTransfer?.getData("text/plain") || "";
  if (text && !withinLimit(text, false)) event.preventDefault();
});

input.addEventListener("paste", (event) => {
  const files = Array.from(event.clipboardData?.files || []);
  if (files.length === 0) {
    pasteText(event, event.clipboardData?.getData("text/plain") || "");
    return;
  }
  event.preventDefault();
  files.forEach((file, index) => {
    const reader = new FileReader();
    reader.onload = () => {
      const dataURL = String(reader.result || "");
      const comma = dataURL.indexOf(",");
      const base64 = comma >= 0 ? dataURL.slice(comma + 1) : dataURL;
      const mimeType = file.type || "application/octet-stream";
      if (/\.cvmem$/i.test(file.name || "")) {
        post("bridgePasteAttachment", { fileName: file.name, mimeType, base64 });
        return;
      }
      const fileName = file.name || `pasted-${index}`;
      optimisticPending.push({
        fileName,
        filePath: "",
        fileURL: "",
        kind: (file.type || "").startsWith("image/") ? "image" : "file",
        previewDataURL: dataURL,
        optimisticKey: `paste:${Date.now()}:${index}:${file.name || "attachment"}`,
      });
      drawPending();
      post("bridgePasteAttachment", { fileName, mimeType, base64 });
    };
    reader.readAsDataURL(file);
  });
});

// The empty page until the first update.
resizeInput();
render();
