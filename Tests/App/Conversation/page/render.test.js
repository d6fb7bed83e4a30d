"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const render = require(path.join(process.env.CONVERSATION_PAGE_DIR, "render.js"));

// The page's labels as the English string table has them ("web.<name>"), so a label that lost its
// placeholder shows here as it would on screen.
const englishTable = JSON.parse(
  fs.readFileSync(path.join(process.env.CONVERSATION_PAGE_DIR, "../../Localization/en/App.json"), "utf8"),
);
const englishLabels = {};
for (const [key, value] of Object.entries(englishTable)) {
  if (key.startsWith("web.")) englishLabels[key.slice(4)] = value;
}
render.setRenderLabels(englishLabels);

test("inline rules", () => {
  const cases = [
    ["**bold** and *soft*", "<strong>bold</strong> and <em>soft</em>"],
    ["[site](https://example.com/a)", '<a href="https://example.com/a">site</a>'],
    ["[site](ftp://example.com/a)", "[site](ftp://example.com/a)"],
    ["`a **b** c`", "<code>a <strong>b</strong> c</code>"],
    ["1 < 2 & \"q\"", "1 &lt; 2 &amp; &quot;q&quot;"],
    ["snake_case_name", "snake_case_name"],
  ];
  for (const [source, expected] of cases) assert.equal(render.renderInline(source), expected, source);
});

test("an approval and a typed line show the characters they hold; an answer is Markdown", () => {
  const approval =
    "Codex command approval\n\ncommand: rm -f *tmp* && echo **x** `id` [text](https://example.com/a)\n" +
    "```diff\n+ 1 a\n```\n# not a heading\n- not a list";
  const escaped = approval.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  for (const entry of [{ kind: "userActionRequired", text: approval }, { isCommand: true, text: approval }]) {
    assert.equal(render.renderEntryText(entry), `<div class="plain-text">${escaped}</div>`, JSON.stringify(entry).slice(0, 40));
  }
  assert.equal(
    render.renderEntryText({ kind: "finalResponse", text: "**x** and *tmp*" }),
    '<div class="markdown"><p><strong>x</strong> and <em>tmp</em></p></div>',
  );
});

