// A board's outbound RLogin to a door server, configured as a board's
// door-server module configures the npm package: the caller's name as
// clientUsername, the board's tag as the sysop typed it followed by the
// name as serverUsername, the terminal type given (empty or "xtrn=CODE")
// and the speed left empty. The caller's terminal is this process's own
// (a pty): its keys go to the server, the server's bytes to it.
//
//   node client.js '{"host": ..., "port": ..., "clientUsername": ..., ...}'
"use strict";

const RLogin = require("rlogin");

const options = JSON.parse(process.argv[2]);
const client = new RLogin(options);

client.on("connect", (ok) => {
  if (!ok) {
    process.stderr.write("rlogin: the server did not take the handshake\n");
    process.exit(2);
  }
  if (process.stdin.isTTY) process.stdin.setRawMode(true);
  process.stdin.on("data", (keys) => client.send(keys));
});
client.on("data", (data) => process.stdout.write(data));
client.on("disconnect", () => process.exit(0));
// The package reports its checks of the options as text and goes on (an
// empty terminalSpeed is one); a failing socket is an Error, and the end.
client.on("error", (err) => {
  process.stderr.write("rlogin: " + err + "\n");
  if (err instanceof Error) process.exit(1);
});
client.connect();
