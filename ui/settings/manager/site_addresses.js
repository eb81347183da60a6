  // ===========================================================================================
  // Addresses of the product's web site and mail, in one place. The site is the runtime's
  // HC.AUTHOR_URL; the lists the tool pages download live under it. Only the simulator
  // vendor's own page lies elsewhere.
  // ===========================================================================================

  const SITE_URL = HC.AUTHOR_URL;
  const SITE_HOST = urlParts(SITE_URL).host;                      // named in the events and roadmap notes
  const EVENTS_URL = siteAddress('data/events.json');             // special events to merge into the built-in list
  const ROADMAP_URL = siteAddress('data/roadmap.json');           // a roadmap that replaces the built-in one
  const SUPPORT_URL = siteAddress('support');                     // the maker's supporter page
  const FEEDBACK_EMAIL = 'feedback@' + SITE_HOST;                 // where "Send" addresses its message
  const VENDOR_EVENTS_URL = 'https://www.iracing.com/special-events/';

  function urlParts(url) {
    try {
      const u = new URL(String(url));
      return { host: u.host, path: u.pathname };
    } catch (e) {
      return { host: '', path: '' };
    }
  }

  function siteAddress(rel) {
    try { return new URL(rel, SITE_URL).href; } catch (e) { return ''; }
  }

  // An address as a link text: host and path, without the scheme and a closing "/".
  function shortUrl(url) {
    const p = urlParts(url);
    return (p.host + p.path).replace(/\/$/, '');
  }

