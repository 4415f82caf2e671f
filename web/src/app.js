// The page: takes a transmission file, has the worker run porlanx on it with
// the options of the form, and shows the report, the written-files table as
// a list of members, and a member's text or bytes; saves members alone or
// all of them as one zip. Nothing leaves the page: the worker is made from
// the scripts already loaded (porlanx-worker.js), the maps come from maps.js.
'use strict';

const $ = (id) => document.getElementById(id);

const workerurl = URL.createObjectURL(new Blob([self.porlanxWorkerSource], { type: 'text/javascript' }));

const state = {
  worker: null,
  busy: false, // a run is under way in the worker
  id: 0, // the number of the latest run asked for
  stack: [], // the files unpacked, outermost first: {name, blob}
  ownmap: null, // the bytes of the user's own map file
  trantab: null, // the default EBCDIC-to-ASCII table, from the program
  hasraw: true, // the program knows --raw
  run: null, // the last run's result: {name, args, status, out, err, rows}
  shown: null, // the row in the viewer
  mode: 'text', // how it is shown: 'text' or 'hex'
  full: false, // shown whole, past the first part
  zipper: null, // the worker making the zip of the last run's files
  zip: null, // that zip, once made: {name, data}
  limit: 0, // the rows of the members table shown
  pending: null, // the run under way: {name, args, map}
};

// ---- bytes and text ----

// The bytes as text, one character per byte (ISO-8859-1), as a console
// shows ASCII.
function latin1(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

// True when data begins like a transmission: a segment whose flags say
// first segment of a control record, holding INMR01 in EBCDIC.
function isxmit(data) {
  const sig = [0xc9, 0xd5, 0xd4, 0xd9, 0xf0, 0xf1];
  if (data.length < 8 || (data[1] !== 0xe0 && data[1] !== 0xa0)) return false;
  return sig.every((c, i) => data[2 + i] === c);
}

// True when data holds a control byte that no text line has.
function hascontrol(data) {
  for (let i = 0; i < data.length; i++) {
    const c = data[i];
    if ((c < 0x20 && c !== 9 && c !== 10 && c !== 12 && c !== 13) || c === 0x7f) return true;
  }
  return false;
}

// True when the row's file was written as bytes rather than lines of text.
function isbytes(run, row) {
  if (run.args.includes('--raw') || run.args.includes('-tran')) return true;
  return isxmit(row.data) || hascontrol(row.data);
}

function mb(n) {
  return n < 1e6 ? `${Math.ceil(n / 1e3)} kB` : `${(n / 1e6).toFixed(1)} MB`;
}

function plural(n, one, many) {
  return `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
}

// Puts text into the panel pre. A long one goes in blocks of lines that
// the browser lays out only when they are scrolled to, so that a report of
// thousands of members does not hold the page up; the panel's text is the
// same.
function showtext(pre, text) {
  pre.textContent = '';
  if (text.length < 100000) {
    pre.textContent = text;
    return;
  }
  const frag = document.createDocumentFragment();
  let at = 0;
  while (at < text.length) {
    let end = at;
    for (let n = 0; n < 500 && end < text.length; n++) {
      const nl = text.indexOf('\n', end);
      end = nl < 0 ? text.length : nl + 1;
    }
    const block = document.createElement('span');
    block.className = 'lines';
    block.textContent = text.slice(at, end);
    frag.append(block);
    at = end;
  }
  pre.append(frag);
}

// ---- the report's written-files table ----

const checktail = / (OK|\? no ISPF statistics|error; ISPF statistics records: \d+|write err|open err)$/;

// The rows of the written-files tables in the report text, in its order,
// each {name, bytes, records, check, data}: a table is its header line,
// "filename", a line of dashes, then rows until an empty line (messages
// between rows are passed over). names are the files the run made; a file
// no row names (the run stopped inside it) comes last, without a check.
function tablerows(text, files) {
  const rows = [];
  const byname = new Map(files.map((f) => [f.name, f.data]));
  const lines = text.split('\n');
  for (let i = 0; i + 2 < lines.length; i++) {
    if (!/^output +bytes +records$/.test(lines[i]) || !/^filename /.test(lines[i + 1]) ||
        !/^-+ -{10} -{10}$/.test(lines[i + 2])) continue;
    for (i += 3; i < lines.length && lines[i] !== ''; i++) {
      const m = checktail.exec(lines[i]);
      if (!m) continue;
      const head = lines[i].slice(0, m.index);
      const nums = / +(\d+) +(\d+)$/.exec(head);
      if (!nums) continue;
      const field = head.slice(0, nums.index);
      // The name as padded in its column: the longest file name there that
      // only blanks follow (a name may end in blanks of its extension).
      const trimmed = field.replace(/ +$/, '');
      let name = trimmed;
      for (let k = field.length; k > trimmed.length; k--) {
        if (byname.has(field.slice(0, k))) {
          name = field.slice(0, k);
          break;
        }
      }
      rows.push({ name, bytes: Number(nums[1]), records: Number(nums[2]), check: m[1],
        data: byname.get(name) || null });
    }
  }
  const named = new Set(rows.map((r) => r.name));
  for (const f of files) {
    if (!named.has(f.name)) rows.push({ name: f.name, bytes: f.data.length, records: null, check: '', data: f.data });
  }
  return rows;
}

// ---- options and the command line ----

function mapchoice() {
  const v = $('opt-map').value;
  if (v === '') return null;
  if (v === 'own') return state.ownmap ? { label: 'your map file', data: state.ownmap } : null;
  const m = self.porlanxMaps.find((x) => x.path === v);
  return { label: `maps/${m.path}`, data: m.text };
}

function extension() {
  const ext = $('opt-ext').value;
  return ext === '' || ext === 'TXT' ? null : ext;
}

// The arguments of the run on the file name (without the program's name).
function runargs(name) {
  const args = ['-halt'];
  if (!$('opt-tran').checked) args.push('-tran');
  if ($('opt-seq').checked) args.push('+seq');
  if (!$('opt-trim').checked) args.push('-trim');
  if ($('opt-rdw').checked) args.push('+rdw');
  if ($('opt-raw').checked && state.hasraw) args.push('--raw');
  // A name that looks like an option is given as a path.
  args.push(/^[+-]/.test(name) ? `./${name}` : name);
  // An extension that looks like an option is given as the value of --ext.
  const ext = extension();
  if (ext !== null) args.push(/^[+-]/.test(ext) ? `--ext=${ext}` : ext);
  return args;
}

function shellword(s) {
  return /^[A-Za-z0-9._@%+=:,/-]+$/.test(s) ? s : `'${s.replace(/'/g, "'\\''")}'`;
}