test("hostile link addresses never add an attribute", () => {
  for (const source of ['[x](https://a"onmouseover="y)', "[x](https://a'onmouseover='y)", "[x](javascript:alert(1))"]) {
    const html = render.renderInline(source);
    assert.ok(!/onmouseover=["']/.test(html), html);
    assert.ok(!/href="javascript/.test(html), html);
    const attributes = [...html.matchAll(/<a ([^>]*)>/g)].map((match) => match[1]);
    for (const attribute of attributes) assert.match(attribute, /^href="[^"]*"$/);
  }
});

test("emphasis never lands inside a generated tag", () => {
  const html = render.renderInline("[a](https://x.test/*y*/z) and *w*");
  assert.equal(html, '<a href="https://x.test/*y*/z">a</a> and <em>w</em>');
});

test("fences", () => {
  const diffFence = render.renderMarkdown("```Diff\n+ 1 a\n```");
  assert.match(diffFence, /<div class="code-block">/);
  assert.match(diffFence, /<span class="code-title">Diff<\/span>/);
  assert.match(render.renderMarkdown("```\nx\n```"), /<span class="code-title">code<\/span>/);
  assert.match(render.renderMarkdown("```diff\n+ 1 a\n```"), /<div class="diff-block">/);
  assert.match(render.renderMarkdown("```mermaid\ngraph\n```"), /mermaid-note/);
  // A closing fence with text after it is no fence: the lines stay paragraph text.
  const open = render.renderMarkdown("```js\nlet a = 1\n``` trailing");
  assert.ok(!open.includes("code-block"), open);
  assert.match(open, /^<p>/);
  // Text around a block is Markdown.
  assert.equal(
    render.renderMarkdown("# T\r\n```\nx\n```\nafter"),
    '<h1>T</h1><div class="code-block"><div class="code-header"><span class="code-title">code</span>' +
      `<button class="copy-button" type="button" data-code="x%0A">${englishLabels.copy}</button></div>` +
      '<pre class="code-body"><code>x</code></pre></div><p>after</p>',
  );
});

test("blocks", () => {
  const cases = [
    ["1. a\n\n2. b", "<ol><li>a</li><li>b</li></ol>"],
    ["1. a\n- b", "<ol><li>a</li></ol><ul><li>b</li></ul>"],
    ["text\n# not a heading", "<p>text<br># not a heading</p>"],
    ["> one\n>two", "<blockquote>one<br>two</blockquote>"],
    ["## Title *x*", "<h2>Title <em>x</em></h2>"],
    [
      "| a | b |\n|:--|--:|\n| 1 | **2** |\n| 3 |",
      '<div class="table-wrap"><table><thead><tr><th>a</th><th>b</th></tr></thead><tbody>' +
        "<tr><td>1</td><td><strong>2</strong></td></tr><tr><td>3</td></tr></tbody></table></div>",
    ],
  ];
  for (const [source, expected] of cases) assert.equal(render.renderMarkdownBlocks(source), expected, source);
});

test("code colouring", () => {
  const js = render.highlightCode('const url = "https://a.test"; // done', "js");
  assert.equal(
    js,
    '<span class="tok-keyword">const</span> url = "https:<span class="tok-comment">//a.test"; // done</span>',
  );
  assert.equal(
    render.highlightCode('{"a": true, "n": -1.5}', "json"),
    '{<span class="tok-string">"a"</span>: <span class="tok-boolean">true</span>, ' +
      '<span class="tok-string">"n"</span>: <span class="tok-number">-1.5</span>}',
  );
  assert.equal(
    render.highlightCode("x = 1 # note <b>\nlet s: String", "swift"),
    'x = <span class="tok-number">1</span><span class="tok-comment"> # note &lt;b&gt;</span>\n' +
      '<span class="tok-keyword">let</span> s: <span class="tok-type">String</span>',
  );
  // Words inside a token or a longer word are left alone.
  assert.equal(render.highlightCode("/* if */ iffy", "c"), '<span class="tok-comment">/* if */</span> iffy');
});

function rows(html) {
  return [...html.matchAll(/class="diff-(row diff-\w+|gap)"/g)].map((match) => match[1].replace("row diff-", ""));
}

test("diff gaps and rows", () => {
  assert.deepEqual(rows(render.renderDiffCodeBlock("  3 a\n  4 b\n  9 c")), ["context", "context", "gap", "context"]);
  assert.deepEqual(rows(render.renderDiffCodeBlock("  3 a\n  4 b\n- 5 c\n  6 d")), ["context", "context", "remove", "context"]);
  assert.deepEqual(rows(render.renderDiffCodeBlock("+ 1 a\n+ ?7 b\n+ 2 c")), ["add", "add", "add"]);
  // A blank context line is not drawn, with a number or without.
  assert.deepEqual(rows(render.renderDiffCodeBlock("  1 a\n  2   \n  3 b")), ["context", "context"]);
  assert.deepEqual(rows(render.renderDiffCodeBlock("  a\n  \n\n   \n+ b")), ["context", "add"]);
  const removed = render.renderDiffLine("- 12 gone\there");
  assert.match(removed, /diff-remove/);
  assert.match(removed, /<span class="diff-marker">\u2212<\/span><span class="diff-lineno"><\/span>/);
  assert.match(removed, /gone    here/);
  assert.match(render.renderDiffLine("loose <line>"), /<span class="diff-lineno"><\/span><span class="diff-sep"><\/span><span class="diff-code">loose &lt;line&gt;<\/span>/);
});

test("file-change card and viewer bodies", () => {
  const revisions = [1, 2, 3].map((n) => ({ additions: n, deletions: 1, diff: "", createdAt: `10:0${n}` }));
  const entry = { id: 'E"1', fileChange: { path: "/p/a.txt", additions: 6, deletions: 3, revisions } };
  const card = render.renderFileChangeCard(entry);
  assert.match(card, /data-entry-id="E&quot;1"/);
  assert.match(card, />\/p\/a.txt</);
  assert.match(card, />3 edits</);
  assert.match(render.renderRevisionList(entry), /3 edits · \+6 \/ -3/);
  assert.equal(render.fileChangeRevisions({ additions: 1, deletions: 0, diff: "+ 1 a" }).length, 1);
  assert.equal(render.renderRevisionDiff({ diff: "  \n" }), `<p class="no-diff">${englishLabels.noDiffPreview}</p>`);
  assert.ok(!render.renderFileChangeCard({ id: "x", fileChange: { revisions: [revisions[0]] } }).includes("edits"));
});

// Text an agent or a pasted log can hold, a megabyte of each. How long each rule takes is the
// benchmark's to tell (Benchmarks/Conversation/render-benchmark.js); here every rule must come through a
// megabyte at all (a rule that turns quadratic again runs past the test's time limit) and leave nothing in
// the page but the elements the renderer writes itself.
const adversarial = {
  "unclosed links": "[a](http://",
  "link openings": "](http://",
  "unclosed captions": "[a",
  "brackets": "[",
  "emphasis runs": "**a",
  "single stars": "*",
  "backticks": "`a",
  "unclosed fences": "```a\n```b\n",
  "nested quotes": ">>>>>>>> q\n",
  "a one-line quote": ">",
  "list items and gaps": "- a\n\n\n",
  "table-like rows": "| a |\n",
  "code: unclosed strings": '```js\n' + '"\\"'.repeat(64) + "'\n",
  "code: unclosed comments": "```c\n/*/*\n",
  "code: escaped quotes on one line": '```js\n"\\"\\"',
  "diff rows": "```diff\n+ 1 a\n  \n",
  "markup": "<script>alert(1)</script><img src=x onerror=alert(1)>",
};
const writtenElements = ["a", "blockquote", "br", "button", "circle", "code", "div", "em", "h1", "h2", "h3", "h4",
  "h5", "h6", "li", "ol", "p", "path", "pre", "rect", "span", "strong", "svg", "table", "tbody", "td", "th", "thead",
  "tr", "ul"];
// An opening or closing tag whose whole name (up to a blank, ">" or "/") is none of those, an empty name
// included. Only such tags are matched: collecting every tag of megabytes of output cost as much as
// rendering it.
const foreignTag = new RegExp(`<(?!\\/?(?:${writtenElements.join("|")})(?:[\\s>/]|$))\\/?([^\\s>/]*)`, "g");

test("every rule comes through a megabyte of hostile text with only its own markup", () => {
  const size = 1024 * 1024;
  for (const [name, unit] of Object.entries(adversarial)) {
    const text = unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
    const html = render.renderMarkdown(text);
    assert.ok(html.length >= size / 4, `${name}: ${html.length} characters of output`);
    const foreign = [...html.matchAll(foreignTag)].map((match) => match[1]);
    assert.deepEqual([...new Set(foreign)], [], name);
  }
});

test("labels with counts show the count", () => {
  assert.equal(render.editCountText(4), englishLabels.fileChangeEdits.replace("%@", "4"));
  assert.ok(render.editCountText(4).includes("4"), render.editCountText(4));
});

test("pictographs are drawn with the program's symbols, not a font", () => {
  for (const source of ["\u{1F5D1} 1. old project", "\u{1F5D1}\uFE0F", "**\u{1F4CE}** and `\u{1F5BC}`"]) {
    const html = render.renderInline(source);
    const drawnText = html.replace(/<[^>]*>/g, "");
    assert.ok(!/[\u{1F4CE}\u{1F5BC}\u{1F5D1}\uFE0F]/u.test(drawnText), html);
    assert.match(html, /<svg class="symbol" viewBox="0 0 24 24" role="img" aria-label="[^"]+">/);
  }
  assert.equal(render.withSymbols("plain"), "plain");
});
