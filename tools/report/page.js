// The report page: header, pages with their band rulers, and the command table, drawn from the
// facts and pictures the tool wrote into this file.
'use strict';

const facts = JSON.parse(document.getElementById('facts').textContent);
const pictures = JSON.parse(document.getElementById('pictures').textContent);
const LINES_PER_BAND = 16;
const ROW_HEIGHT = 20;     // px, the same as .row in the style
const ALL_ROWS_UP_TO = 1000; // smaller tables are drawn whole, larger ones only where in view
const MAX_FIT_SCALE = 4;   // fitting the width enlarges a page at most this much
const INK = { C: '#00ffff', M: '#ff00ff', Y: '#ffff00' };
const SET_NAMES = ['', 'K', 'k', 'K k', 'all planes'];

// Command rows as objects, keyed by the facts' column names.
const col = Object.fromEntries(facts.columns.map((name, i) => [name, i]));
const rows = facts.commands.map((values, index) => {
  const row = { index };
  for (const [name, i] of Object.entries(col)) row[name] = i < values.length ? values[i] : null;
  return row;
});
if (facts.error) {
  rows.push({ index: rows.length, kind: 'error', offset: facts.error.offset, message: facts.error.message,
              page: facts.pages.length - 1, band: null });
}

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}
const plural = (n, noun) => `${n.toLocaleString('en')} ${noun}${n === 1 ? '' : 's'}`;
const hex = (n) => '0x' + n.toString(16).toUpperCase().padStart(6, '0');
const percent = (part, whole) => (whole ? (100 * part / whole).toFixed(1) : '0.0') + '%';

// The plane set (1 to 4) a plane-set command's letters announce.
function planeSetOf(letters) {
  if (letters === 'K') return facts.colourMode === 2 ? 4 : 1;
  if (letters === 'k') return 2;
  if (letters === 'K k') return 3;
  return 4;
}

// Per page, what each band received: the plane set it was sent under, its band commands'
// coded bytes by plane, and the rows that speak of it.
// A page's picture is drawn on its sheet when it says its size, else cut to the page's last ink.
const pages = facts.pages.map((page, n) => ({
  n, page, bandCount: Math.ceil(page.lines / LINES_PER_BAND),
  drawnWidth: (pictures[n] && pictures[n].width) || page.widthPixels,
  drawnLines: (pictures[n] && pictures[n].height) || page.lines,
  state: new Uint8Array(Math.ceil(page.lines / LINES_PER_BAND)),  // 0 blank, 1-4 plane set, 5 skipped
  bandRows: new Map(), skipRows: [], coded: new Map(),
}));
{
  let set = 0;
  for (const row of rows) {
    if (row.kind === 'plane-set') set = planeSetOf(row.planes);
    const p = pages[row.page];
    if (!p) continue;
    if (row.kind === 'band' && row.band < p.bandCount) {
      p.state[row.band] = set;
      if (!p.bandRows.has(row.band)) p.bandRows.set(row.band, []);
      p.bandRows.get(row.band).push(row.index);
      if (!p.coded.has(row.band)) p.coded.set(row.band, []);
      p.coded.get(row.band).push(`${row.plane} ${plural(row.codedBytes, 'byte')}`);
    } else if (row.kind === 'skip') {
      p.skipRows.push(row.index);
      for (let b = row.band; b < row.band + row.bands && b < p.bandCount; ++b) p.state[b] = 5;
    }
  }
}

// ---- header ----
function drawHeader() {
  const header = el('header', { id: 'summary' });
  header.append(el('h1', { text: facts.file }));
  const verdict = facts.error
    ? el('p', { id: 'verdict', class: 'invalid',
                text: `invalid: offset ${facts.error.offset} (${hex(facts.error.offset)}): ${facts.error.message}` })
    : el('p', { id: 'verdict', class: 'valid', text: `valid: ${plural(facts.pages.length, facts.pageMode ? 'strip' : 'page')}, ${plural(facts.commands.length, 'command')}` });
  header.append(verdict);
  let sent = 0, skipped = 0, coded = 0, raw = 0;
  for (const page of facts.pages) {
    sent += page.bandsSent; skipped += page.bandsSkipped; coded += page.codedBytes; raw += page.rawBytes;
  }
  const mode = facts.colourMode === 0 ? 'unknown (no plane-set command)'
    : facts.colourMode + (facts.colourModeAmbiguous ? ' (assumed: only K and k plane sets; --mode says which)'
      : facts.colourModeInferred ? ' (from the plane sets)' : '');
  const items = [
    ['size', plural(facts.size, 'byte')],
    ['job', facts.pageMode ? 'page-mode' : 'normal'],
    ['colour mode', mode],
    ['bits per pixel', facts.bitsPerPixel + (facts.bitsAssumed ? ' (assumed; --mode or --bits says)' : '')],
    [facts.pageMode ? 'strips' : 'pages', String(facts.pages.length)],
    ['bands', `${sent.toLocaleString('en')} sent, ${skipped.toLocaleString('en')} skipped`],
    ['coded', `${plural(coded, 'byte')} of ${plural(raw, 'byte')} raw (${percent(coded, raw)})`],
  ];
  const list = el('dl', { id: 'stream-facts' });
  for (const [term, value] of items) list.append(el('div', {}, el('dt', { text: term }), el('dd', { text: value })));
  header.append(list);
  return header;
}