function showcommand() {
  const top = state.stack[state.stack.length - 1];
  const args = runargs(top ? top.name : 'FILE');
  let text = ['porlanx', ...args].map(shellword).join(' ');
  const map = mapchoice();
  if (map) text += `   (with ${map.label} as PORLANX.MAP)`;
  $('command').textContent = text;
}

// ---- the worker ----

// A new worker in place of the one there is, if any (which stops what it
// does). None when the browser will not start one.
function startworker() {
  stopworker();
  try {
    state.worker = new Worker(workerurl);
  } catch (e) {
    $('status').textContent = `This browser does not let the page run porlanx: ${e.message}`;
    return;
  }
  state.worker.onmessage = (e) => workermessage(e.data);
  state.worker.onerror = (e) => {
    e.preventDefault();
    failed(e.message || 'the worker stopped');
  };
  if (!state.trantab) state.worker.postMessage({ type: 'init' });
}

function stopworker() {
  if (state.worker) state.worker.terminate();
  state.worker = null;
  state.busy = false;
}

function workermessage(msg) {
  if (msg.type === 'ready') {
    document.body.dataset.ready = 'yes';
    state.trantab = msg.trantab;
    state.hasraw = latin1(msg.help).includes('--raw');
    if (!state.hasraw) {
      $('opt-raw').checked = false;
      $('opt-raw').disabled = true;
      $('raw-note').hidden = false;
      $('raw-note').textContent = 'not in this version of porlanx';
      showcommand();
    }
    return;
  }
  if (msg.id !== state.id) return; // a run that was replaced
  if (msg.type === 'progress') {
    $('progress').max = Math.max(msg.total, 1);
    $('progress').value = msg.done;
    $('progress-text').textContent = `${mb(msg.done)} of ${mb(msg.total)}`;
  } else if (msg.type === 'done') {
    state.busy = false;
    finished(msg);
  } else if (msg.type === 'failed') {
    failed(msg.message);
  }
}

// Counts the runs that ended, for whoever waits for the next one.
function ended() {
  document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
}

// The worker broke: the next run starts a new one.
function failed(message) {
  stopworker();
  setbusy(false);
  $('status').textContent = `The run failed: ${message}`;
  document.body.dataset.state = 'failed';
  ended();
}

