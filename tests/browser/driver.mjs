// Drives Debian's chromium for the end-to-end test of the web page, one
// JSON command a line on standard input, one JSON answer or event a line
// on standard output:
//   {"id", "op": "open", "tab", "url"}      a new tab on the page; with
//       "viewport": {"width", "height"} and "touch": true, in a window of
//       its own of that size, a phone's (a touch screen, no mouse)
//   {"id", "op": "keys", "tab", "keys"}     typed as a person types them
//   {"id", "op": "tap", "tab", "selector"}  the element tapped on a touch screen
//   {"id", "op": "eval", "tab", "expr"}     an expression in the tab
//   {"id", "op": "screenshot", "tab", "path"}
//   {"id", "op": "close", "tab"}            the tab closed as a person closes it
//   {"id", "op": "quit"}
// Answers: {"id", "ok": true, "value"} or {"id", "ok": false, "error"}.
// Events: {"event": "screen", "tab", "rows": [25 strings], "cursor": [x, y],
// "state", "node"}, read from the terminal's own buffer whenever it changed.
import { chromium } from "playwright-core";
import { createInterface } from "node:readline";
import { execFileSync } from "node:child_process";

function findChromium() {
  if (process.env.QUIZZARO_CHROMIUM) return process.env.QUIZZARO_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", 'command -v "$0"', name]).toString().trim();
    } catch (e) {
      // not this one
    }
  }
  throw new Error("no chromium on PATH (set QUIZZARO_CHROMIUM)");
}

function emit(message) {
  process.stdout.write(JSON.stringify(message) + "\n");
}

// In each tab: the screen as the terminal holds it, pushed after each
// write the terminal has parsed and at each change of the page's state.
const pushScreens = () => {
  document.addEventListener("DOMContentLoaded", () => {
    const page = window.quizzaro;
    if (!page) return;
    let queued = false;
    const push = () => {
      queued = false;
      const buffer = page.term.buffer.active;
      const rows = [];
      for (let y = 0; y < page.term.rows; y++) {
        const line = buffer.getLine(buffer.baseY + y);
        rows.push(line ? line.translateToString(true) : "");
      }
      window.__quizzaroScreen(rows, [buffer.cursorX + 1, buffer.cursorY + 1], page.state, page.node);
    };
    const soon = () => {
      if (!queued) {
        queued = true;
        setTimeout(push, 0);
      }
    };
    page.term.onWriteParsed(soon);
    document.addEventListener("quizzaro:state", soon);
    soon();
  });
};

const KEYS = { "\r": "Enter", "\n": "Enter", "\b": "Backspace", "\x7f": "Backspace", "\x1b": "Escape" };

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  // The sandbox stays on, but root cannot have it.
  chromiumSandbox: !(process.getuid && process.getuid() === 0),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
// The screens arrive under the name of their tab.
async function newContext(options) {
  const made = await browser.newContext(options);
  await made.exposeFunction("__quizzaroScreenOf", (tab, rows, cursor, state, node) => {
    emit({ event: "screen", tab, rows, cursor, state, node });
  });
  return made;
}
const context = await newContext({ viewport: { width: 1000, height: 640 } });
const tabs = new Map();

async function run(command) {
  const tab = tabs.get(command.tab);
  switch (command.op) {
    case "open": {
      const own = command.viewport
        ? await newContext({ viewport: command.viewport, hasTouch: !!command.touch,
                             isMobile: !!command.touch })
        : null;
      const page = await (own || context).newPage();
      if (own) page.on("close", () => own.close());
      tabs.set(command.tab, page);
      // Each tab's pushes carry its name.
      await page.addInitScript(`window.__quizzaroScreen = (...a) =>
          window.__quizzaroScreenOf(${JSON.stringify(command.tab)}, ...a);`);
      await page.addInitScript(`(${pushScreens})()`);
      page.on("pageerror", (e) => emit({ event: "error", tab: command.tab, message: String(e) }));
      await page.goto(command.url);
      return page.url();
    }
    case "keys":
      for (const ch of command.keys) {
        if (KEYS[ch]) await tab.keyboard.press(KEYS[ch]);
        else await tab.keyboard.type(ch);
      }
      return null;
    case "tap":
      await tab.tap(command.selector);
      return null;
    case "eval":
      return await tab.evaluate(command.expr);
    case "screenshot":
      await tab.screenshot({ path: command.path });
      return command.path;
    case "close":
      await tab.close();
      tabs.delete(command.tab);
      return null;
    case "quit":
      await browser.close();
      return null;
    default:
      throw new Error("no such op: " + command.op);
  }
}

emit({ event: "ready", version: browser.version() });
const input = createInterface({ input: process.stdin });
for await (const text of input) {
  let command;
  try {
    command = JSON.parse(text);
  } catch (e) {
    emit({ ok: false, error: "not JSON: " + text });
    continue;
  }
  try {
    emit({ id: command.id, ok: true, value: await run(command) });
  } catch (e) {
    emit({ id: command.id, ok: false, error: String(e && e.stack || e) });
  }
  if (command.op === "quit") break;
}
process.exit(0);
