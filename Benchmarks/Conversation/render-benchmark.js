"use strict";

// How long the conversation page's renderer takes over hostile text, at a quarter and at a whole
// megabyte: a linear renderer takes about four times as long for four times the text.
//   node Benchmarks/Conversation/render-benchmark.js
const path = require("node:path");
const render = require(path.join(__dirname, "../../Resources/web/conversation/render.js"));

const inputs = {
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

function best(text) {
  render.renderMarkdown(text.slice(0, 4096));
  let fastest = Infinity;
  for (let run = 0; run < 3; run += 1) {
    const started = process.hrtime.bigint();
    render.renderMarkdown(text);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - started) / 1e6);
  }
  return fastest;
}

for (const [name, unit] of Object.entries(inputs)) {
  const whole = unit.repeat(Math.ceil((1 << 20) / unit.length)).slice(0, 1 << 20);
  const quarter = best(whole.slice(0, 1 << 18));
  const all = best(whole);
  console.log(`${name.padEnd(34)} 256 KB ${quarter.toFixed(0).padStart(6)} ms   1 MB ${all.toFixed(0).padStart(6)} ms`);
}
