  // ===========================================================================================
  // Option form engine: option lists become controls; every edit stores one value at once.
  // ===========================================================================================

  function valuePath(section, o) {
    return (o.section || section) + '.' + o.key;
  }

  function findOpt(section, key) {
    if (key === 'speedUnit') return SPEED_UNIT;
    const list = FORM_LISTS.get(section);
    if (!list) return null;
    return list.find((o) => isPlainObject(o) && o.key === key) || null;
  }

  // A stored colour as the colour control shows it: "#RRGGBB" in upper case, or the first
  // preset for anything else. Only such a colour ever reaches markup.
  function shownColour(v) {
    return typeof v === 'string' && HEX_COLOUR.test(v) ? v.toUpperCase() : FALLBACK_COLOUR;
  }

  function rangeText(o, v) {
    if (o.pct) {
      const n = typeof v === 'number' ? v : Number(v);
      return Number.isFinite(n) ? Math.round(n * 100) + '%' : '';
    }
    return (v === undefined || v === null ? '' : String(v)) + (o.suffix || '');
  }

  function switchHtml(path, on) {
    return '<label class="sw"><input type="checkbox" data-k="' + esc(path) + '"' + (on ? ' checked' : '') + '><span></span></label>';
  }

  function columnsHtml(section) {
    const cfg = HC.loadSettings()[section];
    const rows = hasOwn(HC.COLUMNS, section) ? HC.COLUMNS[section] : [];
    let html = '<div class="collist" data-cols="' + esc(section) + '">';
    for (const key of HC.columnOrder(section, cfg)) {
      const row = rows.find((r) => r[0] === key);
      const toggleKey = row[2];
      html += '<div class="colrow" draggable="true" data-col="' + esc(key) + '"><span class="grip"><i>⋮</i><i>⋮</i></span>'
        + '<span class="cl">' + esc(t(row[1])) + '</span>'
        + '<button type="button" class="mv" data-mv="-1">▲</button><button type="button" class="mv" data-mv="1">▼</button>'
        + (toggleKey ? switchHtml(section + '.' + toggleKey, isPlainObject(cfg) && cfg[toggleKey])
          : '<span class="fixed">' + esc(t('Always')) + '</span>')
        + '</div>';
    }
    return html + '</div>';
  }

  function control(section, o, value) {
    const path = esc(valuePath(section, o));
    const shown = value === undefined || value === null ? '' : String(value);
    switch (o.type) {
      case 'range':
        return '<span class="ctl"><input type="range" data-k="' + path + '" min="' + o.min + '" max="' + o.max + '" step="' + o.step
          + '" value="' + esc(shown) + '"><span class="val">' + esc(rangeText(o, value)) + '</span></span>';
      case 'num': {
        const unit = typeof o.unit === 'function' ? o.unit() : (o.unit || '');
        return '<span class="ctl"><input type="number" class="num" data-k="' + path + '" min="' + (o.min === undefined ? 0 : o.min) + '"'
          + (o.max === undefined ? '' : ' max="' + o.max + '"') + ' step="' + (o.step === undefined ? 1 : o.step)
          + '" value="' + esc(shown) + '"><span class="unit">' + esc(unit) + '</span></span>';
      }
      case 'txt':
        return '<span class="ctl"><input type="text" class="txt" data-k="' + path + '" value="' + esc(shown) + '" placeholder="'
          + esc(o.placeholder ? t(o.placeholder) : '') + '"><span class="unit">' + esc(o.unit || '') + '</span></span>';
      case 'toggle':
        return switchHtml(valuePath(section, o), !!value);
      case 'select':
        return '<select data-k="' + path + '">' + o.options.map((c) => '<option value="' + esc(c[0]) + '"'
          + (c[0] === shown ? ' selected' : '') + '>' + esc(t(c[1])) + '</option>').join('') + '</select>';
      case 'seg':
        return '<div class="seg" data-k="' + path + '"' + (o.num ? ' data-num="1"' : '') + '>' + o.options.map((c) =>
          '<button type="button" data-v="' + esc(c[0]) + '"' + (c[0] === shown ? ' class="sel"' : '') + '>' + esc(t(c[1])) + '</button>').join('')
          + '</div>';
      case 'swatch': {
        const colour = shownColour(value);
        const preset = SWATCHES.includes(colour);
        return '<div class="swatches" data-k="' + path + '">' + SWATCHES.map((c) => '<button type="button" class="sw-dot'
          + (c === colour ? ' sel' : '') + '" data-c="' + c + '" title="' + c + '" style="background:' + c + '"></button>').join('')
          + '<label class="sw-custom' + (preset ? '' : ' sel') + '" title="RGB"><input type="color" data-k="' + path + '" value="'
          + colour.toLowerCase() + '"><span></span></label></div>';
      }
      case 'image': {
        const has = typeof value === 'string' && value !== '';
        return '<div class="imgpick">' + (has ? '<img src="' + esc(value) + '" alt="">' : '')
          + '<label class="btn">' + esc(t(has ? 'Change' : 'Choose'))
          + '<input type="file" accept="image/png,image/webp,image/svg+xml" data-img="' + path + '"></label>'
          + (has ? '<button type="button" class="btn" data-clear="' + path + '">' + esc(t('Remove')) + '</button>' : '') + '</div>';
      }
      case 'columns':
        return columnsHtml(section);
      case 'items': {
        const items = o.items || HC.INFO_ITEMS;
        const chosen = Array.isArray(value) ? value : [];
        return '<div class="itemchips" data-items="' + path + '">' + items.map((it) => '<button type="button" data-item="' + esc(it[0]) + '"'
          + (chosen.includes(it[0]) ? ' class="sel"' : '') + '>' + esc(t(it[1])) + '</button>').join('') + '</div>';
      }
      default:
        return '';
    }
  }

  function optRow(section, entry, value) {
    if (typeof entry === 'string') return '<div class="sec">' + esc(t(entry)) + '</div>';
    const block = entry.type === 'columns' || entry.type === 'items';
    let name = '';
    if (entry.label || entry.hint) {
      name = '<div class="name">' + (entry.label ? esc(t(entry.label)) : '')
        + (entry.hint ? '<span class="hint">' + esc(t(entry.hint)) + '</span>' : '') + '</div>';
    }
    return '<div class="opt' + (block ? ' block' : '') + '">' + name + control(section, entry, value) + '</div>';
  }

  // The rows of an option list for one section, each with its stored value.
  function formHtml(section, list, record) {
    let html = '';
    for (const entry of list) {
      if (typeof entry === 'string') { html += optRow(section, entry); continue; }
      const own = record[entry.section || section];
      html += optRow(section, entry, isPlainObject(own) ? own[entry.key] : undefined);
    }
    return html;
  }

  function setValue(path, value) {
    const dot = path.indexOf('.');
    const section = path.slice(0, dot);
    const key = path.slice(dot + 1);
    const record = HC.loadSettings();
    if (dot <= 0 || !hasOwn(record, section) || !isPlainObject(record[section])) return;
    record[section][key] = value;
    HC.saveSettings(record);
    if (section === 'general' && key === 'startWithWindows') fire('set_autostart', { enabled: value });
    if (section === 'general' && key === 'language') renderAll();
    renderNav();
  }

  function saveColumns(list) {
    const keys = Array.from(list.querySelectorAll('.colrow')).map((row) => row.getAttribute('data-col'));
    setValue(list.getAttribute('data-cols') + '.columns', keys);
  }

  // A switch is a label around its checkbox: the browser turns the checkbox over only after
  // the click has been through every listener, and a form rebuilt by one of them would take
  // the checkbox away before its change is stored. So rebuilds asked for during such a
  // click wait until the click's change has been handled.
  let switchClick = false;
  const waitingRebuilds = new Set();
  document.addEventListener('click', (ev) => {
    const target = ev.target instanceof Element ? ev.target : null;
    const label = target && target.closest('label');
    const box = target && (target.closest('input[type=checkbox]') || (label && label.querySelector('input[type=checkbox]')));
    if (!box || switchClick) return;
    switchClick = true;
    setTimeout(() => {
      switchClick = false;
      const waiting = Array.from(waitingRebuilds);
      waitingRebuilds.clear();
      for (const fn of waiting) fn();
    }, 0);
  }, true);
  function rebuildLater(fn) {
    if (!switchClick) return false;
    waitingRebuilds.add(fn);
    return true;
  }

  // A number field stores what it holds whenever that is a finite number, also outside the
  // field's bounds (they only guide its arrows); an empty or partial field stores nothing.
  function storeNumber(input, path) {
    const n = parseFloat(input.value);
    if (Number.isFinite(n)) setValue(path, n);
  }

  function storeImage(input, path) {
    const file = input.files && input.files[0];
    if (!file) return;
    if (file.size > MAX_IMAGE_BYTES) {
      input.value = '';
      window.alert(t('Image too large (max 600 KB)'));
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result !== 'string') return;
      setValue(path, reader.result);
      renderOpts();
    };
    reader.readAsDataURL(file);
  }

  function selectOnly(wrapper, chosen, selector) {
    for (const el of wrapper.querySelectorAll(selector)) el.classList.toggle('sel', el === chosen);
  }

  function bindForm(container) {
    let dragged = null;

    container.addEventListener('input', (ev) => {
      const el = ev.target;
      const path = el.getAttribute('data-k');
      if (!path) return;
      if (el.type === 'range') {
        const n = parseFloat(el.value);
        const dot = path.indexOf('.');
        const o = findOpt(path.slice(0, dot), path.slice(dot + 1));
        const val = el.parentNode.querySelector('.val');
        if (o && val) val.textContent = rangeText(o, n);
        setValue(path, n);
      } else if (el.type === 'number') {
        storeNumber(el, path);
      } else if (el.type === 'text') {
        setValue(path, el.value);
      } else if (el.type === 'color') {
        const wrapper = el.closest('.swatches');
        if (wrapper) {
          selectOnly(wrapper, null, '.sw-dot');
          el.closest('.sw-custom').classList.add('sel');
        }
        setValue(path, el.value);
      }
    });

    container.addEventListener('change', (ev) => {
      const el = ev.target;
      const path = el.getAttribute('data-k');
      if (path && el.type === 'checkbox') setValue(path, el.checked);
      else if (path && el.tagName === 'SELECT') setValue(path, el.value);
      else if (el.getAttribute('data-img')) storeImage(el, el.getAttribute('data-img'));
    });

    container.addEventListener('click', (ev) => {
      const el = ev.target instanceof Element ? ev.target : null;
      if (!el) return;
      const segButton = el.closest('.seg > button[data-v]');
      const swatch = el.closest('.sw-dot[data-c]');
      const clear = el.closest('[data-clear]');
      const move = el.closest('[data-mv]');
      const chip = el.closest('[data-item]');
      if (segButton) {
        const wrapper = segButton.parentNode;
        selectOnly(wrapper, segButton, 'button');
        const v = segButton.getAttribute('data-v');
        setValue(wrapper.getAttribute('data-k'), wrapper.getAttribute('data-num') === '1' ? Number(v) : v);
      } else if (swatch) {
        const wrapper = swatch.closest('.swatches');
        selectOnly(wrapper, swatch, '.sw-dot');
        wrapper.querySelector('.sw-custom').classList.remove('sel');
        setValue(wrapper.getAttribute('data-k'), swatch.getAttribute('data-c'));
      } else if (clear) {
        setValue(clear.getAttribute('data-clear'), '');
        renderOpts();
      } else if (move) {
        const row = move.closest('.colrow');
        const up = move.getAttribute('data-mv') === '-1';
        const other = up ? row.previousElementSibling : row.nextElementSibling;
        if (!other) return;
        if (up) row.parentNode.insertBefore(row, other);
        else row.parentNode.insertBefore(other, row);
        saveColumns(row.parentNode);
      } else if (chip) {
        chip.classList.toggle('sel');
        const wrapper = chip.parentNode;
        const keys = Array.from(wrapper.querySelectorAll('[data-item].sel')).map((c) => c.getAttribute('data-item'));
        setValue(wrapper.getAttribute('data-items'), keys);
      }
    });

    container.addEventListener('dragstart', (ev) => {
      const row = ev.target instanceof Element ? ev.target.closest('.colrow') : null;
      if (!row) return;
      dragged = row;
      row.classList.add('dragging');
      try {
        ev.dataTransfer.effectAllowed = 'move';
        ev.dataTransfer.setData('text/plain', row.getAttribute('data-col'));
      } catch (e) { /* the drag goes on without its data */ }
    });
    container.addEventListener('dragover', (ev) => {
      if (!dragged) return;
      const row = ev.target instanceof Element ? ev.target.closest('.colrow') : null;
      if (!row || row === dragged || row.parentNode !== dragged.parentNode) return;
      ev.preventDefault();
      const box = row.getBoundingClientRect();
      row.parentNode.insertBefore(dragged, ev.clientY < box.top + box.height / 2 ? row : row.nextSibling);
    });
    container.addEventListener('drop', (ev) => { if (dragged) ev.preventDefault(); });
    container.addEventListener('dragend', () => {
      if (!dragged) return;
      const row = dragged;
      dragged = null;
      row.classList.remove('dragging');
      if (row.parentNode && row.parentNode.classList.contains('collist')) saveColumns(row.parentNode);
    });
  }

