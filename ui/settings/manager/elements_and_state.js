  // ===========================================================================================
  // Elements and state
  // ===========================================================================================

  const $ = (id) => document.getElementById(id);
  const nav = $('nav');
  const titleEl = $('pageTitle');
  const statusEl = $('status');
  const statusTxt = $('statusTxt');
  const editBtn = $('editBtn');
  const overlayView = $('view-overlay');
  const stage = $('stage');
  const pv = $('pv');
  const descEl = $('desc');
  const opts = $('opts');
  const generalBox = $('generalBox');
  const heroTrack = $('heroTrack');
  const heroSession = $('heroSession');
  const tipEdit = $('tipEdit');
  const streamList = $('streamList');
  const streamHelp = $('streamHelp');
  const pageViews = new Map(PAGES.map((p) => [p.id, $('view-' + p.id)]));

  let page = 'standings';
  let editing = false;
  let shownNav = null;
  let shownStatus = null;

  // Renderers of the pages that have content of their own, by page id; the tool pages add
  // theirs. The About page is static.
  const PAGE_RENDERERS = new Map();
  // Sidebar dots of pages (the events page counts new events), by page id: a function
  // that says whether the dot shows.
  const PAGE_DOTS = new Map();
  // Set-up of the tool pages, run once at start after the shell's own handlers.
  const PAGE_SETUPS = [];

