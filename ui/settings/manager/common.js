(function () {
  'use strict';

  const esc = HC.esc;
  const t = HC.t;
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;
  const MAX_IMAGE_BYTES = 600 * 1024;
  const COPIED_MS = 1200;

  // A native command whose outcome nobody waits for (outside the program it does nothing).
  function fire(cmd, args) {
    HC.invoke(cmd, args).then(null, () => {});
  }