// ---- pages ----
const view = { zoom: 'fit', planesOff: new Set() };
const planeNames = facts.pages.length ? facts.pages[0].planes.map((plane) => plane.plane) : [];

function drawToolbar() {
  const bar = el('div', { class: 'toolbar' });
  const toggles = el('span', { class: 'toggles' }, 'planes: ');
  planeNames.forEach((name, i) => {
    const box = el('input', { type: 'checkbox', class: 'plane-toggle', 'data-plane': i });
    box.checked = true;
    box.addEventListener('change', () => {
      if (box.checked) view.planesOff.delete(i); else view.planesOff.add(i);
      showPlanes();
    });
    toggles.append(el('label', {}, box, ' ' + name));
  });
  const zoom = el('select', { id: 'zoom' });
  for (const [value, label] of [['fit', 'fit width'], ['1', '1:1'], ['2', '2:1'], ['4', '4:1']]) {
    zoom.append(el('option', { value, text: label }));
  }
  zoom.addEventListener('change', () => { view.zoom = zoom.value; applyZoom(); });
  const legend = el('span', { class: 'legend' }, 'ruler: ');
  // The plane sets the stream sends bands under, by the names the facts give them.
  const sets = [[4, 'all', facts.colourMode === 2 ? 'K' : 'all planes'], [1, 'K', 'K'], [2, 'k', 'k'], [3, 'K k', 'K k']];
  for (const [set, key, name] of sets) {
    if (facts.pages.some((page) => page.bandsByPlaneSet[key] > 0)) {
      legend.append(el('i', { class: `run set${set}` }), ` ${name} `);
    }
  }
  legend.append(el('i', { class: 'run skipped' }), ' skipped');
  bar.append(toggles, el('label', {}, 'zoom ', zoom), legend);
  return bar;
}

function inkOf(name) { return INK[name[0]] || '#000000'; }

