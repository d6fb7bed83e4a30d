"use strict";

// The conversation page's text rendering: a small fixed dialect of Markdown, lightly coloured code, numbered
// diff grids and file-change cards. Every rule runs in time linear in its input: replies can be long and are
// drawn again at every start. Every function returns markup and touches no document, so the same file
// runs in the page and under `node --test`.
//
// Agent and chat text is untrusted: whatever reaches an attribute is escaped with its quotes, a link is made
// only for an address that parses as http or https, and the generated tags are kept out of reach of the
// emphasis rules.

const renderLabels = {};

function setRenderLabels(labels) {
  for (const key of Object.keys(renderLabels)) delete renderLabels[key];
  Object.assign(renderLabels, labels || {});
}

function label(name) {
  const value = renderLabels[name];
  return typeof value === "string" ? value : "";
}

// Text content: the three characters that start markup.
function escapeText(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Text content or an attribute value: quotes too, so a value never leaves its attribute.
function escapeHtml(text) {
  return escapeText(text).replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

function unescapeHtml(text) {
  return text
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
}

// Private-use characters that stand for generated tags while the emphasis rules run; removed from the input.
// A link's tag differs by address and is held by number; a code span's tags are always the same, so they
// stand for themselves and need no call per span.
const TAG_OPEN = "\uE100";
const TAG_CLOSE = "\uE101";
const CODE_OPEN = "\uE102";
const CODE_CLOSE = "\uE103";
const tagMarkers = /[\uE100-\uE103]/g;

// Pictographs that texts and button titles use but that a machine without an emoji font draws as empty
// boxes: drawn with the program's own symbols instead (the shapes of Resources/icons), in the text's colour.
const symbolShapes = {
  "\u{1F5D1}": '<path d="M4 7h16M10 11v6M14 11v6M6 7l1 13a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-13M9 7V4h6v3"/>',
  "\u{1F4CE}": '<path d="m21.4 11.6-8.5 8.5a6 6 0 0 1-8.5-8.5l9-9a4 4 0 0 1 5.7 5.7l-9 9a2 2 0 0 1-2.8-2.8l8.3-8.3"/>',
  "\u{1F5BC}":
    '<rect x="6" y="7" width="15" height="12" rx="2"/><path d="M3 15V6a2 2 0 0 1 2-2h11"/>' +
    '<path d="m7 18 4-4 3 3 2-2 4 4"/><circle cx="16" cy="11" r="1.2"/>',
};
const symbolPattern = new RegExp(`(${Object.keys(symbolShapes).join("|")})\uFE0F?`, "gu");

function symbolMarkup(character) {
  const shape = symbolShapes[character];
  return (
    `<svg class="symbol" viewBox="0 0 24 24" role="img" aria-label="${escapeHtml(character)}">` +
    `${shape}</svg>`
  );
}

// Escaped text (or markup made of it) with the pictographs drawn as symbols.
function withSymbols(html) {
  return html.replace(symbolPattern, (_, character) => symbolMarkup(character));
}

function safeWebAddress(address) {
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

function renderInline(text) {
  const tags = [];
  const hold = (markup) => {
    tags.push(markup);
    return `${TAG_OPEN}${tags.length - 1}${TAG_CLOSE}`;
  };
  let html = escapeHtml(String(text ?? "").replace(tagMarkers, "\uFFFD"));
  html = html.replace(/`([^`]+)`/g, `${CODE_OPEN}$1${CODE_CLOSE}`);
  // Neither the caption nor the address may hold a bracket: each attempt then stops at the next bracket
  // instead of running to the end of the text, which made a text full of unclosed links quadratic.
  html = html.replace(/\[([^[\]]+)\]\((https?:\/\/[^\s)[\]]+)\)/g, (whole, caption, address) => {
    const href = safeWebAddress(unescapeHtml(address));
    if (!href) return whole;
    return `${hold(`<a href="${escapeHtml(href)}">`)}${caption}${hold("</a>")}`;
  });
  html = html.replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>");
  html = html.replace(/\*([^*]+)\*/g, "<em>$1</em>");
  if (tags.length > 0) {
    html = html.replace(new RegExp(`${TAG_OPEN}(\\d+)${TAG_CLOSE}`, "g"), (_, index) => tags[Number(index)]);
  }
  return withSymbols(html.split(CODE_OPEN).join("<code>").split(CODE_CLOSE).join("</code>"));
}

function renderInlineWithBreaks(text) {
  return renderInline(text).replace(/\n/g, "<br>");
}

// A row's text. What the user typed, and a question that asks the user to approve what an agent would do,
// are shown as the characters they hold: a command, a path or a diff drawn as Markdown would hide the very
// characters that run (`rm -f *tmp*` in italics, without its stars).
function renderEntryText(entry) {
  const text = String((entry && entry.text) || "");
  if (entry && (entry.isCommand || entry.kind === "userActionRequired")) {
    return `<div class="plain-text">${escapeHtml(text)}</div>`;
  }
  return `<div class="markdown">${renderMarkdown(text)}</div>`;
}

const fenceOpening = /^```([^`]*)$/;
const fenceClosing = "```";

// Fenced blocks: a line of three backticks and an information text opens one, the next line of exactly
// three backticks closes it. Found line by line, with each line's next closing line known up front, so
// openings without a closing cost one look each.
function renderMarkdown(text) {
  const lines = String(text ?? "").replace(/\r\n/g, "\n").split("\n");
  const nextClosing = new Array(lines.length).fill(-1);
  for (let i = lines.length - 2; i >= 0; i -= 1) {
    nextClosing[i] = lines[i + 1] === fenceClosing ? i + 1 : nextClosing[i + 1];
  }
  let html = "";
  let plain = [];
  let i = 0;
  while (i < lines.length) {
    const opening = i < lines.length - 1 ? fenceOpening.exec(lines[i]) : null;
    const closing = opening ? nextClosing[i] : -1;
    if (closing < 0) {
      plain.push(lines[i]);
      i += 1;
      continue;
    }
    html += renderMarkdownBlocks(plain.join("\n"));
    plain = [];
    const info = escapeHtml(opening[1].trim()) || "code";
    const body = lines.slice(i + 1, closing);
    const content = body.length > 0 ? `${body.join("\n")}\n` : "";
    if (info === "diff") html += renderDiffCodeBlock(content);
    else if (info === "mermaid") html += renderCodeBlock(info, content, true);
    else html += renderCodeBlock(info, content, false);
    // What follows the closing line starts after its line feed, as an empty line.
    plain.push("");
    i = closing + 1;
  }
  html += renderMarkdownBlocks(plain.join("\n"));
  return html;
}

const unorderedItem = /^[-*]\s+/;
const orderedItem = /^\d+\.\s+/;
const tableDivider = /^\|[-:|\s]*\|$/;

function isTableRow(line) {
  const trimmed = line.trim();
  return trimmed.length >= 2 && trimmed.startsWith("|") && trimmed.endsWith("|");
}

function renderMarkdownBlocks(text) {
  const lines = String(text ?? "").split("\n");
  let html = "";
  let i = 0;
  while (i < lines.length) {
    const trimmed = lines[i].trim();
    if (!trimmed) {
      i += 1;
      continue;
    }
    const heading = /^(#{1,6})\s+(.+)$/.exec(trimmed);
    if (heading) {
      const level = heading[1].length;
      html += `<h${level}>${renderInline(heading[2])}</h${level}>`;
      i += 1;
      continue;
    }
    if (trimmed.startsWith(">")) {
      const quoted = [];
      while (i < lines.length && lines[i].trim().startsWith(">")) {
        quoted.push(lines[i].trim().replace(/^> ?/, ""));
        i += 1;
      }
      html += `<blockquote>${renderInlineWithBreaks(quoted.join("\n"))}</blockquote>`;
      continue;
    }
    const listType = unorderedItem.test(trimmed) ? "ul" : orderedItem.test(trimmed) ? "ol" : null;
    if (listType) {
      const marker = listType === "ul" ? unorderedItem : orderedItem;
      const items = [];
      while (i < lines.length) {
        const line = lines[i].trim();
        if (marker.test(line)) {
          items.push(`<li>${renderInline(line.replace(marker, ""))}</li>`);
          i += 1;
          continue;
        }
        if (!line) {
          let next = i;
          while (next < lines.length && !lines[next].trim()) next += 1;
          if (next < lines.length && marker.test(lines[next].trim())) {
            i = next;
            continue;
          }
        }
        break;
      }
      html += `<${listType}>${items.join("")}</${listType}>`;
      continue;
    }
    if (isTableRow(lines[i]) && i + 1 < lines.length && tableDivider.test(lines[i + 1].trim())) {
      const rows = [lines[i], lines[i + 1]];
      i += 2;
      while (i < lines.length && isTableRow(lines[i])) {
        rows.push(lines[i]);
        i += 1;
      }
      html += renderTable(rows);
      continue;
    }
    const paragraph = [];
    while (i < lines.length && lines[i].trim()) {
      paragraph.push(lines[i]);
      i += 1;
    }
    html += `<p>${renderInlineWithBreaks(paragraph.join("\n"))}</p>`;
  }
  return html;
}

function tableCells(row) {
  let inner = row.trim();
  if (inner.startsWith("|")) inner = inner.slice(1);
  if (inner.endsWith("|")) inner = inner.slice(0, -1);
  return inner.split("|").map((cell) => cell.trim());
}

function renderTable(lines) {
  const [header, , ...body] = lines;
  const head = tableCells(header)
    .map((cell) => `<th>${renderInline(cell)}</th>`)
    .join("");
  const rows = body
    .map((row) => `<tr>${tableCells(row).map((cell) => `<td>${renderInline(cell)}</td>`).join("")}</tr>`)
    .join("");
  return `<div class="table-wrap"><table><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table></div>`;
}

function codeHeader(title, rawCode) {
  return (
    `<div class="code-header"><span class="code-title">${title}</span>` +
    `<button class="copy-button" type="button" data-code="${escapeHtml(encodeURIComponent(rawCode))}">` +
    `${escapeHtml(label("copy"))}</button></div>`
  );
}

// `language` arrives escaped (the fence's information text).
function renderCodeBlock(language, rawCode, showMermaidNote) {
  const code = String(rawCode ?? "");
  const title = language || "code";
  const note = showMermaidNote ? `<div class="mermaid-note">${escapeHtml(label("diagramNotWired"))}</div>` : "";
  const body = highlightCode(code.replace(/\n$/, ""), unescapeHtml(title));
  return `<div class="code-block">${codeHeader(title, code)}${note}<pre class="code-body"><code>${body}</code></pre></div>`;
}

const keywords = [
  "struct", "class", "enum", "protocol", "extension", "func", "let", "var", "if", "else", "switch", "case",
  "return", "guard", "for", "while", "import", "async", "await", "throws", "throw", "try", "do", "catch",
  "public", "private", "internal", "static", "final", "const", "function", "interface", "type", "export",
  "default",
];
const typeNames = [
  "String", "Int", "Bool", "Double", "Float", "Void", "Any", "Data", "URL", "Date", "Array", "Dictionary",
  "Set", "UUID",
];
const wordPattern = new RegExp(
  `\\b(${keywords.join("|")})\\b|\\b(${typeNames.join("|")})\\b|\\b(true|false|nil|null)\\b|(-?\\b\\d+(?:\\.\\d+)?\\b)`,
  "g",
);
const jsonWordPattern = /\b(true|false|null)\b|(-?\b\d+(?:\.\d+)?\b)/g;

function tokenSpan(kind, text) {
  return `<span class="tok-${kind}">${text}</span>`;
}

// "/*" up to the first "*/" after it. Without a "*/" after an opening there is none after any later
// opening either, so the scan ends there.
function holdBlockComments(code, hold) {
  let out = "";
  let from = 0;
  for (;;) {
    const start = code.indexOf("/*", from);
    if (start < 0) break;
    const end = code.indexOf("*/", start + 2);
    if (end < 0) break;
    out += code.slice(from, start) + hold(code.slice(start, end + 2));
    from = end + 2;
  }
  return out + code.slice(from);
}

// Double- or single-quoted strings on one line, with backslash escapes. A quote that is not closed
// before the line ends fails at the same place for every same quote after it on that stretch, so that
// stretch is not looked at again.
function holdQuotedStrings(code, hold) {
  const failedUntil = { '"': -1, "'": -1 };
  let out = "";
  let from = 0;
  let i = 0;
  while (i < code.length) {
    const quote = code[i];
    if ((quote !== '"' && quote !== "'") || i < failedUntil[quote]) {
      i += 1;
      continue;
    }
    let j = i + 1;
    let closed = false;
    while (j < code.length) {
      const c = code[j];
      if (c === quote) {
        closed = true;
        break;
      }
      if (c === "\n") break;
      if (c === "\\") {
        const next = code[j + 1];
        if (next === undefined || next === "\n" || next === "\r" || next === "\u2028" || next === "\u2029") break;
        j += 2;
        continue;
      }
      j += 1;
    }
    if (!closed) {
      failedUntil[quote] = j;
      i += 1;
      continue;
    }
    out += code.slice(from, i) + hold(code.slice(i, j + 1));
    from = j + 1;
    i = j + 1;
  }
  return out + code.slice(from);
}

function highlightCode(rawCode, language) {
  let lang = String(language ?? "").trim().toLowerCase();
  if (lang === "js") lang = "javascript";
  if (lang === "ts" || lang === "tsx" || lang === "jsx") lang = "typescript";
  const spans = [];
  const hold = (kind) => (match) => {
    spans.push(tokenSpan(kind, escapeText(match)));
    return `\uE000TOK${spans.length - 1}\uE001`;
  };
  let code = String(rawCode ?? "");
  code = holdBlockComments(code, hold("comment"));
  code = code.replace(/\/\/[^\n]*/g, hold("comment"));
  code = code.replace(/(^|\s)#[^\n]*/g, hold("comment"));
  code = holdQuotedStrings(code, hold("string"));
  code = escapeText(code);
  if (lang === "json") {
    code = code.replace(jsonWordPattern, (match, boolean) =>
      tokenSpan(boolean ? "boolean" : "number", match),
    );
  } else {
    code = code.replace(wordPattern, (match, keyword, type, boolean) =>
      tokenSpan(keyword ? "keyword" : type ? "type" : boolean ? "boolean" : "number", match),
    );
  }
  return code.replace(/\uE000TOK(\d+)\uE001/g, (_, index) => spans[Number(index)]);
}

// One line of an application diff: its kind, marker, shown number, the number gap detection uses (none for
// "?" numbers), and the code; `hidden` for a blank context line.
function parseDiffLine(line) {
  let kind = "context";
  let marker = "";
  let rest = String(line ?? "");
  if (rest.startsWith("+ ")) {
    kind = "add";
    marker = "+";
    rest = rest.slice(2);
  } else if (rest.startsWith("- ")) {
    kind = "remove";
    marker = "\u2212";
    rest = rest.slice(2);
  } else if (rest.startsWith("  ")) {
    rest = rest.slice(2);
  }
  let number = "";
  let counted = null;
  let code = rest;
  const numbered = /^(\??)(\d+) ([\s\S]*)$/.exec(rest);
  if (numbered) {
    number = numbered[1] + numbered[2];
    counted = numbered[1] ? null : Number(numbered[2]);
    code = numbered[3];
  }
  code = code.replace(/\t/g, "    ");
  return {
    kind,
    marker,
    number: kind === "remove" ? "" : number,
    counted,
    code,
    hidden: kind === "context" && !code.trim(),
  };
}

function diffRow(parsed) {
  return (
    `<div class="diff-row diff-${parsed.kind}"><span class="diff-marker">${parsed.marker}</span>` +
    `<span class="diff-lineno">${escapeText(parsed.number)}</span><span class="diff-sep"></span>` +
    `<span class="diff-code">${escapeText(parsed.code)}</span></div>`
  );
}

function renderDiffLine(line) {
  const parsed = parseDiffLine(line);
  return parsed.hidden ? "" : diffRow(parsed);
}

function renderDiffCodeBlock(rawCode) {
  const raw = String(rawCode ?? "");
  const lines = raw.replace(/\n$/, "").split("\n");
  let rows = "";
  let previous = null;
  for (const line of lines) {
    const parsed = parseDiffLine(line);
    // A hidden blank line still holds its number, so it opens no gap.
    if (parsed.counted !== null) {
      if (previous !== null && parsed.counted > previous + 1 && !parsed.hidden) {
        rows += '<div class="diff-gap"></div>';
      }
      previous = parsed.counted;
    }
    if (!parsed.hidden) rows += diffRow(parsed);
  }
  return `<div class="diff-block">${codeHeader("diff", raw)}<div class="diff-body"><div class="diff-grid">${rows}</div></div></div>`;
}

function fileChangeTitle(entry) {
  const change = (entry && entry.fileChange) || {};
  return change.displayPath || change.path || label("fileChange");
}

function fileChangeRevisions(change) {
  if (Array.isArray(change.revisions) && change.revisions.length > 0) return change.revisions;
  return [{ additions: change.additions, deletions: change.deletions, diff: change.diff, createdAt: "" }];
}

function editCountText(count) {
  return (label("fileChangeEdits") || "%@ edits").replace("%@", String(count));
}

function renderFileChangeCard(entry) {
  const change = entry.fileChange || {};
  const revisions = Array.isArray(change.revisions) ? change.revisions.length : 0;
  const edits = revisions >= 2 ? `<span class="fc-count fc-edits">${escapeHtml(editCountText(revisions))}</span>` : "";
  return (
    `<button class="file-change-card" type="button" data-entry-id="${escapeHtml(entry.id)}">` +
    `<span class="fc-title">${escapeHtml(fileChangeTitle(entry))}</span><span class="fc-counters">` +
    `<span class="fc-count fc-add">+${Number(change.additions) || 0}</span>` +
    `<span class="fc-count fc-remove">-${Number(change.deletions) || 0}</span>${edits}</span></button>`
  );
}

// The viewer's list of revisions of one file change.
function renderRevisionList(entry) {
  const change = entry.fileChange || {};
  const revisions = fileChangeRevisions(change);
  const additions = revisions.reduce((sum, revision) => sum + (Number(revision.additions) || 0), 0);
  const deletions = revisions.reduce((sum, revision) => sum + (Number(revision.deletions) || 0), 0);
  let html =
    `<div class="revision-total"><span>${escapeHtml(label("fileChangeTotal"))}</span>` +
    `<span>${escapeHtml(editCountText(revisions.length))} · +${additions} / -${deletions}</span></div>`;
  revisions.forEach((revision, index) => {
    html +=
      `<button class="revision-card" type="button" data-entry-id="${escapeHtml(entry.id)}" data-revision="${index}">` +
      `<span class="revision-text"><span class="revision-title">${escapeHtml(label("fileChangeRevision"))} ${index + 1}</span>` +
      `<span class="revision-time">${escapeHtml(revision.createdAt || "")}</span></span>` +
      `<span class="fc-counters"><span class="fc-count fc-add">+${Number(revision.additions) || 0}</span>` +
      `<span class="fc-count fc-remove">-${Number(revision.deletions) || 0}</span></span></button>`;
  });
  return html;
}

function renderRevisionDiff(revision) {
  const diff = String((revision && revision.diff) || "").trim();
  return diff ? renderDiffCodeBlock(diff) : `<p class="no-diff">${escapeHtml(label("noDiffPreview"))}</p>`;
}

if (typeof module !== "undefined") {
  module.exports = {
    setRenderLabels,
    escapeHtml,
    withSymbols,
    symbolMarkup,
    renderInline,
    renderMarkdown,
    renderMarkdownBlocks,
    renderEntryText,
    renderTable,
    renderCodeBlock,
    highlightCode,
    renderDiffCodeBlock,
    renderDiffLine,
    renderFileChangeCard,
    renderRevisionList,
    renderRevisionDiff,
    fileChangeTitle,
    fileChangeRevisions,
    editCountText,
  };
}
