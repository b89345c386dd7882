// The game in the browser: an 80 x 25 terminal in the PC's sixteen colours
// on one WebSocket to zorbdoor. The server sends the screen as UTF-8 in
// binary frames and notes in text frames ({"node": N}, {"busy": N}); keys
// go back as typed, Backspace as the BS a BBS expects.
(function () {
  "use strict";

  // The sixteen colours of the PC's text screen, in ANSI order.
  const theme = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };

  const term = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    theme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace',
    fontSize: 18,
    lineHeight: 1.0,
    fontWeight: "normal",
    fontWeightBold: "normal",       // bold is the bright colour, as on a PC
    drawBoldTextInBrightColors: true,
    cursorBlink: true,
    cursorStyle: "underline",
  });
  term.open(document.getElementById("terminal"));
  term.focus();

  const page = { term, state: "connecting", node: null, nodes: null };
  window.quizzaro = page;

  const line = document.getElementById("line");
  const notice = document.getElementById("notice");

  function setState(state) {
    page.state = state;
    document.body.dataset.state = state;
    document.dispatchEvent(new CustomEvent("quizzaro:state", { detail: state }));
  }

  function show(title, text) {
    document.getElementById("notice-title").textContent = title;
    document.getElementById("notice-text").textContent = text;
    notice.hidden = false;
    document.getElementById("again").focus();
  }

  document.getElementById("again").addEventListener("click", () => location.reload());

  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const ws = new WebSocket(scheme + location.host + "/call", "quizzaro");
  ws.binaryType = "arraybuffer";
  const encoder = new TextEncoder();

  ws.addEventListener("open", () => {
    line.textContent = "Connected, waiting for a node\u2026";
    setState("connected");
  });

  ws.addEventListener("message", (event) => {
    if (typeof event.data !== "string") {
      term.write(new Uint8Array(event.data));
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
    }
  });

  ws.addEventListener("close", (event) => {
    if (page.state === "busy") {
      const who = page.nodes === 1 ? "The only node is" : "All " + page.nodes + " nodes are";
      line.textContent = "No node free";
      show("Every node is busy", who + " busy. Please call again later.");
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

  term.onData((data) => {
    if (ws.readyState !== WebSocket.OPEN) return;
    ws.send(encoder.encode(data.replace(/\x7f/g, "\b")));
  });
})();