function drawPage(p) {
  const { page, n } = p;
  const article = el('article', { class: 'page', 'data-page': n });
  const title = facts.pageMode ? `Strip ${n + 1}` : `Page ${n + 1}`;
  article.append(el('h2', { text: title }));
  const planes = page.planes.map((plane) => `${plane.plane} ${plural(plane.codedBytes, 'byte')}`).join(', ');
  article.append(el('p', { class: 'page-facts', text:
    `bytes ${page.offset} to ${page.end}, ${plural(page.lines, 'line')} of ${plural(page.widthPixels, 'pixel')}; ` +
    `${plural(page.bandsSent, 'band')} sent, ${page.bandsSkipped} skipped in ${plural(page.skipCommands, 'skip command')}; ` +
    `${plural(page.codedBytes, 'byte')} coded of ${page.rawBytes.toLocaleString('en')} raw (${percent(page.codedBytes, page.rawBytes)}); ${planes}` +
    (page.endsWithFormFeed ? '; ends with a form feed' : '') +
    (pictures[n] && pictures[n].width ? `; drawn on its sheet of ${p.drawnWidth} x ${p.drawnLines} pixels, the printable area outlined`
                                      : '; drawn down and right to its last ink') +
    (page.feedOffsets.length ? `; page-mode strip: ${plural(page.feedOffsets.length, 'form feed')} resent the start commands, at ${page.feedOffsets.join(', ')}` : '') }));

  const frame = el('div', { class: 'frame' });
  const ruler = el('div', { class: 'ruler', title: '' });
  const sheet = el('div', { class: 'sheet' });
  sheet.style.aspectRatio = `${Math.max(p.drawnWidth, 1)} / ${Math.max(p.drawnLines, 1)}`;
  p.sheet = sheet;
  p.ruler = ruler;
  const picture = pictures[n];
  if (picture && picture.composite) {
    sheet.append(el('img', { class: 'composite', src: picture.composite, alt: title }));
    const layers = el('div', { class: 'layers' });
    picture.planes.forEach((url, i) => {
      const layer = el('div', { class: 'layer', 'data-plane': i }, el('img', { src: url, alt: page.planes[i].plane }));
      const tint = el('div', { class: 'tint' });
      tint.style.background = inkOf(page.planes[i].plane);
      layer.append(tint);
      layers.append(layer);
    });
    sheet.append(layers);
  } else {
    sheet.append(el('p', { class: 'missing', text: picture ? picture.missing : 'no picture' }));
  }
  // The ruler: runs of bands in the same state, one element each.
  const fraction = (line) => `${100 * line / Math.max(p.drawnLines, 1)}%`;
  for (let b = 0; b < p.bandCount;) {
    let end = b + 1;
    while (end < p.bandCount && p.state[end] === p.state[b]) ++end;
    if (p.state[b] !== 0) {
      const run = el('div', { class: p.state[b] === 5 ? 'run skipped' : `run set${p.state[b]}`,
                              'data-first': b, 'data-last': end - 1 });
      run.style.top = fraction(b * LINES_PER_BAND);
      run.style.height = fraction(Math.min(end * LINES_PER_BAND, page.lines) - b * LINES_PER_BAND);
      ruler.append(run);
    }
    b = end;
  }
  p.rulerMark = el('div', { class: 'mark', hidden: '' });
  p.sheetMark = el('div', { class: 'mark', hidden: '' });
  ruler.append(p.rulerMark);
  sheet.append(p.sheetMark);
  for (const target of [ruler, sheet]) {
    target.addEventListener('mousemove', (event) => hoverBand(p, target, event));
    target.addEventListener('mouseleave', () => { tooltip.hidden = true; });
    target.addEventListener('click', (event) => {
      const band = bandAt(p, target, event);
      if (band !== null) selectBand(n, band, band, { scrollTable: true });
    });
  }
  frame.append(ruler, sheet);
  article.append(frame);
  return article;
}

function bandAt(p, target, event) {
  const box = target.getBoundingClientRect();
  if (box.height <= 0) return null;
  const line = Math.floor((event.clientY - box.top) / box.height * p.drawnLines);
  const band = Math.floor(line / LINES_PER_BAND);
  return band >= 0 && band < p.bandCount ? band : null;
}

function describeBand(p, band) {
  const first = band * LINES_PER_BAND;
  const last = Math.min(first + LINES_PER_BAND, p.page.lines) - 1;
  const state = p.state[band];
  let what = state === 0 ? 'blank: not sent' : state === 5 ? 'skipped' : `sent under plane set ${SET_NAMES[state]}`;
  if (state >= 1 && state <= 4) what += ': ' + p.coded.get(band).join(', ');
  return `band ${band}, lines ${first} to ${last}, ${what}`;
}

const tooltip = el('div', { id: 'tooltip', hidden: '' });
function hoverBand(p, target, event) {
  const band = bandAt(p, target, event);
  if (band === null) { tooltip.hidden = true; return; }
  tooltip.textContent = describeBand(p, band);
  tooltip.hidden = false;
  tooltip.style.left = `${Math.min(event.clientX + 14, window.innerWidth - tooltip.offsetWidth - 4)}px`;
  tooltip.style.top = `${event.clientY + 14}px`;
}

function showPlanes() {
  const allOn = view.planesOff.size === 0;
  document.body.classList.toggle('layered', !allOn);
  for (const layer of document.querySelectorAll('.layer')) {
    layer.hidden = view.planesOff.has(Number(layer.dataset.plane));
  }
}

function applyZoom() {
  for (const p of pages) {
    if (!p.sheet) continue;
    if (view.zoom === 'fit') {
      p.sheet.style.width = '';
      p.sheet.style.maxWidth = `${p.drawnWidth * MAX_FIT_SCALE}px`;  // narrow pages stay narrow
    } else {
      p.sheet.style.width = `${p.drawnWidth * Number(view.zoom)}px`;
      p.sheet.style.maxWidth = '';
    }
  }
  document.body.classList.toggle('zoomed', view.zoom !== 'fit');
}

// ---- selection ----
const selection = { page: -1, first: -1, last: -1, rows: new Set(), current: -1 };

