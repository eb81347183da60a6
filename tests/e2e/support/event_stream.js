// A client of the livestream's event stream (GET /telemetry): every message the server sends,
// as { event, data } (event "message" when the message names none; data its data lines).
'use strict';

const http = require('node:http');

// Reads the event stream at `url`, handing each message to `onMessage`; close() ends it.
// A refused or dropped connection only ends the messages.
function readEventStream(url, onMessage) {
  let pending = '';
  const request = http.get(url, (response) => {
    response.setEncoding('utf8');
    response.on('data', (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf('\n\n')) >= 0) {
        const lines = pending.slice(0, end).split('\n');
        pending = pending.slice(end + 2);
        const named = lines.find((l) => l.startsWith('event: '));
        const data = lines.filter((l) => l.startsWith('data: ')).map((l) => l.slice(6));
        if (data.length > 0) onMessage({ event: named ? named.slice(7) : 'message', data: data.join('\n') });
      }
    });
  });
  request.on('error', () => {});
  return { close: () => request.destroy() };
}

module.exports = { readEventStream };
