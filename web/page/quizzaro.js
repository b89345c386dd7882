// The game in the browser: an 80 x 25 terminal in the PC's sixteen colours
// on one WebSocket to zorbdoor. The server sends the screen as UTF-8 in
// binary frames and notes in text frames ({"node": N}, {"busy": N}); keys
// go back as typed, Backspace as the BS a BBS expects. The terminal keeps
// its 80 x 25 at any width: the font is sized to the window. On a touch
// screen the game's keys are buttons under it.
(function () {
  "use strict";

  const COLUMNS = 80;
  const ROWS = 25;
  const LARGEST_FONT = 18;
  const SMALLEST_FONT = 4;

  // The sixteen colours of the PC's text screen, in ANSI order.
  const theme = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };

  const term = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    scrollback: 0,
    theme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontSize: LARGEST_FONT,
    lineHeight: 1.0,
    fontWeight: "normal",
    fontWeightBold: "normal",       // bold is the bright colour, as on a PC
    drawBoldTextInBrightColors: true,
    cursorBlink: true,
    cursorStyle: "underline",
  });
  term.open(document.getElementById("terminal"));

  // The terminal brightens bold only for the eight palette colours, not for
  // its default foreground, while a PC has no default: after a reset the
  // colour is light grey (7), and bold on it is white (15). So every reset
  // of the foreground is sent on as "7": a stream filter on SGR sequences,
  // which may come split across frames.
  const sgr = (function () {
    const ESC = 0x1b, LBRACKET = 0x5b, M = 0x6d;
    let state = 0;      // 0 text, 1 after ESC, 2 in a control sequence
    let held = [];      // the sequence so far
    function rewrite(params) {
      const out = [];
      const items = params.length ? params.split(";") : [""];
      for (let i = 0; i < items.length; i++) {
        const p = items[i];
        if (p === "38" || p === "48") {
          // Extended colours: their numbers are not resets.
          const take = items[i + 1] === "5" ? 3 : items[i + 1] === "2" ? 5 : 1;
          out.push(...items.slice(i, i + take));
          i += take - 1;
        } else if (p === "" || Number(p) === 0) {
          out.push("0", "37");
        } else if (Number(p) === 39) {
          out.push("37");
        } else {
          out.push(p);
        }
      }
      return out.join(";");
    }
    return function filter(bytes) {
      const out = [];
      for (const b of bytes) {
        if (state === 0) {
          if (b === ESC) {
            state = 1;
            held = [b];
          } else {
            out.push(b);
          }
        } else if (state === 1) {
          held.push(b);
          if (b === LBRACKET) {
            state = 2;
          } else {
            out.push(...held);
            state = 0;
          }
        } else {
          held.push(b);
          if (b >= 0x40 && b <= 0x7e) {
            const body = held.slice(2, -1);
            const plain = body.every((c) => (c >= 0x30 && c <= 0x39) || c === 0x3b);
            if (b === M && plain) {
              const text = "\x1b[" + rewrite(String.fromCharCode(...body)) + "m";
              for (let i = 0; i < text.length; i++) out.push(text.charCodeAt(i));
            } else {
              out.push(...held);
            }
            state = 0;
          } else if (held.length > 64) {
            out.push(...held);   // not a sequence this filter knows: as it came
            state = 0;
          }
        }
      }
      return new Uint8Array(out);
    };
  })();
  term.write("\x1b[0;37m");

  const page = { term, state: "connecting", node: null, nodes: null, fontSize: LARGEST_FONT };
  window.quizzaro = page;

  const line = document.getElementById("line");
  const notice = document.getElementById("notice");
  const screen = document.getElementById("screen");
  const keys = document.getElementById("keys");

  // The largest font (up to the desktop's 18 px) at which all 80 columns
  // and 25 rows fit the window, the on-screen keys below them included.
  function fit() {
    const style = getComputedStyle(screen);
    const frame = screen.offsetWidth - screen.clientWidth + parseFloat(style.paddingLeft) +
        parseFloat(style.paddingRight);
    const width = document.documentElement.clientWidth - frame -
        2 * parseFloat(getComputedStyle(document.querySelector("main")).paddingLeft);
    const below = (keys.offsetParent ? keys.offsetHeight : 0) +
        document.getElementById("status").offsetHeight + 48;
    const height = window.innerHeight - below;
    const rows = () => document.querySelector("#terminal .xterm-screen").getBoundingClientRect();
    let size = LARGEST_FONT;
    for (;;) {
      term.options.fontSize = size;
      const box = rows();
      if ((box.width <= width && box.height <= height) || size <= SMALLEST_FONT) break;
      // Glyph cells grow with the font: one step straight to the size that
      // fits, then half points down should rounding leave it a pixel over.
      const next = Math.min(size * width / box.width, size * height / box.height);
      size = Math.max(SMALLEST_FONT, Math.min(size - 0.5, Math.floor(next * 2) / 2));
    }
    page.fontSize = size;
  }
  fit();
  window.addEventListener("resize", fit);
  if (document.fonts) document.fonts.ready.then(fit);

  function setState(state) {
    page.state = state;
    document.body.dataset.state = state;
    document.dispatchEvent(new CustomEvent("quizzaro:state", { detail: state }));
  }

  function show(title, text) {
    document.getElementById("notice-title").textContent = title;
    document.getElementById("notice-text").textContent = text;
    // Nothing of the ended call shows through: no cursor behind the notice.
    term.options.cursorBlink = false;
    term.write("\x1b[?25l");
    notice.hidden = false;
    document.getElementById("again").focus();
  }

  document.getElementById("again").addEventListener("click", () => location.reload());

  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const ws = new WebSocket(scheme + location.host + "/call", "quizzaro");
  ws.binaryType = "arraybuffer";
  const encoder = new TextEncoder();

  function send(text) {
    if (ws.readyState !== WebSocket.OPEN) return;
    ws.send(encoder.encode(text));
  }

  ws.addEventListener("open", () => {
    line.textContent = "Connected, waiting for a node\u2026";
    setState("connected");
  });

  ws.addEventListener("message", (event) => {
    if (typeof event.data !== "string") {
      term.write(sgr(new Uint8Array(event.data)));
      return;
    }
    let note;
    try {
      note = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (typeof note.node === "number") {
      page.node = note.node;
      line.textContent = "Node " + note.node;
      setState("playing");
    } else if (typeof note.busy === "number") {
      page.nodes = note.busy;
      setState("busy");
    } else if (note.unavailable === true) {
      setState("unavailable");
    }
  });

  ws.addEventListener("close", (event) => {
    if (page.state === "busy") {
      const who = page.nodes === 1 ? "The only node is" : "All " + page.nodes + " nodes are";
      line.textContent = "No node free";
      show("Every node is busy", who + " busy. Please call again later.");
      return;
    }
    if (page.state === "unavailable") {
      line.textContent = "Not available";
      show("The board is not available", "The board is not available now. Please call again later.");
      return;
    }
    if (event.code === 1000) {
      line.textContent = "The call is over";
      setState("over");
      show("The call is over", "Thanks for playing Quizzaro.");
    } else {
      line.textContent = "Connection lost";
      setState("dropped");
      show("The connection was lost", "The line to the board dropped. Your points so far are saved.");
    }
  });

  term.onData((data) => send(data.replace(/\x7f/g, "\b")));

  // The on-screen keys send what the key on a keyboard sends. The keyboard
  // button opens the phone's own keyboard (for the name) on the terminal.
  keys.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (!button) return;
    if (button.dataset.key !== undefined) {
      send(button.dataset.key === "Enter" ? "\r" : button.dataset.key === "Backspace" ? "\b"
                                                                                        : button.dataset.key);
    } else if (button.id === "type") {
      term.focus();
    }
  });
  // A desktop's keys go to the terminal from the start; a touch screen
  // opens its keyboard only when asked.
  if (!matchMedia("(pointer: coarse)").matches) term.focus();
})();
