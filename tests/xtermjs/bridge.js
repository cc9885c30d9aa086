// xterm.js on a pseudo-terminal: runs a command on a pty of COLUMNS x ROWS
// cells and hands xterm.js (@xterm/headless) what the pty gives, as VS Code's
// pty host does, and the pty what the terminal answers (cursor position and
// status reports).  The width provider is xterm.js's own (default), Unicode
// 11 (@xterm/addon-unicode11, as VS Code sets it) or graphemes
// (@xterm/addon-unicode-graphemes).  Ends with the command's exit status.
//
//   node bridge.js default|unicode11|graphemes COLUMNS ROWS command args...
//
// node-pty decodes the pty's output as UTF-8 into strings, keeping a
// character cut between two reads until its last byte has come: xterm.js
// loses a four-byte character handed to it as bytes cut at a 0x80 byte (see
// utf8_cut_test.js), never one handed to it in a string.
'use strict';
const { Terminal } = require('@xterm/headless');
const pty = require('@lydell/node-pty');

function fail(message) {
    process.stderr.write(`bridge.js: ${message}\n`);
    process.exit(2);
}

const [provider, columns, rows, ...command] = process.argv.slice(2);
const cols = Number(columns);
const lines = Number(rows);
if (!['default', 'unicode11', 'graphemes'].includes(provider) || !(cols > 0) || !(lines > 0) ||
    command.length === 0)
    fail('usage: node bridge.js default|unicode11|graphemes COLUMNS ROWS command args...');

const term = new Terminal({ cols, rows: lines, scrollback: 1000, allowProposedApi: true });
if (provider === 'unicode11') {
    const { Unicode11Addon } = require('@xterm/addon-unicode11');
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
} else if (provider === 'graphemes') {
    const { UnicodeGraphemesAddon } = require('@xterm/addon-unicode-graphemes');
    term.loadAddon(new UnicodeGraphemesAddon());
}
process.stderr.write(`xterm.js width provider ${term.unicode.activeVersion} ` +
                     `(of ${term.unicode.versions.join(', ')})\n`);

let child;
try {
    child = pty.spawn(command[0], command.slice(1), {
        name: 'xterm-256color', cols, rows: lines, cwd: process.cwd(), env: process.env,
    });
} catch (e) {
    fail(`cannot start ${command[0]}: ${e.message}`);
}
child.onData((data) => term.write(data));
term.onData((data) => child.write(data));
term.onBinary((data) => child.write(Buffer.from(data, 'binary')));
child.onExit(({ exitCode, signal }) => process.exit(signal ? 128 + signal : exitCode));
for (const sig of ['SIGHUP', 'SIGINT', 'SIGTERM'])
    process.on(sig, () => { child.kill('SIGHUP'); process.exit(1); });