function setbusy(on) {
  $('busy').hidden = !on;
  document.body.dataset.state = on ? 'running' : 'done';
}

// Runs porlanx on the innermost file of the stack with the form's options.
function run() {
  const top = state.stack[state.stack.length - 1];
  showcommand();
  if (!top) return;
  if ($('opt-map').value === 'own' && !state.ownmap) {
    $('status').textContent = 'Choose your map file, or another code page.';
    return;
  }
  if (state.busy || !state.worker) startworker(); // the run under way is of no use any more
  if (!state.worker) return;
  if (state.zipper) state.zipper.terminate();
  state.zipper = null;
  state.zip = null;
  $('save-zip').disabled = true;
  const map = mapchoice();
  const args = runargs(top.name);
  state.id += 1;
  state.busy = true;
  state.pending = { name: top.name, args, map: map ? map.label : '' };
  $('progress').value = 0;
  $('progress').max = Math.max(top.blob.size, 1);
  $('progress-text').textContent = '';
  setbusy(true);
  $('status').textContent = `Unpacking ${top.name} …`;
  state.worker.postMessage({ type: 'run', id: state.id, name: top.name, file: top.blob, args,
    map: map ? map.data : null });
}

function finished(msg) {
  setbusy(false);
  const text = latin1(msg.out);
  const rows = tablerows(text, msg.files);
  state.run = { ...state.pending, status: msg.status, out: msg.out, err: msg.err, rows };
  const report = $('report');
  showtext(report, text);
  report.hidden = false;
  $('report-actions').hidden = false;
  $('stderr-box').hidden = msg.err.length === 0;
  $('stderr').textContent = latin1(msg.err);
  const st = $('status');
  st.dataset.status = String(msg.status);
  st.dataset.args = JSON.stringify(state.run.args);
  st.dataset.map = state.run.map;
  st.textContent = `porlanx ended with exit status ${msg.status} and wrote ${plural(msg.files.length, 'file', 'files')}` +
    ` from ${state.run.name}.`;
  showmembers();
  makezip();
  hideviewer();
  ended();
}

// ---- members ----

function button(label, action, name, aria) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.dataset.action = action;
  b.dataset.name = name;
  if (aria) b.setAttribute('aria-label', aria);
  return b;
}

const pagesize = 500; // rows of the members table shown at a time

// One row of the members table.
function memberrow(row) {
  const tr = document.createElement('tr');
  tr.dataset.name = row.name;
  const name = document.createElement('td');
  if (row.data) {
    const b = button(row.name, 'view', row.name, `Show ${row.name}`);
    b.className = 'link';
    name.append(b);
  } else {
    name.textContent = row.name;
  }
  const bytes = document.createElement('td');
  bytes.className = 'num';
  bytes.textContent = String(row.bytes);
  const recs = document.createElement('td');
  recs.className = 'num';
  recs.textContent = row.records === null ? '' : String(row.records);
  const check = document.createElement('td');
  check.textContent = row.check;
  const acts = document.createElement('td');
  if (row.data) {
    acts.append(button('Save', 'save', row.name, `Save ${row.name}`));
    if (isxmit(row.data)) {
      acts.append(' ', button('Open this one', 'open', row.name, `Open ${row.name}, a transmission, in turn`));
    }
  }
  tr.append(name, bytes, recs, check, acts);
  return tr;
}

// The rows whose names hold the text of the find field, the first
// state.limit of them: a library of thousands of members is not laid out
// whole at once.
function showrows() {
  const want = $('filter').value.toLowerCase();
  const list = want === '' ? state.run.rows : state.run.rows.filter((r) => r.name.toLowerCase().includes(want));
  const body = $('members').tBodies[0];
  body.textContent = '';
  const frag = document.createDocumentFragment();
  for (const row of list.slice(0, state.limit)) frag.append(memberrow(row));
  body.append(frag);
  const more = list.length > state.limit;
  $('members-more').hidden = !more;
  $('members-count').textContent = more ? `Shown: ${plural(state.limit, 'file', 'files')} of ${list.length.toLocaleString('en')}.` : '';
}

function showmembers() {
  const { rows } = state.run;
  state.limit = pagesize;
  $('filter').value = '';
  $('members-find').hidden = rows.length <= 20;
  showrows();
  const withdata = rows.filter((r) => r.data);
  $('members-section').hidden = rows.length === 0;
  const total = withdata.reduce((n, r) => n + r.data.length, 0);
  $('members-summary').textContent = `${plural(withdata.length, 'file', 'files')}, ${plural(total, 'byte', 'bytes')}.` +
    ' Choose a file to see it.';
}

