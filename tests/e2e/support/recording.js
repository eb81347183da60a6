// A telemetry recording file (.ibt) read byte by byte at the offsets of its published
// layout, without any of the program's code: the header's variable count, variable-header
// offset, row length and first buffer offset; the 144-byte variable headers (type, offset,
// count, name); the session text; the rows back to back from the first buffer's offset.
'use strict';

const fs = require('node:fs');

const VAR_HEADER_SIZE = 144;
const READERS = {
  1: (b, at) => b[at] !== 0,          // bool
  2: (b, at) => b.readInt32LE(at),    // int
  3: (b, at) => b.readUInt32LE(at),   // bit field
  4: (b, at) => b.readFloatLE(at),    // float
  5: (b, at) => b.readDoubleLE(at),   // double
};

function readRecording(file) {
  const bytes = fs.readFileSync(file);
  const sessionLen = bytes.readInt32LE(16);
  const sessionOffset = bytes.readInt32LE(20);
  const numVars = bytes.readInt32LE(24);
  const varOffset = bytes.readInt32LE(28);
  const rowLen = bytes.readInt32LE(36);
  const rowsAt = bytes.readInt32LE(52);
  const vars = new Map();
  for (let k = 0; k < numVars; k++) {
    const at = varOffset + k * VAR_HEADER_SIZE;
    const name = bytes.toString('latin1', at + 16, at + 48).replace(/\0.*$/s, '');
    vars.set(name, { type: bytes.readInt32LE(at), offset: bytes.readInt32LE(at + 4) });
  }
  const session = bytes.toString('utf8', sessionOffset, sessionOffset + sessionLen).replace(/\0.*$/s, '');
  return {
    rows: Math.floor((bytes.length - rowsAt) / rowLen),
    session,
    // Variable `name` in row `row` (0 = the first).
    value(row, name) {
      const v = vars.get(name);
      if (!v) throw new Error(`no variable ${name}`);
      return READERS[v.type](bytes, rowsAt + row * rowLen + v.offset);
    },
    // The value of the first line "<indent>key: value" of the session text.
    sessionValue(key) {
      const m = new RegExp(`^\\s*${key}: (.*)$`, 'm').exec(session);
      return m ? m[1].trim() : '';
    },
  };
}

module.exports = { readRecording };
