  // ---------------------------------------------------------------------------------------
  // Change writers and the timing tables (standings and relative)
  // ---------------------------------------------------------------------------------------

  // Writers that touch the document only when what is shown changes: each kind of write
  // remembers, by the name it is given, the value it last wrote.
  function changeWriter() {
    const texts = Object.create(null);
    const htmls = Object.create(null);
    const classes = Object.create(null);
    const styles = Object.create(null);
    const values = Object.create(null);
    // Whether `v` differs from the value last given under `name`; remembers it.
    function changed(name, v) {
      if (values[name] === v) return false;
      values[name] = v;
      return true;
    }
    return {
      changed,
      // A text node's data (cheaper to lay out than new nodes).
      text(name, node, s) { if (texts[name] !== s) { texts[name] = s; node.data = s; } },
      html(name, el, s) { if (htmls[name] !== s) { htmls[name] = s; el.innerHTML = s; } },
      cls(name, el, s) { if (classes[name] !== s) { classes[name] = s; el.className = s; } },
      style(name, el, prop, s) { if (styles[name] !== s) { styles[name] = s; el.style[prop] = s; } },
      // A node placed in `parent` while `on`, taken out otherwise.
      attached(name, parent, node, on) {
        if (changed(name, on)) { if (on) parent.appendChild(node); else node.remove(); }
      },
      bodyClass(name, on) {
        if (changed('body.' + name, on)) document.body.classList.toggle(name, on);
      },
    };
  }

  // The information items of a header or footer, written into `container` one slot per
  // item: a frame rewrites only the items whose markup changed (a live delta rewrites its own
  // number, not the items beside it). A slot makes no box of its own (display: contents), so
  // an item that shows nothing leaves no gap. Returns write(htmls): htmls holds one markup
  // text per item ('' for one that shows nothing); says whether anything was written.
  function itemsWriter(container) {
    const slots = [];
    const shown = [];
    return function write(htmls) {
      let wrote = false;
      while (slots.length > htmls.length) { slots.pop().remove(); shown.pop(); wrote = true; }
      for (let i = 0; i < htmls.length; i++) {
        if (i === slots.length) {
          const slot = document.createElement('span');
          slot.className = 'hc-slot';
          container.appendChild(slot);
          slots.push(slot);
          shown.push('');
          wrote = true;
        }
        if (shown[i] !== htmls[i]) { shown[i] = htmls[i]; slots[i].innerHTML = htmls[i]; wrote = true; }
      }
      return wrote;
    };
  }

  // The width a panel needs for its header or footer `container` when the content is wider
  // than the panel (0 when it fits). A container's scroll width leaves out its end padding,
  // which is added back so that the last item `items` keeps its distance from the edge.
  function neededWidth(container, items) {
    if (container.scrollWidth <= container.clientWidth) return 0;
    const end = items.offsetLeft - container.offsetLeft + items.offsetWidth;
    const padEnd = parseFloat(getComputedStyle(container).paddingRight) || 0;
    return Math.ceil(Math.max(container.scrollWidth, end + padEnd));
  }

  const TABLE_SIDE_PADDING = 20;   // px, the rows' left and right padding together

  // The column machinery of one timing table. `spec`: widget (its id), width (px per
  // column; the driver's is a minimum), label (column-head texts, English keys translated
  // when shown), headIds (optional: column key -> its head's element id), textCells (columns
  // whose cells hold plain text; the others hold markup) and driverFullW (the driver column
  // with the "full" name format). Adds one width rule per column, shared by heads and cells.
  function timingTable(spec) {
    let css = '';
    for (const key in spec.width) {
      if (key !== 'driver') css += '.hc-cols>.c-' + key + ',.hc-row>.c-' + key + '{width:' + spec.width[key] + 'px}';
    }
    const style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);

    // The columns shown, in order; the pit column only once a car has stopped.
    function columns(cfg, pitAllowed) {
      const keys = columnOrder(spec.widget, cfg).filter((key) => columnOn(spec.widget, cfg, key) &&
        (key !== 'pits' || pitAllowed));
      if (cfg.fastestLap === 'end') keys.push('fl');
      return keys;
    }
    function driverWidth(cfg) { return cfg.nameFormat === 'full' ? spec.driverFullW : spec.width.driver; }

    // The column heads' markup and the table's width (side padding and every column).
    function heads(cols, driverW) {
      let html = '';
      let width = TABLE_SIDE_PADDING;
      for (const key of cols) {
        const id = spec.headIds && spec.headIds[key] ? ' id="' + spec.headIds[key] + '"' : '';
        html += '<span class="c-' + key + '"' + id + '>' + (spec.label[key] ? esc(t(spec.label[key])) : '') + '</span>';
        width += key === 'driver' ? driverW : spec.width[key];
      }
      return { html, width };
    }

    // A row's element (not yet placed) with one cell per column: {el, cells, w}.
    function makeRow(cols, className) {
      const el = document.createElement('div');
      el.className = className;
      const cells = {};
      for (const key of cols) {
        const span = document.createElement('span');
        if (key === 'driver') {
          span.className = 'c-driver';
          span.innerHTML = '<span class="hc-class"></span><span class="mk"></span><span class="name"></span><span class="tags"></span>';
          cells.bar = span.children[0];
          cells.mk = span.children[1];
          cells.name = span.children[2].appendChild(document.createTextNode(''));
          cells.tags = span.children[3];
        } else if (key === 'pos') {
          span.className = 'c-pos';
          span.innerHTML = '<span class="hc-pos num"></span>';
          cells.pos = span.firstChild.appendChild(document.createTextNode(''));
        } else {
          span.className = 'c-' + key + ' num';
          cells[key] = span;
          if (spec.textCells.has(key)) cells[key + 'Text'] = span.appendChild(document.createTextNode(''));
        }
        el.appendChild(span);
      }
      return { el, cells, w: changeWriter() };
    }

    // Writes a row's cells from their views (tableCell's shapes; `pos` a text).
    function writeCells(rec, views, cols) {
      const cells = rec.cells;
      const w = rec.w;
      for (const key of cols) {
        const c = views[key];
        switch (key) {
          case 'pos':
            w.text('pos', cells.pos, c);
            break;
          case 'num':
            w.text('num', cells.numText, c.text);
            w.style('num', cells.num, 'color', c.color);
            break;
          case 'brand':
            if (w.changed('brand', c.key)) {
              cells.brand.setAttribute('data-k', c.key);
              cells.brand.innerHTML = logoHtml(c.car, c.style);
            }
            break;
          case 'driver':
            w.style('bar', cells.bar, 'background', c.bar);
            w.text('name', cells.name, c.name);
            w.html('mk', cells.mk, c.mk);
            w.html('tags', cells.tags, c.tags);
            break;
          case 'tyre':
            if (w.changed('tyre', c)) { cells.tyre.setAttribute('data-k', c); cells.tyre.innerHTML = c; }
            break;
          case 'lic':
            w.cls('lic', cells.lic, c.cls);
            w.html('lic', cells.lic, c.html);
            w.style('licCss', cells.lic, 'cssText', c.css);
            break;
          case 'fl':
            w.html('fl', cells.fl, c);
            break;
          default:   // text cells
            w.text(key, cells[key + 'Text'], c.text);
            w.cls(key, cells[key], c.cls);
        }
      }
    }

    return { columns, driverWidth, heads, makeRow, writeCells };
  }

  const hasLapTime = (v) => isNum(v) && v > 0;

  // What a timing-table cell shows for `car`, for the columns both tables share; `fastest`
  // is the fastest car of the car's class or block (or null). `ctx`: cfg (the widget's
  // settings), frame, irc (car idx -> projected rating change, or null), stops (car idx ->
  // pit record) and numberColour (the car number in its class colour).
  function tableCell(key, car, fastest, ctx) {
    const cfg = ctx.cfg;
    const isFastest = fastest === car;
    switch (key) {
      case 'num':
        return { text: '#' + (car.number == null ? '' : String(car.number)),
          color: ctx.numberColour && car.classColor ? String(car.classColor) : '' };
      case 'brand':
        return { key: (car.carName || '') + '|' + cfg.logoStyle, car: car.carName, style: cfg.logoStyle };
      case 'driver': {
        let tags = teamTag(car.name);
        if (car.onPit === true) tags += '<span class="hc-tag pit">' + esc(t('PIT')) + '</span>';
        if (isFastest && cfg.fastestLap === 'name') tags += fastestBadge();
        return { bar: car.classColor ? String(car.classColor) : 'transparent',
          name: fmt.name(car.name, cfg.nameFormat), mk: mateMark(car.name), tags };
      }
      case 'tyre':
        return tyreHtml(ctx.frame, car);
      case 'lic': {
        const lic = licence(car, cfg.licenseStyle);
        return { cls: cfg.licenseStyle === 'text' ? 'c-lic lic-cell text' : 'c-lic lic-cell', html: lic.html, css: lic.css };
      }
      case 'ir':
        return { text: fmt.irating(car.iRating), cls: 'c-ir num' };
      case 'irc': {
        const change = ctx.irc ? ctx.irc[car.idx] : undefined;
        if (typeof change !== 'number') return { text: '', cls: 'c-irc num dim' };
        return { text: (change > 0 ? '+' : '') + change, cls: 'c-irc num ' + (change > 0 ? 'up' : change < 0 ? 'down' : 'dim') };
      }
      case 'last': {
        const has = hasLapTime(car.lastLap);
        let mark = '';
        if (has && fastest && car.lastLap === fastest.bestLap) mark = ' sb';
        else if (has && car.lastLap === car.bestLap) mark = ' pb';
        return { text: has ? fmt.lap(car.lastLap) : '', cls: 'c-last num' + mark };
      }
      case 'best':
        return { text: hasLapTime(car.bestLap) ? fmt.lap(car.bestLap) : '', cls: isFastest ? 'c-best num sb' : 'c-best num' };
      case 'pits': {
        const stop = ctx.stops.get(car.idx);
        return { text: !stop || stop.lap == null ? '' : t('L') + stop.lap, cls: 'c-pits num' };
      }
      case 'fl':
        return isFastest ? fastestBadge() : '';
    }
    return null;
  }

