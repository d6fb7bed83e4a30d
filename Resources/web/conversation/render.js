"use strict";

// The conversation page's text rendering: a small fixed dialect of Markdown, lightly coloured code, numbered
// diff grids and file-change cards. Every function returns markup and touches no document, so the same file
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
const TAG_OPEN = "\uE100";
const TAG_CLOSE = "\uE101";
const tagMarkers = new RegExp(`[${TAG_OPEN}${TAG_CLOSE}]`, "g");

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
  html = html.replace(/`([^`]+)`/g, (_, code) => `${hold("<code>")}${code}${hold("</code>")}`);
  html = html.replace(/\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/g, (whole, caption, address) => {
    const href = safeWebAddress(unescapeHtml(address));
    if (!href) return whole;
    return `${hold(`<a href="${escapeHtml(href)}">`)}${caption}${hold("</a>")}`;
  });
  html = html.replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>");
  html = html.replace(/\*([^*]+)\*/g, "<em>$1</em>");
  return html.replace(new RegExp(`${TAG_OPEN}(\\d+)${TAG_CLOSE}`, "g"), (_, index) => tags[Number(index)]);
}

function renderInlineWithBreaks(text) {
  return renderInline(text).replace(/\n/g, "<br>");
}

const fencePattern = /(^|\n)```([^`\n]*)\n([\s\S]*?\n)?```(?=\n|$)/g;

function renderMarkdown(text) {
  const source = String(text ?? "").replace(/\r\n/g, "\n");
  let html = "";
  let last = 0;
  for (const match of source.matchAll(fencePattern)) {
    const start = match.index + match[1].length;
    html += renderMarkdownBlocks(source.slice(last, start));
    const info = escapeHtml(match[2].trim()) || "code";
    const content = match[3] || "";
    if (info === "diff") html += renderDiffCodeBlock(content);
    else if (info === "mermaid") html += renderCodeBlock(info, content, true);
    else html += renderCodeBlock(info, content, false);
    last = match.index + match[0].length;
  }
  html += renderMarkdownBlocks(source.slice(last));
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
  code = code.replace(/\/\*[\s\S]*?\*\//g, hold("comment"));
  code = code.replace(/\/\/[^\n]*/g, hold("comment"));
  code = code.replace(/(^|\s)#[^\n]*/g, hold("comment"));
  code = code.replace(/"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'/g, hold("string"));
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
    hidden: kind === "context" && numbered !== null && !code.trim(),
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
  return (label("fileChangeEdits") || "%d edits").replace("%d", String(count));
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
    renderInline,
    renderMarkdown,
    renderMarkdownBlocks,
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