function rowbyname(name) {
  return state.run.rows.find((r) => r.name === name && r.data);
}

function save(name, data, type) {
  const url = URL.createObjectURL(new Blob([data], { type: type || 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function stem(name) {
  const s = name.replace(/\.[^.]*$/, '');
  return s === '' ? name : s;
}

// Makes the zip of the run's files in a worker of its own as soon as the
// run has ended, so that "Save all as .zip" saves it at once: a browser lets
// a page save a file in answer to a click, not later.
function makezip() {
  if (state.zipper) state.zipper.terminate();
  state.zipper = null;
  state.zip = null;
  const run = state.run;
  const seen = new Set();
  const files = run.rows.filter((r) => r.data && !seen.has(r.name) && seen.add(r.name))
    .map((r) => ({ name: r.name, data: r.data }));
  $('save-zip').disabled = true;
  if (files.length === 0) {
    $('zip-status').textContent = '';
    return;
  }
  const name = `${stem(run.name)}.zip`;
  $('zip-status').textContent = `Making ${name} …`;
  const w = new Worker(workerurl);
  state.zipper = w;
  w.onmessage = (e) => {
    w.terminate();
    if (state.zipper !== w) return;
    state.zipper = null;
    if (e.data.type !== 'zipped') {
      $('zip-status').textContent = `The zip failed: ${e.data.message}`;
      return;
    }
    state.zip = { name, data: e.data.data };
    $('save-zip').disabled = false;
    $('zip-status').textContent = `${name}: ${plural(files.length, 'file', 'files')}, ${mb(e.data.data.length)}.`;
  };
  w.postMessage({ type: 'zip', id: 0, files });
}

// ---- the viewer ----

const textlimit = 1000000; // characters shown before "Show all of it"
const hexlimit = 65536; // bytes

function hexdump(data, limit) {
  const t = state.trantab;
  const n = Math.min(data.length, limit);
  const lines = ['offset    00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  ASCII             EBCDIC'];
  const hex = (b) => b.toString(16).padStart(2, '0');
  for (let at = 0; at < n; at += 16) {
    const chunk = data.subarray(at, Math.min(at + 16, n));
    let h = '';
    let a = '';
    let e = '';
    for (let i = 0; i < 16; i++) {
      if (i === 8) h += ' ';
      if (i < chunk.length) {
        const b = chunk[i];
        h += `${hex(b)} `;
        a += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
        const c = t ? t[b] : 0x2e;
        e += c >= 0x20 && c < 0x7f && !(c === 0x20 && b !== 0x40) ? String.fromCharCode(c) : '.';
      } else {
        h += '   ';
      }
    }
    lines.push(`${at.toString(16).padStart(8, '0')}  ${h} |${a.padEnd(16)}| |${e.padEnd(16)}|`);
  }
  return lines.join('\n');
}

function showviewer() {
  const row = state.shown;
  const bytes = state.mode === 'hex';
  let text;
  let more;
  if (bytes) {
    text = hexdump(row.data, state.full ? Infinity : hexlimit);
    more = !state.full && row.data.length > hexlimit;
  } else {
    text = latin1(row.data).replace(/\r\n/g, '\n');
    more = !state.full && text.length > textlimit;
    if (more) text = text.slice(0, textlimit);
  }
  $('viewer-title').textContent = row.name;
  const kind = isxmit(row.data) ? 'a transmission' : isbytes(state.run, row) ? 'bytes' : 'text';
  $('viewer-info').textContent = `${plural(row.data.length, 'byte', 'bytes')}` +
    (row.records === null ? '' : `, ${plural(row.records, 'record', 'records')}`) +
    `, written as ${kind}` + (row.check ? `; check: ${row.check}` : '') +
    (more ? `. Shown: the first ${bytes ? plural(hexlimit, 'byte', 'bytes') : plural(textlimit, 'character', 'characters')}.` : '.');
  $('viewer-mode').textContent = bytes ? 'Show as text' : 'Show as hexadecimal';
  $('viewer').textContent = text;
  $('viewer').dataset.mode = state.mode;
  $('viewer-more').hidden = !more;
  $('viewer-section').hidden = false;
}

function view(name) {
  const row = rowbyname(name);
  if (!row) return;
  state.shown = row;
  state.mode = isbytes(state.run, row) ? 'hex' : 'text';
  state.full = false;
  showviewer();
  $('viewer-section').scrollIntoView({ block: 'start' });
  $('viewer').focus({ preventScroll: true });
}

function hideviewer() {
  state.shown = null;
  $('viewer-section').hidden = true;
}

// ---- files in ----

function showcurrent() {
  const cur = $('current');
  cur.textContent = '';
  if (state.stack.length === 0) {
    cur.hidden = true;
    return;
  }
  cur.hidden = false;
  const names = state.stack.map((f) => f.name);
  cur.append(`Unpacking ${names.join(' › ')} (${plural(state.stack[state.stack.length - 1].blob.size, 'byte', 'bytes')})`);
  if (state.stack.length > 1) {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'back';
    b.textContent = `Back to ${names[names.length - 2]}`;
    b.addEventListener('click', () => {
      state.stack.pop();
      showcurrent();
      run();
    });
    cur.append(' ', b);
  }
}

function openfile(file) {
  if (!file) return;
  state.stack = [{ name: file.name, blob: file }];
  showcurrent();
  run();
}

function opennested(name) {
  const row = rowbyname(name);
  if (!row) return;
  state.stack.push({ name: row.name, blob: new Blob([row.data]) });
  showcurrent();
  run();
  $('pick').scrollIntoView({ block: 'start' });
}

// ---- wiring ----

function mapoptions() {
  const sel = $('opt-map');
  const add = (parent, value, label) => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    parent.append(o);
  };
  add(sel, '', 'Default table (code page 1047 for source code)');
  const groups = [['', 'Code pages (other characters as blanks)'],
    ['latin1/', 'Code pages keeping national letters (ISO-8859-1)']];
  for (const [prefix, label] of groups) {
    const g = document.createElement('optgroup');
    g.label = label;
    for (const m of self.porlanxMaps.filter((x) => x.path.startsWith(prefix) && (prefix !== '' || !x.path.includes('/')))) {
      add(g, m.path, m.label);
    }
    sel.append(g);
  }
  add(sel, 'own', 'Your own map file …');
}

function init() {
  mapoptions();
  startworker();
  document.body.dataset.state = 'idle';

  $('file').addEventListener('change', (e) => openfile(e.target.files[0]));
  for (const id of ['opt-tran', 'opt-seq', 'opt-trim', 'opt-rdw', 'opt-raw', 'opt-ext']) {
    $(id).addEventListener('change', run);
  }
  $('opt-ext').addEventListener('input', showcommand);
  $('opt-map').addEventListener('change', () => {
    $('own-map').hidden = $('opt-map').value !== 'own';
    run();
  });
  $('map-file').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    state.ownmap = f ? new Uint8Array(await f.arrayBuffer()) : null;
    run();
  });
  $('options').addEventListener('submit', (e) => e.preventDefault());
  $('cancel').addEventListener('click', () => {
    startworker();
    state.id += 1;
    setbusy(false);
    $('status').textContent = state.run ? 'Stopped. What is shown below is of the run before.' : 'Stopped.';
  });
  $('save-report').addEventListener('click', () => save(`${stem(state.run.name)}-report.txt`, state.run.out, 'text/plain'));
  $('save-zip').addEventListener('click', () => {
    if (state.zip) save(state.zip.name, state.zip.data, 'application/zip');
  });
  $('filter').addEventListener('input', () => {
    state.limit = pagesize;
    showrows();
  });
  $('show-more').addEventListener('click', () => {
    state.limit += pagesize;
    showrows();
  });
  $('members').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.action === 'view') view(b.dataset.name);
    else if (b.dataset.action === 'save') save(b.dataset.name, rowbyname(b.dataset.name).data);
    else if (b.dataset.action === 'open') opennested(b.dataset.name);
  });
  $('viewer-mode').addEventListener('click', () => {
    state.mode = state.mode === 'hex' ? 'text' : 'hex';
    state.full = false;
    showviewer();
  });
  $('viewer-all').addEventListener('click', () => {
    state.full = true;
    showviewer();
  });
  $('viewer-save').addEventListener('click', () => save(state.shown.name, state.shown.data));

  // A file dropped anywhere on the page.
  const zone = document.documentElement;
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  zone.addEventListener('dragleave', (e) => {
    if (e.target === document.documentElement || e.relatedTarget === null) document.body.classList.remove('dragging');
  });
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (e.dataTransfer && e.dataTransfer.files.length > 0) openfile(e.dataTransfer.files[0]);
  });
  showcommand();
}

init();