function rowsOfBands(n, first, last) {
  const p = pages[n];
  const found = [];
  for (let b = first; b <= last; ++b) found.push(...(p.bandRows.get(b) || []));
  for (const i of p.skipRows) {
    const row = rows[i];
    if (row.band <= last && row.band + row.bands - 1 >= first) found.push(i);
  }
  return found.sort((a, b) => a - b);
}

function placeMark(mark, p, first, last) {
  const lines = Math.max(p.drawnLines, 1);
  mark.style.top = `${100 * first * LINES_PER_BAND / lines}%`;
  mark.style.height = `${100 * (Math.min((last + 1) * LINES_PER_BAND, p.page.lines) - first * LINES_PER_BAND) / lines}%`;
  mark.hidden = false;
  mark.dataset.first = first;
  mark.dataset.last = last;
}

function selectBand(n, first, last, { scrollTable = false, scrollPage = false, current = -1 } = {}) {
  for (const p of pages) { if (p.rulerMark) { p.rulerMark.hidden = true; p.sheetMark.hidden = true; } }
  const p = pages[n];
  Object.assign(selection, { page: n, first, last, current, rows: new Set(rowsOfBands(n, first, last)) });
  if (current >= 0) selection.rows.add(current);
  if (p && p.rulerMark) {
    placeMark(p.rulerMark, p, first, last);
    placeMark(p.sheetMark, p, first, last);
    if (scrollPage) p.sheetMark.scrollIntoView({ block: 'center' });
  }
  document.getElementById('selection').textContent = p ? describeBand(p, first) +
    (last > first ? ` (and ${plural(last - first, 'more band')})` : '') : '';
  if (scrollTable) {
    const at = table.shown.findIndex((i) => selection.rows.has(i));
    if (at >= 0) table.scroll.scrollTop = Math.max(0, at * ROW_HEIGHT - table.scroll.clientHeight / 3);
  }
  drawRows();
}

function selectRow(index) {
  const row = rows[index];
  if (row.kind === 'band') {
    selectBand(row.page, row.band, row.band, { scrollPage: true, current: index });
  } else if (row.kind === 'skip') {
    selectBand(row.page, row.band, row.band + row.bands - 1, { scrollPage: true, current: index });
  } else {
    Object.assign(selection, { current: index, rows: new Set([index]) });
    for (const p of pages) { if (p.rulerMark) { p.rulerMark.hidden = true; p.sheetMark.hidden = true; } }
    drawRows();
  }
}

// ---- the command table ----
// Header label and what it means, per column.
const COLUMNS = [['#', 'command number'], ['offset', 'byte offset'], ['hex', 'byte offset in hex'],
  ['command', 'command'], ['pg', 'page'], ['band', 'band'], ['pl', 'plane'], ['rec', 'line records'],
  ['ink', 'inked lines'], ['size', 'bytes in the stream'], ['coded', 'line record bytes'], ['raw', 'bytes the records expand to']];
const table = { shown: [], scroll: null, body: null };

function describeCommand(row) {
  switch (row.kind) {
    case 'start-first': return 'start (first)';
    case 'start-second': return `start (second), ${row.linesPerBand} lines/band`;
    case 'skip': return `skip ${plural(row.bands, 'band')}`;
    case 'plane-set': return `plane set ${row.planes}`;
    case 'band': return row.records ? 'band' : 'band, empty';
    case 'form-feed': return 'form feed';
    default: return row.kind;
  }
}

function cells(row) {
  if (row.kind === 'error') return [row.index, row.offset, hex(row.offset), `error: ${row.message}`];
  const band = row.kind === 'skip' ? (row.bands > 1 ? `${row.band}-${row.band + row.bands - 1}` : row.band)
    : row.band ?? '';
  return [row.index, row.offset, hex(row.offset), describeCommand(row), row.page >= 0 ? row.page + 1 : '', band,
          row.plane ?? '', row.records ?? '', row.inkedLines ?? '', row.size, row.codedBytes ?? '', row.rawBytes ?? ''];
}

const escapeHtml = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

function drawRows() {
  const { scroll, body, shown } = table;
  let first = 0, last = shown.length;
  if (shown.length > ALL_ROWS_UP_TO) {
    first = Math.max(0, Math.floor(scroll.scrollTop / ROW_HEIGHT) - 20);
    last = Math.min(shown.length, Math.ceil((scroll.scrollTop + scroll.clientHeight) / ROW_HEIGHT) + 20);
  }
  let html = '';
  for (let at = first; at < last; ++at) {
    const row = rows[shown[at]];
    let cls = `row ${row.kind}`;
    if (selection.rows.has(row.index)) cls += ' selected';
    if (selection.current === row.index) cls += ' current';
    const values = cells(row);
    html += `<div class="${cls}" data-index="${row.index}" data-offset="${row.offset}" style="top:${at * ROW_HEIGHT}px">` +
      values.map((v, i) => `<span class="c${i}">${escapeHtml(v)}</span>`).join('') + '</div>';
  }
  body.innerHTML = html;
}

