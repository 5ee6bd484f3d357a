// Page script of the note pages and of the empty page "none.html".
//
// A note page holds the note's ENML body as it stands; "note.js" beside it defines the
// constant `note` (the note's "note.json"). This script lies in the data folder with
// "theme.js", "tagcolor.js", "sorvanel.css" and the folder "theme", and:
//   - forbids every script of the page except files, so nothing in the note runs;
//   - loads the base style sheet and the chosen content style;
//   - turns en-media into images or attachment links to the cached resource files,
//     en-todo into read-only check boxes and en-crypt into a placeholder;
//   - adds a header (title, notebook, tags in their colours) shown when printing.
//
// Every element is built with DOM calls and every note text goes in as text: note
// text never becomes mark-up here.
(function () {
  'use strict';

  const here = document.currentScript && document.currentScript.src
    ? document.currentScript.src
    : document.baseURI;
  const dataFolder = new URL('.', here).href;

  const noteData = typeof note === 'object' && note !== null ? note : null;

  // Notes come from other people's shared notebooks. The page itself only needs the
  // script files beside it; inline scripts, event-handler attributes and javascript:
  // addresses are refused before the body is parsed.
  function forbidPageScripts() {
    const policy = document.createElement('meta');
    policy.setAttribute('http-equiv', 'Content-Security-Policy');
    policy.setAttribute('content',
      "script-src file:; object-src 'none'; base-uri 'none'; form-action 'none'");
    (document.head || document.documentElement).appendChild(policy);
  }

  function loadStyle(href, id) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    if (id) {
      link.id = id;
    }
    (document.head || document.documentElement).appendChild(link);
    return link;
  }

  function loadScript(name, onDone) {
    const element = document.createElement('script');
    element.src = new URL(name, dataFolder).href;
    element.addEventListener('load', onDone);
    element.addEventListener('error', onDone);
    (document.head || document.documentElement).appendChild(element);
  }

  // A style or tag name that is used as one file name, never as a path.
  function isPlainFileName(name) {
    return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' &&
      !/[\\/\u0000-\u001f]/.test(name);
  }

  // theme.js: `themes` (names of the style sheets in "theme") and `themeIndex`
  // (-1 for the default look).
  function applyTheme() {
    if (typeof themes === 'undefined' || typeof themeIndex === 'undefined' ||
        !Array.isArray(themes) || !Number.isInteger(themeIndex) ||
        themeIndex < 0 || themeIndex >= themes.length) {
      return;
    }
    const name = themes[themeIndex];
    if (!isPlainFileName(name)) {
      return;
    }
    loadStyle(dataFolder + 'theme/' + encodeURIComponent(name) + '.css', 'sorvanel-theme');
  }

  // Colours are stored as 32-bit numbers in blue-green-red order.
  function cssColor(value) {
    if (!Number.isInteger(value) || value < 0) {
      return '';
    }
    const r = value & 0xff;
    const g = (value >>> 8) & 0xff;
    const b = (value >>> 16) & 0xff;
    return 'rgb(' + r + ', ' + g + ', ' + b + ')';
  }

  // Tag names match without regard to the case of A to Z, like the program's lists.
  function foldAscii(text) {
    return String(text).replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
  }

  function tagColorOf(name) {
    if (typeof tagColor === 'undefined' || tagColor === null ||
        !Array.isArray(tagColor.tagcolors)) {
      return '';
    }
    const wanted = foldAscii(name);
    for (const entry of tagColor.tagcolors) {
      if (entry && typeof entry.tag === 'string' && foldAscii(entry.tag) === wanted) {
        return cssColor(entry.color);
      }
    }
    return '';
  }

  let header = null;

  function colorTags() {
    if (!header) {
      return;
    }
    for (const chip of header.querySelectorAll('.sorvanel-tag')) {
      const color = tagColorOf(chip.textContent);
      if (color) {
        chip.style.color = color;
        chip.style.borderColor = color;
      }
    }
  }

  function isHash(text) {
    return typeof text === 'string' && /^[0-9a-fA-F]{32}$/.test(text);
  }

  function resourcesByHash() {
    const map = new Map();
    const list = noteData && Array.isArray(noteData.resources) ? noteData.resources : [];
    for (const item of list) {
      if (item && isHash(item.hash) && !map.has(item.hash.toLowerCase())) {
        map.set(item.hash.toLowerCase(), item);
      }
    }
    return map;
  }

  // The resource cache folder as an address relative to the page, each folder name
  // encoded so that "#", "?" or "%" in it stay part of the path.
  function resourceFolderAddress() {
    const folder = noteData && typeof noteData.resourceCacheDirectory === 'string'
      ? noteData.resourceCacheDirectory : '';
    if (folder === '') {
      return '';
    }
    const parts = folder.split(/[\\/]/);
    if (parts[parts.length - 1] !== '') {
      parts.push('');
    }
    return parts.map(function (part) {
      return part === '..' || part === '.' ? part : encodeURIComponent(part);
    }).join('/');
  }

  const resourceFolder = resourceFolderAddress();

  // The cached body is named by its hash; an SVG also carries the name hash + ".svg"
  // so the browser knows its type. "?open" asks the program to open the file rather
  // than save it.
  function resourceAddress(hash, mime, open) {
    let name = hash.toLowerCase();
    if (/^image\/svg/i.test(mime)) {
      name += '.svg';
    }
    return new URL(resourceFolder + name + (open ? '?open' : ''), document.baseURI).href;
  }

  function formatSize(bytes) {
    if (!Number.isFinite(bytes) || bytes <= 0) {
      return '';
    }
    const units = ['bytes', 'KB', 'MB', 'GB'];
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return (unit === 0 ? String(value) : value.toFixed(1)) + ' ' + units[unit];
  }

  // Width and height of ENML media are plain lengths; anything else is left out.
  function copyLength(from, to, name) {
    const value = from.getAttribute(name);
    if (value !== null && /^\s*\d+(\.\d+)?(px|%)?\s*$/.test(value)) {
      to.setAttribute(name, value.trim());
    }
  }

  function makeImage(media, hash, mime, resource) {
    const image = document.createElement('img');
    image.className = 'sorvanel-media sorvanel-image';
    image.src = resourceAddress(hash, mime, false);
    const alt = media.getAttribute('alt');
    image.alt = alt !== null ? alt : (resource && resource.filename) || '';
    const title = media.getAttribute('title');
    if (title !== null) {
      image.title = title;
    }
    copyLength(media, image, 'width');
    copyLength(media, image, 'height');
    image.addEventListener('error', function () {
      image.classList.add('sorvanel-missing');
    });
    return image;
  }

  // A file name without the characters that turn the direction of what follows, so that
  // "\u202Etxt.exe" cannot pass for "exe.txt".
  function shownName(name) {
    return String(name || '').replace(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, '');
  }

  function makeAttachment(hash, mime, resource) {
    const box = document.createElement('span');
    box.className = 'sorvanel-media sorvanel-attachment';
    box.setAttribute('data-mime', mime);

    const open = document.createElement('a');
    open.className = 'sorvanel-attachment-open';
    open.href = resourceAddress(hash, mime, true);
    open.textContent = (resource && shownName(resource.filename)) || hash.toLowerCase();
    box.appendChild(open);

    const details = [mime, formatSize(resource ? Number(resource.size) : 0)].filter(Boolean);
    if (details.length > 0) {
      const info = document.createElement('span');
      info.className = 'sorvanel-attachment-info';
      info.textContent = details.join(', ');
      box.appendChild(info);
    }

    const save = document.createElement('a');
    save.className = 'sorvanel-attachment-save';
    save.href = resourceAddress(hash, mime, false);
    save.textContent = 'Save';
    box.appendChild(save);
    return box;
  }

  function makeMissing(text) {
    const span = document.createElement('span');
    span.className = 'sorvanel-media sorvanel-missing';
    span.textContent = text;
    return span;
  }

  // The HTML parser does not know ENML's empty elements: "<en-media .../>text" puts
  // the text inside en-media. The replacement therefore keeps what the element holds
  // and puts it after itself.
  function replaceKeepingContent(element, replacement) {
    const parent = element.parentNode;
    if (!parent) {
      return;
    }
    parent.insertBefore(replacement, element);
    while (element.firstChild) {
      parent.insertBefore(element.firstChild, element);
    }
    parent.removeChild(element);
  }

  function renderMedia(resources) {
    for (const media of document.querySelectorAll('en-media')) {
      const hash = media.getAttribute('hash');
      if (!isHash(hash)) {
        replaceKeepingContent(media, makeMissing('Missing resource'));
        continue;
      }
      const resource = resources.get(hash.toLowerCase());
      const mime = media.getAttribute('type') || (resource && resource.mime) || '';
      const made = /^image\//i.test(mime)
        ? makeImage(media, hash, mime, resource)
        : makeAttachment(hash, mime, resource);
      replaceKeepingContent(media, made);
    }
  }

  function renderTodos() {
    for (const todo of document.querySelectorAll('en-todo')) {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.className = 'sorvanel-todo';
      box.checked = /^\s*true\s*$/i.test(todo.getAttribute('checked') || '');
      box.disabled = true;
      replaceKeepingContent(todo, box);
    }
  }

  // The cipher text is of no use on the page; only the hint is shown.
  function renderCrypt() {
    for (const crypt of document.querySelectorAll('en-crypt')) {
      const span = document.createElement('span');
      span.className = 'sorvanel-crypt';
      const hint = crypt.getAttribute('hint');
      span.textContent = hint ? 'Encrypted content (hint: ' + hint + ')' : 'Encrypted content';
      span.title = 'Encrypted content';
      if (crypt.parentNode) {
        crypt.parentNode.replaceChild(span, crypt);
      }
    }
  }

  function renderHeader() {
    if (!noteData || !document.body) {
      return null;
    }
    const made = document.createElement('div');
    made.id = 'sorvanel-header';

    const title = document.createElement('div');
    title.className = 'sorvanel-title';
    title.textContent = typeof noteData.noteTitle === 'string' ? noteData.noteTitle : '';
    made.appendChild(title);

    const notebook = noteData.linkedNotebookName || noteData.notebookName;
    if (typeof notebook === 'string' && notebook !== '') {
      const line = document.createElement('div');
      line.className = 'sorvanel-notebook';
      line.textContent = notebook;
      made.appendChild(line);
    }

    const tags = Array.isArray(noteData.tags) ? noteData.tags : [];
    if (tags.length > 0) {
      const line = document.createElement('div');
      line.className = 'sorvanel-tags';
      for (const tag of tags) {
        if (!tag || typeof tag.name !== 'string') {
          continue;
        }
        const chip = document.createElement('span');
        chip.className = 'sorvanel-tag';
        chip.textContent = tag.name;
        line.appendChild(chip);
      }
      made.appendChild(line);
    }
    document.body.insertBefore(made, document.body.firstChild);
    return made;
  }

  function render() {
    if (noteData) {
      renderMedia(resourcesByHash());
      renderTodos();
      renderCrypt();
      header = renderHeader();
      if (document.title === '' && typeof noteData.noteTitle === 'string') {
        document.title = noteData.noteTitle;
      }
    }
    loadScript('tagcolor.js', colorTags);
    document.documentElement.classList.add('sorvanel-ready');
  }

  forbidPageScripts();
  loadStyle(dataFolder + 'sorvanel.css', 'sorvanel-base');
  loadScript('theme.js', applyTheme);

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', render);
  } else {
    render();
  }
}());
