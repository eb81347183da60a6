  // ===========================================================================================
  // The manager's own texts (the shared table of lang.js holds the rest). Each row:
  // [key, English, Spanish, Portuguese]; an empty English cell means the key is the English.
  // ===========================================================================================

  const MANAGER_TEXTS = [
    // The shell and the widget, General and Stream overlays pages
    ['Live preview', '', 'Vista previa en directo', 'Pré-visualização em direto'],
    ['Look', '', 'Estilo', 'Estilo'],
    ['Information', '', 'Información', 'Informação'],
    ['Show overlay', '', 'Mostrar overlay', 'Mostrar overlay'],
    ['IN-GAME', '', 'EN PISTA', 'EM PISTA'],
    ['LIVESTREAM', '', 'DIRECTO', 'TRANSMISSÃO'],
    ['TOOLS', '', 'HERRAMIENTAS', 'FERRAMENTAS'],
    ['DRIVER', '', 'PILOTO', 'PILOTO'],
    ['Stream overlays', '', 'Overlays para directo', 'Overlays para transmissão'],
    ['Browser source URL', '', 'URL de la fuente de navegador', 'URL da fonte de navegador'],
    ['Copy', '', 'Copiar', 'Copiar'],
    ['Copied', '', 'Copiado', 'Copiado'],
    ['Open', '', 'Abrir', 'Abrir'],
    ['How to add them to OBS', '', 'Cómo añadirlos a OBS', 'Como adicioná-los ao OBS'],
    ['Good to know', '', 'Conviene saber', 'Bom saber'],
    ['stream_step1', 'Keep <b>Halcyra open</b> (it can stay in the system tray).',
      'Deja <b>Halcyra abierto</b> (puede estar en la bandeja del sistema).',
      'Deixe o <b>Halcyra aberto</b> (pode estar na área de notificação).'],
    ['stream_step2', 'In OBS, add a <b>Browser</b> source to your scene.',
      'En OBS, añade una fuente <b>Navegador</b> en tu escena.',
      'No OBS, adicione uma fonte <b>Navegador</b> à sua cena.'],
    ['stream_step3', 'Paste the overlay <b>URL</b> and set the width and height shown.',
      'Pega la <b>URL</b> del overlay y pon el ancho y alto indicados.',
      'Cole o <b>URL</b> do overlay e defina a largura e a altura indicadas.'],
    ['stream_step4', 'Place it wherever you like. It updates live with the same settings as in-game.',
      'Colócalo donde quieras. Se actualiza en directo con los mismos ajustes que en pista.',
      'Coloque-o onde quiser. Atualiza em direto com as mesmas definições que em pista.'],
    ['stream_note1', 'The URLs only work on this PC while Halcyra is open.',
      'Las URLs solo funcionan en este PC mientras Halcyra está abierto.',
      'Os URLs só funcionam neste PC enquanto o Halcyra estiver aberto.'],
    ['stream_note2', 'With demo mode on you see simulated data in OBS even when iRacing is closed.',
      'Con el modo demo activado ves datos simulados en OBS aunque iRacing esté cerrado.',
      'Com o modo demo ativo vê dados simulados no OBS mesmo com o iRacing fechado.'],
    // Titles of the tool pages, shown in the sidebar
    ['Fuel calculator', '', 'Calculadora de combustible', 'Calculadora de combustível'],
    ['Events', '', 'Eventos', 'Eventos'],
    ['Mates', '', 'Amigos', 'Amigos'],
    ['Teams', '', 'Equipos', 'Equipas'],
    ['Roadmap', '', 'Roadmap', 'Roadmap'],
    ['Feedback', '', 'Sugerencias', 'Sugestões'],
  ];

  function registerTexts(rows) {
    const tables = { en: {}, es: {}, pt: {} };
    for (const [key, en, es, pt] of rows) {
      if (en) tables.en[key] = en;
      tables.es[key] = es;
      tables.pt[key] = pt;
    }
    for (const lang of Object.keys(tables)) HC.addStrings(lang, tables[lang]);
  }

