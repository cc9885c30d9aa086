// xterm.js alone: a four-byte UTF-8 character handed to write() as bytes in
// two pieces is lost when the first piece ends in a 0x80 byte (the cursor
// does not move); cut anywhere else, or handed over whole or in a string, it
// is drawn.  Each case is two write() calls and the cursor's column after
// them.  The first table is the fault as @xterm/headless 6.0.0 has it: when a
// later xterm.js mends it this test fails, and the note on it in
// data/terminals/README.md (what a terminal on xterm.js that hands it bytes
// loses) is to be brought up to date with it.  Exit status 0 when every case
// gives its column, 1 otherwise.
//
//   node utf8_cut_test.js
'use strict';
const { Terminal } = require('@xterm/headless');

// [code point, bytes in the first write, column after both writes]
const lost = [
    [0x10000, 3, 0],   // f0 90 80 | 80
    [0x10001, 3, 0],   // f0 90 80 | 81
    [0x20000, 3, 0],   // f0 a0 80 | 80 (wide)
    [0x40000, 2, 0],   // f1 80 | 80 80
    [0x40000, 3, 0],   // f1 80 80 | 80
    [0x80000, 3, 0],   // f2 80 80 | 80
    [0x100000, 2, 0],  // f4 80 | 80 80
    [0x100000, 3, 0],  // f4 80 80 | 80
];
const drawn = [
    [0x10000, 1, 1],   // f0 | 90 80 80
    [0x10000, 2, 1],   // f0 90 | 80 80
    [0x10040, 3, 1],   // f0 90 81 | 80
    [0x1f600, 3, 1],   // f0 9f 98 | 80
    [0x20000, 2, 2],   // f0 a0 | 80 80
    [0x100000, 1, 1],  // f4 | 80 80 80
    [0x4e00, 2, 2],    // e4 b8 | 80: three bytes, not affected
    [0x10000, 0, 1],   // one write of all four bytes
    [0x10000, -1, 1],  // a string, as bridge.js hands it over
];

function column(codePoint, cut) {
    const term = new Terminal({ cols: 80, rows: 24, allowProposedApi: true });
    const text = String.fromCodePoint(codePoint);
    const bytes = Buffer.from(text, 'utf8');
    const pieces = cut < 0 ? [text] : cut === 0 ? [bytes] : [bytes.subarray(0, cut), bytes.subarray(cut)];
    return pieces.reduce((done, piece) => done.then(() => new Promise((r) => term.write(piece, r))),
                         Promise.resolve())
        .then(() => { const x = term.buffer.active.cursorX; term.dispose(); return x; });
}

(async () => {
    let failed = 0;
    for (const [kind, cases] of [['lost', lost], ['drawn', drawn]]) {
        for (const [codePoint, cut, want] of cases) {
            const got = await column(codePoint, cut);
            const name = `U+${codePoint.toString(16).toUpperCase()} ` +
                         (cut < 0 ? 'as a string' : cut === 0 ? 'in one write' : `cut after byte ${cut}`);
            if (got === want) {
                console.log(`ok: ${name}: column ${got} (${kind})`);
            } else {
                failed++;
                console.log(`FAILED: ${name}: column ${got}, expected ${want} (${kind})` +
                            (kind === 'lost' ? ': xterm.js no longer loses it; see data/terminals/README.md' : ''));
            }
        }
    }
    console.log(`${lost.length + drawn.length - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
})();
