"use strict";

// The embedded terminal: one emulator that shows what the application writes and reports what the user
// types, how large the emulator is and how much of the output it has taken. The application reaches it
// through window.corvaneTerminalWrite, window.corvaneTerminalFit and window.corvaneTerminalTakeKeys; it
// answers through the "terminalHost" object of the web channel.

const term = new Terminal({
  // The rows the shell writes reach a screen reader through the emulator's own accessible copy of them.
  screenReaderMode: true,
  cursorBlink: true,
  convertEol: false,
  fontFamily: "ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace",
  fontSize: 12,
  scrollback: 8000,
  theme: {
    background: "#15171a",
    foreground: "#e8edf2",
    cursor: "#7ab7ff",
    selectionBackground: "#4f8cff55",
    black: "#0f1115",
    red: "#ff7b72",
    green: "#7ee787",
    yellow: "#f2cc60",
    blue: "#79c0ff",
    magenta: "#d2a8ff",
    cyan: "#76e3ea",
    white: "#e8edf2",
    brightBlack: "#8b949e",
    brightRed: "#ffa198",
    brightGreen: "#aff5b4",
    brightYellow: "#f8e3a1",
    brightBlue: "#a5d6ff",
    brightMagenta: "#e6ccff",
    brightCyan: "#b3f0ff",
    brightWhite: "#ffffff",
  },
});
const fitAddon = new FitAddon.FitAddon();
term.loadAddon(fitAddon);
term.open(document.getElementById("terminal"));

// The channel connects after the page has loaded; what the emulator reports before that waits here.
let host = null;
const waiting = [];

function post(name, body) {
  if (host) {
    host[name](body);
  } else {
    waiting.push([name, body]);
  }
}

new QWebChannel(qt.webChannelTransport, (channel) => {
  host = channel.objects.terminalHost;
  for (const [name, body] of waiting.splice(0)) {
    host[name](body);
  }
  // The application starts the shell once it has this size: it is the fitted one, not the emulator's
  // first. A fit that left the emulator at its first size raised no resize event of its own.
  fitAddon.fit();
  host.terminalResize({ cols: term.cols, rows: term.rows });
});

term.onData((data) => post("terminalInput", data));

// F6 leaves the terminal for the window's next control, Shift+F6 for the one before: every other key,
// Tab and Escape among them, belongs to the shell. The view's accessible description and tooltip say so.
term.attachCustomKeyEventHandler((event) => {
  if (event.key !== "F6" || event.ctrlKey || event.altKey || event.metaKey) return true;
  if (event.type === "keydown") post("terminalLeave", event.shiftKey ? "backward" : "forward");
  event.preventDefault();
  return false;
});
term.onResize(({ cols, rows }) => post("terminalResize", { cols, rows }));

let fitFrame = 0;

function fit() {
  if (fitFrame) {
    cancelAnimationFrame(fitFrame);
  }
  fitFrame = requestAnimationFrame(() => {
    fitFrame = 0;
    fitAddon.fit();
    term.focus();
  });
}

// Every write is acknowledged once the emulator has parsed it: the application holds the shell's output
// back while too much is still waiting here, rather than let the emulator drop what it cannot keep.
window.corvaneTerminalWrite = (data) => term.write(data, () => post("terminalWritten", data.length));

// What the output added to the rows since the application last read them, for the terminal's accessible
// text: a marker follows the row the last read ended on (through scrolling and the scrollback's trimming),
// and what was read of that row is kept, so a row the shell rewrote in place (a progress line, a prompt
// redrawn after a key) is told as such. A read costs at most `limit` rows, however much came meanwhile.
// The answer: how many characters of what was told last to take back, and the text that follows them;
// null where there is nothing to tell (a full-screen program on the alternate screen is not a stream).
let readMarker = null;
let readRowText = "";

window.corvaneTerminalRead = (limit) => {
  const buffer = term.buffer.active;
  if (buffer.type !== "normal") return null;
  const end = buffer.baseY + buffer.cursorY;
  let start = readMarker && !readMarker.isDisposed ? readMarker.line : -1;
  let told = readRowText;
  if (start < 0 || start > end || end - start >= limit) {
    // The row last read is gone or far behind: what lay between is not told, and the text starts afresh.
    start = Math.max(0, end - limit + 1);
    told = null;
  }
  let text = "";
  let endRowAt = 0;
  for (let y = start; y <= end; ++y) {
    const line = buffer.getLine(y);
    if (!line) continue;
    const next = buffer.getLine(y + 1);
    const continued = y < end && next && next.isWrapped;
    if (y > start && !line.isWrapped) text += "\n";
    if (y === end) endRowAt = text.length;
    text += line.translateToString(!continued);
  }
  if (readMarker) readMarker.dispose();
  readMarker = term.registerMarker(0);
  readRowText = readMarker ? text.slice(endRowAt) : "";
  if (told === null) return { takeBack: 0, text: "\n" + text };
  let same = 0;
  while (same < told.length && same < text.length && told[same] === text[same]) ++same;
  return { takeBack: told.length - same, text: text.slice(same) };
};
window.corvaneTerminalFit = fit;
// The application holds the keys typed while the page loads and sends them once this has run: they must
// find the emulator focused, not the page's body, or they are lost.
window.corvaneTerminalTakeKeys = () => {
  term.focus();
  return document.activeElement === term.textarea;
};

window.addEventListener("resize", fit);
new ResizeObserver(fit).observe(document.body);
fit();
