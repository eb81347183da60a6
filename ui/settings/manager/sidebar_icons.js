  // ===========================================================================================
  // Sidebar icons: 24 x 24 line drawings in the current text colour.
  // ===========================================================================================

  const icon = (inner) => '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8"'
    + ' stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + inner + '</svg>';
  const ICONS = {
    standings: icon('<path d="M4 6h2M4 12h2M4 18h2M9 6h11M9 12h11M9 18h11"/>'),
    relative: icon('<path d="M12 3v18M8.5 6.5 12 3l3.5 3.5M8.5 17.5 12 21l3.5-3.5M5 10h3M5 14h3M16 10h3M16 14h3"/>'),
    fuel: icon('<path d="M4 21V5a1.5 1.5 0 0 1 1.5-1.5h6A1.5 1.5 0 0 1 13 5v16M3 21h11M6.5 7.5h4M13 10h2a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 0 3 0V8l-2.5-2.5"/>'),
    telemetry: icon('<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="2.5"/><path d="M3.3 10.5h6.2M14.5 10.5h6.2M12 14.5V21"/>'),
    radar: icon('<path d="M4 3v18M20 3v18"/><rect x="8.5" y="6" width="7" height="12" rx="2.5"/><path d="M9.5 9.5h5"/>'),
    wind: icon('<path d="M3 8h9.5a2.5 2.5 0 1 0-2.5-2.5M3 12h14.5a2.5 2.5 0 1 1-2.5 2.5M3 16h6.5a2 2 0 1 1-2 2"/>'),
    inputs: icon('<path d="M4 6h9M4 11h14M4 16h6"/><rect x="15" y="14" width="5" height="5" rx="1"/>'),
    inputgraph: icon('<path d="M3 20h18M3 16l3.5-6 3 4.5 4-9 3.5 7 4-3"/>'),
    tyres: icon('<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="3"/><path d="M12 3v6M12 15v6M3 12h6M15 12h6"/>'),
    flags: icon('<path d="M5 21V3.5M5 4c2.5-1.5 5 .5 7.5 0S17 2.5 19 3.5v9c-2-1-4 .5-6.5 1S7.5 12 5 13"/>'),
    pitstop: icon('<path d="M3 10.5 12 4l9 6.5V20H3zM7 20v-7h10v7M7 16.5h10"/>'),
    session: icon('<rect x="5" y="3" width="14" height="18" rx="1.5"/><path d="M8.5 8h7M8.5 12h7M8.5 16h4"/>'),
    rivals: icon('<rect x="2" y="7" width="5.5" height="10" rx="1"/><rect x="9.25" y="7" width="5.5" height="10" rx="1"/><rect x="16.5" y="7" width="5.5" height="10" rx="1"/>'),
    h2h: icon('<path d="M4 8h15M15.5 4.5 19 8l-3.5 3.5M20 16H5M8.5 12.5 5 16l3.5 3.5"/>'),
    setupcover: icon('<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M8 20h8M12 16v4M4 3l16 16"/>'),
    stream: icon('<rect x="2.5" y="9" width="13" height="9" rx="1.5"/><path d="M6 21h6M9 18v3M17.5 6.5a5 5 0 0 1 2 4M19.5 3.5a9 9 0 0 1 3 7"/>'),
    calc: icon('<rect x="5" y="3" width="14" height="18" rx="1.5"/><rect x="8" y="6" width="8" height="3.5"/><path d="M8.5 13.5h.01M12 13.5h.01M15.5 13.5h.01M8.5 17h.01M12 17h.01M15.5 17h.01"/>'),
    events: icon('<rect x="3" y="5" width="18" height="16" rx="1.5"/><path d="M3 10h18M8 3v4M16 3v4"/><rect x="13" y="13" width="4" height="4"/>'),
    mates: icon('<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/><circle cx="17" cy="9" r="2.5"/><path d="M16.5 14a5 5 0 0 1 5.5 5"/>'),
    teams: icon('<path d="M12 3 20 6v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z"/><path d="m8.5 12 2.5 2.5 4.5-5"/>'),
    roadmap: icon('<path d="M6 15V3M6 3.5h10l-2 3.25 2 3.25H6M3 20h3M10.5 20h3M18 20h3"/>'),
    feedback: icon('<path d="M4 4h16v12H9.5L4 20.5z"/><path d="M8 8.5h8M8 12h5"/>'),
    general: icon('<path d="M4 8h3M11 8h9M4 16h9M17 16h3"/><circle cx="9" cy="8" r="2"/><circle cx="15" cy="16" r="2"/>'),
    about: icon('<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5M12 7.5h.01"/>'),
  };

