  // ===========================================================================================
  // General page
  // ===========================================================================================

  function renderGeneral() {
    if (rebuildLater(renderGeneral)) return;
    const record = HC.loadSettings();
    generalBox.innerHTML = formHtml('general', GENERAL, record);
    const hotkey = typeof record.general.editHotkey === 'string' ? record.general.editHotkey : '';
    tipEdit.innerHTML = esc(t('tip_edit')).replace('{key}', '<span class="kbd">' + esc(hotkey) + '</span>');
  }

  // The two lines of the session box for a frame.
  function sessionLines(frame) {
    if (frame.connected !== true) {
      return [t('Waiting for iRacing'), t('Start a session in iRacing and your overlays appear automatically.')];
    }
    const track = typeof frame.trackName === 'string' && frame.trackName !== '' ? frame.trackName : 'iRacing';
    const type = typeof frame.sessionType === 'string' ? frame.sessionType : '';
    const parts = [];
    if (type !== '') parts.push(t(type.charAt(0) + type.slice(1).toLowerCase()));
    const laps = frame.sessionLapsTotal;
    const remain = frame.sessionTimeRemain;
    if (typeof laps === 'number' && laps > 0) parts.push(laps + ' ' + t('laps'));
    else if (typeof remain === 'number' && Number.isFinite(remain)) parts.push(HC.fmt.clock(remain) + ' ' + t('left'));
    return [track, parts.join(' · ')];
  }