// Filter words: command kinds (band, skip, plane-set, start, form-feed, error) and plane names;
// a row passes when it matches one of the kinds given and one of the planes given.
function applyFilter(text) {
  const kinds = [], planes = [], unknown = [];
  const names = new Set(planeNames);
  for (const word of text.split(/[\s,]+/).filter(Boolean)) {
    if (names.has(word)) planes.push(word);
    else if (/^(band|skip|plane-set|plane|set|start|start-first|start-second|form-feed|form|feed|error)$/i.test(word)) kinds.push(word.toLowerCase());
    else unknown.push(word);
  }
  const kindMatches = (kind) => kinds.some((k) => kind === k || kind.startsWith(k + '-') ||
    (k === 'set' && kind === 'plane-set') || (k === 'feed' && kind === 'form-feed'));
  const planeMatches = (row) => planes.includes(row.plane) || (row.kind === 'plane-set' && planes.some((pl) => row.planes.split(' ').includes(pl)));
  table.shown = [];
  for (const row of rows) {
    if (kinds.length && !kindMatches(row.kind)) continue;
    if (planes.length && !planeMatches(row)) continue;
    table.shown.push(row.index);
  }
  document.getElementById('filter-note').textContent =
    (unknown.length ? `not a command kind or plane: ${unknown.join(' ')}; ` : '') +
    `${table.shown.length.toLocaleString('en')} of ${plural(rows.length, 'row')}`;
  table.body.style.height = `${table.shown.length * ROW_HEIGHT}px`;
  drawRows();
}

function drawTable() {
  const section = el('section', { id: 'commands' });
  const filter = el('input', { id: 'filter', type: 'search', placeholder: 'filter: band skip plane-set C K k ...',
                               'aria-label': 'filter commands' });
  filter.addEventListener('input', () => applyFilter(filter.value));
  section.append(el('div', { class: 'filter' }, filter, el('span', { id: 'filter-note' })));
  section.append(el('p', { id: 'selection' }));
  const head = el('div', { class: 'row head' });
  COLUMNS.forEach(([name, title], i) => head.append(el('span', { class: `c${i}`, text: name, title })));
  section.append(head);
  table.scroll = el('div', { id: 'table-scroll' });
  table.body = el('div', { id: 'table-body' });
  table.scroll.append(table.body);
  section.append(table.scroll);
  let pending = false;
  table.scroll.addEventListener('scroll', () => {
    if (table.shown.length <= ALL_ROWS_UP_TO || pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; drawRows(); });
  });
  table.body.addEventListener('click', (event) => {
    const row = event.target.closest('.row');
    if (row) selectRow(Number(row.dataset.index));
  });
  // Up and down arrows step through the rows shown, marking each one's band.
  table.scroll.tabIndex = 0;
  table.scroll.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const at = table.shown.indexOf(selection.current);
    const next = Math.min(table.shown.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
    if (next < 0) return;
    const top = next * ROW_HEIGHT;
    if (top < table.scroll.scrollTop) table.scroll.scrollTop = top;
    if (top + ROW_HEIGHT > table.scroll.scrollTop + table.scroll.clientHeight) {
      table.scroll.scrollTop = top + ROW_HEIGHT - table.scroll.clientHeight;
    }
    selectRow(table.shown[next]);
  });
  return section;
}

// ---- the page as a whole ----
{
  const main = el('main');
  const pagesSection = el('section', { id: 'pages' }, drawToolbar());
  for (const p of pages) pagesSection.append(drawPage(p));
  if (!pages.length) pagesSection.append(el('p', { class: 'missing', text: 'The stream holds no page.' }));
  main.append(pagesSection, drawTable());
  document.body.append(drawHeader(), main, tooltip);
  applyFilter('');
  applyZoom();
  window.addEventListener('resize', drawRows);
  if (facts.error) {
    // Open on the error: the row is marked and in view.
    const errorRow = rows.length - 1;
    selection.current = errorRow;
    table.scroll.scrollTop = Math.max(0, errorRow * ROW_HEIGHT - table.scroll.clientHeight / 2);
    drawRows();
  }
}
