// The page: takes transmission files, has the worker run porlanx on each
// with the options of the form (the command's own run, for the report and
// the files, and the transmission opened by porlanx's package with the same
// options, whose members give the result panel and the members table), and
// shows for each file what was found in plain words, its members (sortable,
// to be picked for the zip), a member's text or its original bytes (asked
// of the worker when shown), and the report; saves members alone or the
// picked ones as one zip. Nothing leaves the page: the worker is made from
// the scripts already loaded (porlanx-worker.js), the maps come from maps.js.
'use strict';

const $ = (id) => document.getElementById(id);

const workerurl = URL.createObjectURL(new Blob([self.porlanxWorkerSource], { type: 'text/javascript' }));

const state = {
  worker: null,
  busy: null, // the run under way in the worker: {job, key, args, map, opts, id, auto}
  id: 0, // the number of the latest run asked for
  jobs: [], // one for each file chosen: see newjob
  active: null, // the job whose members and report are shown
  ownmap: null, // the bytes of the user's own map file
  trantab: null, // the default EBCDIC-to-ASCII table, from the program
  has: { raw: true, lf: false, utf8: false, codepage: false }, // what the program knows
  mapvalue: '', // the code page chosen last (the list's value once committed)
  mapkeyed: false, // the list's value was changed by a key and is not committed yet
  shown: null, // the row in the viewer
  mode: 'text', // how it is shown: 'text' or 'hex'
  full: false, // shown whole, past the first part
  data: null, // the row's text or original bytes, once fetched: {row, raw, data, error}
  asked: new Map(), // the worker's answers waited for, by id: their resolve functions
  tid: 0, // numbers the transmissions opened
  zipping: false, // the files' buffers are with the zip's worker
  zipper: null, // the worker making a zip
  first: -1, // the rows of the members table drawn: from first to limit
  limit: 0,
  rowh: 0, // the height of a row, once measured
  list: [], // the rows of the table as sorted and filtered
  sort: { key: null, dir: 1 },
  presenting: 0, // numbers the runs shown, so that a new run stops the showing of the one before
  searching: 0, // numbers the searches, so that a new one stops the one before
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

// True when the row's file was written as bytes rather than lines of text.
function isbytes(run, row) {
  if (run.args.includes('--raw') || run.args.includes('-tran')) return true;
  return row.xmit || row.ctl;
}

// The bytes of the file of a row as the run wrote them.
function filedata(run, row) {
  const f = run.files;
  return new Uint8Array(run.buffers[f.b[row.f]], f.o[row.f], f.n[row.f]);
}

// A member file's text as the viewer shows it: lines without their CR.
function filetext(run, data) {
  const text = run.args.includes('--utf8') ? new TextDecoder('utf-8').decode(data) : latin1(data);
  return text.replace(/\r\n/g, '\n');
}

function mb(n) {
  return n < 1e6 ? `${Math.ceil(n / 1e3)} kB` : `${(n / 1e6).toFixed(1)} MB`;
}

function plural(n, one, many) {
  return `${n.toLocaleString('en')} ${n === 1 ? one : many}`;
}

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  if (props) {
    for (const [k, v] of Object.entries(props)) {
      if (k === 'class') e.className = v;
      else if (k.startsWith('data-') || k.startsWith('aria-') || k === 'role' || k === 'tabindex') e.setAttribute(k, v);
      else e[k] = v;
    }
  }
  e.append(...children);
  return e;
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
    frag.append(el('span', { class: 'lines', textContent: text.slice(at, end) }));
    at = end;
  }
  pre.append(frag);
}

// ---- the run's rows (the worker makes them) ----

const checkwords = { ok: 'OK', 'wrong count': 'lines differ', 'no data': 'not written', 'cut short': 'cut short',
  'no statistics': 'no statistics', 'open error': 'not written (open error)',
  'write error': 'not whole (write error)', 'not selected': 'not picked' };

function checktext(row) {
  if (row.check === 'wrong count') return `lines differ (statistics: ${row.lines})`;
  return checkwords[row.check] || row.check;
}

// True when the library holds programs rather than text: load modules
// (RECFM U) or program objects.
function isload(file) {
  return file.kind === 'library' && (/^U/.test(file.recfm) || /program objects/.test(file.format));
}

// What the files of the transmission hold: 'load' when every library there
// is of programs, 'mixed' when some are, 'text' otherwise; null when the
// transmission lists none.
function loadkind(doc) {
  if (doc.files.length === 0) return null;
  const libs = doc.files.filter((f) => f.kind === 'library');
  if (libs.length === 0) return 'text';
  const n = libs.filter(isload).length;
  return n === libs.length ? 'load' : n > 0 ? 'mixed' : 'text';
}

const asciiline = 'The file looks converted to ASCII';

// The result panel's facts: the lines that say what was found, the
// message texts, the errors and the warnings, from the transmission's.
function resultfacts(run) {
  const doc = run.facts;
  const lines = [];
  const errors = doc.errors;
  const warnings = doc.warnings;
  if (run.size === 0) {
    lines.push({ text: 'This file is empty.' });
  } else if (errors.some((e) => e.startsWith(asciiline))) {
    lines.push({ text: 'This file was converted to text on its way here. Download it again in binary and open that copy.' });
  } else if (errors.some((e) => e.startsWith('Input file not a TSO TRANSMIT dataset'))) {
    lines.push({ text: 'This is not a TRANSMIT file.' });
  }
  if (lines.length > 0) return { lines, errors, warnings };
  const raw = run.args.includes('--raw');
  const fatal = errors.some((e) => /^Fatal error/.test(e));
  doc.files.forEach((f, i) => {
    const last = i === doc.files.length - 1;
    if (f.kind === 'message') {
      lines.push({ text: 'A message from the sender:', message: f.text });
    } else if (f.kind === 'unsupported') {
      lines.push({ text: `Dataset ${f.dataset} is of a kind porlanx does not unpack (DSORG ${f.dsorg}): nothing was written from it.` });
    } else if (f.kind === 'sequential') {
      if ((last && fatal) || f.check === 'cut short' || f.check === 'no data' || f.check === undefined) {
        lines.push({ text: `${f.dataset} is damaged: its file was not written whole. The report says where.` });
      } else {
        lines.push({ text: `Dataset ${f.dataset}: one file of ${f.records.toLocaleString('en')} records.` });
      }
    } else if (f.kind === 'library') {
      const n = f.members.toLocaleString('en');
      const { whole, cut, differ } = f;
      const kind = f.format === 'PDSE' ? 'PDSE library' : 'Library';
      if ((last && fatal) || cut) {
        lines.push({ text: `${f.dataset} is damaged: ${whole} of ${n} members were written whole. The report says where.` });
      } else if (raw && isload(f)) {
        lines.push({ text: `Load library ${f.dataset}: ${n} members, saved as their bytes (.bin).` });
      } else if (differ > 0) {
        lines.push({ text: `${kind} ${f.dataset}: ${n} members written; ${differ} of them have a different number of lines than their statistics say.` });
      } else {
        lines.push({ text: `${kind} ${f.dataset}: ${n} members, all written.` });
      }
    }
  });
  if (lines.length === 0 && errors.length === 0) lines.push({ text: 'The file holds nothing to unpack.' });
  if (lines.length === 0) lines.push({ text: 'porlanx stopped before it found anything.' });
  return { lines, errors, warnings };
}

// ---- options and the command line ----

// The form's options now, as the runs take them.
function formopts() {
  return {
    tran: $('opt-tran').checked,
    seq: $('opt-seq').checked,
    trim: $('opt-trim').checked,
    rdw: $('opt-rdw').checked,
    raw: $('opt-raw').checked && state.has.raw,
    lf: $('opt-lf').checked && state.has.lf,
    utf8: $('opt-utf8').checked && state.has.utf8,
    ext: $('opt-ext').value,
    map: state.mapvalue,
  };
}

// Puts the options of a run back on the form.
function setform(o) {
  for (const k of ['tran', 'seq', 'trim', 'rdw', 'raw', 'lf', 'utf8']) $(`opt-${k}`).checked = o[k];
  $('opt-ext').value = o.ext;
  $('opt-map').value = o.map;
  state.mapvalue = o.map;
  $('own-map').hidden = o.map !== 'own';
}

// The code page chosen: a built-in one ({label, codepage}) or a map file
// ({label, data}), or null for the default table.
function mapchoice(o) {
  const v = o.map;
  if (v === '') return null;
  if (v === 'own') return state.ownmap ? { label: 'your map file', data: state.ownmap } : null;
  const m = self.porlanxMaps.find((x) => x.path === v);
  const cp = /^latin1\/cp(\d+)\.map$/.exec(m.path);
  if (cp && state.has.codepage) return { label: '', codepage: cp[1] };
  return { label: `maps/${m.path}`, data: m.text };
}

// True when the record options are as they are at first: the page may
// then save a library of programs as its bytes.
function recorddefaults(o) {
  return o.tran && !o.seq && o.trim && !o.rdw && !o.raw;
}

// How the job's innermost file is unpacked with the options o: as its
// bytes because it holds programs (auto), or as the options say.
function rawwanted(job, o) {
  const top = job.stack[job.stack.length - 1];
  if (!recorddefaults(o)) return false;
  if (top.bytes === 'raw') return true;
  if (top.bytes === 'text') return false;
  return top.kind === 'load';
}

// The arguments of a run of the job with the options o (without the
// program's name).
function runargs(job, o) {
  const name = job ? job.stack[job.stack.length - 1].name : 'FILE';
  const auto = job ? rawwanted(job, o) : false;
  const args = ['--classic', '-halt'];  // the classic report and files, on every system
  if (!o.tran) args.push('-tran');
  if (o.seq) args.push('+seq');
  if (!o.trim) args.push('-trim');
  if (o.rdw) args.push('+rdw');
  if ((o.raw || auto) && state.has.raw) args.push('--raw');
  if (o.lf) args.push('--lf');
  if (o.utf8) args.push('--utf8');
  const map = mapchoice(o);
  if (map && map.codepage) args.push(`--codepage=${map.codepage}`);
  // A name that looks like an option is given as a path.
  args.push(/^[+-]/.test(name) ? `./${name}` : name);
  // An extension that looks like an option is given as the value of --ext.
  let ext = o.ext === '' || o.ext === 'TXT' ? null : o.ext;
  if (ext === null && auto) ext = 'BIN';
  if (ext !== null) args.push(/^[+-]/.test(ext) ? `--ext=${ext}` : ext);
  return args;
}

function shellword(s) {
  return /^[A-Za-z0-9._@%+=:,/-]+$/.test(s) ? s : `'${s.replace(/'/g, "'\\''")}'`;
}

function showcommand() {
  const o = formopts();
  let text = ['porlanx', ...runargs(state.active, o)].map(shellword).join(' ');
  const map = mapchoice(o);
  if (map && map.label) text += `   (with ${map.label} as PORLANX.MAP)`;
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
  state.busy = null;
  // What was asked of it will not come.
  const asked = [...state.asked.values()];
  state.asked.clear();
  for (const resolve of asked) resolve({ type: 'failed', message: 'the worker was stopped' });
}

// Asks the worker for something about the transmission of a run shown
// (which the worker opens again if it no longer holds it): the answer.
function ask(run, msg) {
  if (!state.worker) startworker();
  if (!state.worker) return Promise.resolve({ type: 'failed', message: 'no worker' });
  state.id += 1;
  const id = state.id;
  return new Promise((resolve) => {
    state.asked.set(id, resolve);
    state.worker.postMessage({ ...msg, id, tid: run.tid, file: run.blob, opts: run.openopts });
  });
}

// Turns off the control of an option this version of porlanx lacks.
function lacking(id, note) {
  $(id).checked = false;
  $(id).disabled = true;
  $(note).hidden = false;
  $(note).textContent = 'not in this version of porlanx';
}

function workermessage(msg) {
  if (msg.type === 'ready') {
    document.body.dataset.ready = 'yes';
    state.trantab = msg.trantab;
    const help = latin1(msg.help);
    state.has = { raw: help.includes('--raw'), lf: help.includes('--lf'), utf8: help.includes('--utf8'),
      codepage: help.includes('--codepage') };
    if (!state.has.raw) lacking('opt-raw', 'raw-note');
    if (!state.has.lf) lacking('opt-lf', 'lf-note');
    if (!state.has.utf8) lacking('opt-utf8', 'utf8-note');
    showcommand();
    return;
  }
  if (state.asked.has(msg.id)) {
    const resolve = state.asked.get(msg.id);
    state.asked.delete(msg.id);
    resolve(msg);
    return;
  }
  if (!state.busy || msg.id !== state.busy.id) return; // a run that was replaced
  if (msg.type === 'progress') {
    $('progress').max = Math.max(msg.total, 1);
    $('progress').value = msg.done;
    $('progress-text').textContent = `${mb(msg.done)} of ${mb(msg.total)}`;
  } else if (msg.type === 'rows') {
    state.busy.rows.push(...msg.rows);
  } else if (msg.type === 'done') {
    const b = state.busy;
    state.busy = null;
    finished(b, msg);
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
  const b = state.busy;
  stopworker();
  for (const job of state.jobs) job.stale = false;
  setbusy(null);
  $('status').textContent = `The run failed: ${message}`;
  if (b) b.job.panel.textContent = `porlanx failed on this file: ${message}`;
  document.body.dataset.state = 'failed';
  ended();
}

// Shows the progress in the section of the job that runs (none: no run).
function setbusy(job) {
  const busy = $('busy');
  if (job) {
    const top = job.stack[job.stack.length - 1];
    $('progress-label').textContent = `Unpacking ${top.name} (${plural(top.blob.size, 'byte', 'bytes')})`;
    job.section.insertBefore(busy, job.panel);
    job.panel.hidden = true;
  } else {
    $('parts').append(busy);
    for (const j of state.jobs) j.panel.hidden = false;
  }
  document.body.dataset.state = job ? 'running' : 'done';
}

// Marks the jobs (all of them by default) to be run again with the form's
// options, and starts the first.
function runall(jobs) {
  showcommand();
  if ($('opt-map').value === 'own' && !state.ownmap) {
    $('status').textContent = 'Choose your map file, or another code page.';
    return;
  }
  for (const job of jobs || state.jobs) job.stale = true;
  state.presenting += 1; // a run shown in steps is of no use any more
  if (state.busy) startworker(); // the run under way is of no use any more
  next();
}

// Starts the run of the first job that waits for one.
function next() {
  const job = state.jobs.find((j) => j.stale);
  if (!job) {
    setbusy(null);
    return;
  }
  if (!state.worker) startworker();
  if (!state.worker) return;
  const top = job.stack[job.stack.length - 1];
  const opts = formopts();
  const map = mapchoice(opts);
  const args = runargs(job, opts);
  state.id += 1;
  state.tid += 1;
  state.busy = { job, args, opts, map: map && map.label ? map.label : '', mapdata: map && map.data ? map.data : null,
    id: state.id, auto: top.kind === null, tid: state.tid, rows: [], openopts: openoptions(args, opts, map) };
  $('progress').value = 0;
  $('progress').max = Math.max(top.blob.size, 1);
  $('progress-text').textContent = '';
  setbusy(job);
  const focused = document.activeElement;
  if (!focused || focused === document.body || job.panel.contains(focused)) $('busy').focus();
  $('status').textContent = `Unpacking ${top.name} …`;
  // The transmissions of the runs shown stay open in the worker.
  const keep = state.jobs.filter((j) => j.run && j !== job).map((j) => j.run.tid);
  state.worker.postMessage({ type: 'run', id: state.id, tid: state.tid, name: top.name, file: top.blob, args,
    map: map && map.data ? map.data : null, opts: state.busy.openopts, keep, from: top.from || null });
}

// The options of porlanx's open() for a run of args with the form's
// options o and the code page map.
function openoptions(args, o, map) {
  const at = args.findIndex((a) => !/^[+-]/.test(a)); // the input
  const rest = args.slice(at + 1);
  const ext = rest.length > 0 ? rest[0].replace(/^--ext=/, '') : 'TXT';
  return { translate: o.tran, seq: o.seq, trim: o.trim, rdw: o.rdw, raw: args.includes('--raw'), lf: o.lf, utf8: o.utf8,
    ext, codepage: map && map.codepage ? map.codepage : 0, map: map && map.data ? map.data : null };
}

function finished(b, msg) {
  const { job } = b;
  const top = job.stack[job.stack.length - 1];
  if (top.kind === null) {
    top.kind = loadkind(msg.facts);
    if (b.auto && rawwanted(job, b.opts) && !b.args.includes('--raw') && state.has.raw) {
      // A library of programs: unpacked again as its bytes.
      next();
      return;
    }
  }
  job.stale = false;
  present(b, msg);
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// Shows the run that ended, in steps that each keep the page's thread
// for a short while only; a run asked for meanwhile stops it.
async function present(b, msg) {
  const { job } = b;
  const top = job.stack[job.stack.length - 1];
  const serial = ++state.presenting;
  const gone = async () => {
    await tick();
    return serial !== state.presenting;
  };
  if (await gone()) return;
  job.run = { name: top.name, size: top.blob.size, args: b.args, map: b.map, opts: b.opts, status: msg.status,
    out: msg.out, report: msg.report, err: msg.err, facts: msg.facts, files: msg.files, buffers: msg.buffers, rows: b.rows,
    kind: top.kind,
    tid: b.tid, blob: top.blob, openopts: b.openopts };
  showpanel(job);
  if (job === state.active) {
    if (await gone()) return;
    showreport(job);
    if (await gone()) return;
    showmembers();
  }
  const more = state.jobs.some((j) => j.stale);
  if (more) {
    next();
  } else {
    setbusy(null);
    const st = $('status');
    st.textContent = state.jobs.map((j) => `${j.stack[j.stack.length - 1].name}: ${j.summary}`).join(' ');
    // A run that ends puts its result where the user looks.
    const show = state.jobs.length === 1 ? state.jobs[0] : state.active;
    show.panel.scrollIntoView({ block: 'start' });
    show.panel.focus({ preventScroll: true });
  }
  $('zip-bar').hidden = !state.jobs.some((j) => j.run && j.run.files.names.length > 0);
  ended();
}

// ---- the result panel ----

function newjob(file, n) {
  const job = { n, stack: [{ name: file.name, blob: file, kind: null, bytes: null }], run: null, stale: false,
    summary: '' };
  const title = el('h2', { id: `job${n}-title` });
  job.title = title;
  job.panel = el('div', { class: 'result', id: `job${n}-result`, tabindex: '-1', role: 'region',
    'aria-label': `Result for ${file.name}` });
  job.section = el('section', { class: 'job', id: `job${n}`, 'aria-labelledby': title.id }, title, job.panel);
  jobtitle(job);
  return job;
}

function jobtitle(job) {
  job.title.textContent = job.stack.map((f) => f.name).join(' › ');
}

function showpanel(job) {
  const run = job.run;
  const facts = resultfacts(run);
  const p = job.panel;
  p.textContent = '';
  p.setAttribute('aria-label', `Result for ${run.name}`);
  job.section.dataset.status = String(run.status);
  job.section.dataset.args = JSON.stringify(run.args);
  for (const l of facts.lines) {
    p.append(el('p', { class: 'found', textContent: l.text }));
    if (l.message !== undefined) p.append(el('pre', { class: 'message', textContent: l.message }));
  }
  job.summary = facts.lines.map((l) => l.text).join(' ');
  if (facts.errors.length + facts.warnings.length > 0) {
    const list = el('ul', { class: 'alerts' });
    // Each marked as what it is, unless its own first word says so.
    for (const e of facts.errors) {
      const mark = /^(Fatal error|Error|Option error)/.test(e) ? '' : 'Error: ';
      list.append(el('li', { class: 'error' }, el('span', { role: 'alert' }, el('strong', { textContent: mark }), e)));
    }
    for (const w of facts.warnings) {
      const mark = /^(Warning|Note) - /.test(w) ? '' : 'Warning: ';
      list.append(el('li', { class: 'warning' }, el('strong', { textContent: mark }), w));
    }
    p.append(list);
  }
  // Programs: saved as bytes, or as text at the user's word.
  const top = job.stack[job.stack.length - 1];
  const raw = run.args.includes('--raw');
  const actions = el('p', { class: 'actions' });
  if (state.has.raw && recorddefaults(run.opts) && (run.kind === 'load' || run.kind === 'mixed')) {
    if (raw && !run.opts.raw) {
      p.append(el('p', { class: 'why', textContent: 'Load modules and program objects are programs, not text: ' +
        'their members are saved as their bytes, unchanged.' }));
      actions.append(el('button', { type: 'button', class: 'bytes-switch', textContent: 'Save them as text instead',
        onclick: () => { top.bytes = 'text'; runall([job]); } }), ' ');
    } else if (!raw) {
      if (run.kind === 'mixed') {
        p.append(el('p', { class: 'why', textContent: 'Some libraries here hold programs, which make no sense as text.' }));
      }
      actions.append(el('button', { type: 'button', class: 'bytes-switch', textContent: 'Save the members as their bytes (.bin)',
        onclick: () => { top.bytes = 'raw'; runall([job]); } }), ' ');
    }
  }
  actions.append(el('button', { type: 'button', class: 'show-report', textContent: 'Show the full report',
    onclick: () => {
      activate(job);
      $('report-box').open = true;
      $('report-box').scrollIntoView({ block: 'start' });
      $('report').focus({ preventScroll: true });
    } }));
  if (job.stack.length > 1) {
    actions.append(' ', el('button', { type: 'button', class: 'back', id: job === state.active ? 'back' : '',
      textContent: `Back to ${job.stack[job.stack.length - 2].name}`,
      onclick: () => {
        job.stack.pop();
        jobtitle(job);
        activate(job);
        runall([job]);
      } }));
  }
  if (job !== state.active && run.rows.length > 0) {
    actions.append(' ', el('button', { type: 'button', class: 'show-members', textContent: `Show the members of ${run.name}`,
      onclick: () => activate(job, true) }));
  }
  p.append(actions);
}

// Makes the job the one whose members are shown, below its panel.
function activate(job, focus) {
  if (state.active === job) return;
  const before = state.active;
  state.active = job;
  job.section.append($('detail'));
  hideviewer();
  if (before && before.run) showpanel(before);
  if (job.run) {
    showpanel(job);
    showdetail(job);
  }
  showcommand();
  if (focus) $('members-title').focus();
}

// ---- the report and the members table ----

function showdetail(job) {
  showreport(job);
  showmembers();
}

function showreport(job) {
  const run = job.run;
  const st = $('status');
  st.dataset.status = String(run.status);
  st.dataset.args = JSON.stringify(run.args);
  st.dataset.map = run.map;
  showtext($('report'), run.report);
  $('stderr-box').hidden = run.err.length === 0;
  $('stderr').textContent = latin1(run.err);
  hideviewer();
  state.data = null;
  $('search-results').textContent = '';
  $('search-status').textContent = '';
}

const pagesize = 20; // rows of the members table drawn at a time: three pages around the rows in view
const wholetable = 100; // ... unless it has no more rows than this: then all

function button(label, action, name, aria) {
  const b = el('button', { type: 'button', textContent: label, 'data-action': action, 'data-name': name });
  if (aria) b.setAttribute('aria-label', aria);
  return b;
}

// One row of the members table.
function memberrow(row, i) {
  const tr = el('tr', { 'data-row': String(i) });
  if (row.name) tr.dataset.name = row.name;
  const pick = el('td');
  const has = row.f >= 0;
  if (has) {
    pick.append(el('input', { type: 'checkbox', checked: row.picked, class: 'pick', 'data-row': String(i),
      'aria-label': `Put ${row.name} in the zip` }));
  }
  const name = el('td', { class: 'name' });
  if (has) {
    const b = button(row.member, 'view', row.name, `Show ${row.member} (${row.name})`);
    b.className = 'link';
    name.append(b);
  } else {
    name.append(row.member);
  }
  if (row.alias) name.append(' ', el('span', { class: 'alias', textContent: 'alias' }));
  const cells = [
    el('td', { textContent: row.modified }),
    el('td', { textContent: row.user }),
    el('td', { class: 'num', textContent: row.lines === null ? '' : String(row.lines) }),
    el('td', { class: 'num', textContent: has || row.bytes ? String(row.bytes) : '' }),
    el('td', { textContent: checktext(row) }),
  ];
  const acts = el('td');
  if (has) {
    acts.append(button('Save', 'save', row.name, `Save ${row.name}`));
    if (row.xmit) {
      const open = button('Open this one', 'open', row.name);
      open.append(el('span', { class: 'visually-hidden', textContent: ` (${row.name}, a transmission in turn)` }));
      acts.append(' ', open);
    }
  }
  tr.append(pick, name, ...cells, acts);
  return tr;
}

function compare(key) {
  if (key === 'lines' || key === 'bytes') return (a, b) => (a[key] ?? -1) - (b[key] ?? -1);
  if (key === 'check') return (a, b) => checktext(a).localeCompare(checktext(b));
  if (key === 'name') return (a, b) => (a.member < b.member ? -1 : a.member > b.member ? 1 : 0);
  return (a, b) => (a[key] < b[key] ? -1 : a[key] > b[key] ? 1 : 0);
}

// The rows sorted as chosen and holding the text of the find field; those
// around the part of the table in view are drawn (state.first to
// state.limit), as pages of rows between two empty rows as high as the
// rows not drawn, so that a table of thousands of members costs the page
// no more than one of a few hundred.
function listrows() {
  const run = state.active.run;
  const want = $('filter').value.toLowerCase();
  let list = run.rows.map((r, i) => [r, i]);
  if (want !== '') list = list.filter(([r]) => r.member.toLowerCase().includes(want) || r.name.toLowerCase().includes(want));
  if (state.sort.key) {
    const cmp = compare(state.sort.key);
    const d = state.sort.dir;
    list.sort((a, b) => d * cmp(a[0], b[0]) || a[1] - b[1]);
  }
  state.list = list;
  for (const th of $('members').tHead.rows[0].cells) {
    if (!th.dataset.key) continue;
    if (th.dataset.key === state.sort.key) th.setAttribute('aria-sort', state.sort.dir > 0 ? 'ascending' : 'descending');
    else th.removeAttribute('aria-sort');
  }
  state.first = -1;
  $('table-wrap').scrollTop = 0;
  drawrows(0);
}

// A row of no content, h pixels high.
function spacer(h) {
  const tr = el('tr', { class: 'spacer', 'aria-hidden': 'true' });
  tr.append(el('td', { colSpan: 8 }));
  tr.style.height = `${h}px`;
  return tr;
}

// Draws the pages of rows around page p (the one in view).
function drawrows(p) {
  const n = state.list.length;
  const first = n <= wholetable ? 0 : Math.max(0, p - 1) * pagesize;
  const limit = n <= wholetable ? n : Math.min(n, (p + 2) * pagesize);
  if (first === state.first && limit === state.limit) return;
  state.first = first;
  state.limit = limit;
  const h = state.rowh || 32;
  const body = el('tbody');
  if (first > 0) body.append(spacer(first * h));
  for (const [row, i] of state.list.slice(first, limit)) body.append(memberrow(row, i));
  if (limit < n) body.append(spacer((n - limit) * h));
  const focused = document.activeElement;
  const old = $('members').tBodies[0];
  if (old) old.replaceWith(body);
  else $('members').append(body);
  if (focused && !document.contains(focused) && focused.dataset && focused.dataset.name) {
    // The focused row's control, drawn anew.
    const again = body.querySelector(`[data-action="${focused.dataset.action}"][data-name="${CSS.escape(focused.dataset.name)}"]`);
    if (again) again.focus({ preventScroll: true });
  }
  const real = body.querySelector('tr:not(.spacer)');
  if (real && !state.rowh) {
    state.rowh = real.getBoundingClientRect().height || 32;
    if (state.rowh !== h) {
      state.first = -1;
      drawrows(p);
      return;
    }
  }
  const more = n > limit - first;
  $('members-more').hidden = !more;
  $('members-count').textContent = more ? `Shown: rows ${(first + 1).toLocaleString('en')}-${limit.toLocaleString('en')} of ` +
    `${n.toLocaleString('en')}; the others as you scroll.` : '';
  document.body.dataset.drawn = `${limit}/${n}`;
}

// The page of rows in view.
function rowsinview() {
  const w = $('table-wrap');
  const h = state.rowh || 32;
  const at = Math.max(0, w.scrollTop - $('members').tHead.offsetHeight);
  return Math.floor(at / h / pagesize);
}

// Shows the next rows (for the keyboard: "Show more").
function drawmore() {
  const h = state.rowh || 32;
  const w = $('table-wrap');
  w.scrollTop = state.limit * h + $('members').tHead.offsetHeight - w.clientHeight / 2;
  drawrows(Math.floor(state.limit / pagesize));
}

function showmembers() {
  const { rows, files } = state.active.run;
  $('filter').value = '';
  $('members-section').hidden = rows.length === 0;
  listrows();
  const total = files.n.reduce((n, k) => n + k, 0);
  $('members-summary').textContent = `${plural(files.names.length, 'file', 'files')}, ${plural(total, 'byte', 'bytes')}.` +
    ' Choose a member to see it; the ticked ones go into the zip.';
}

function rowbyname(name) {
  return state.active.run.rows.find((r) => r.name === name && r.f >= 0);
}

// True when a browser saves a file of this name under the name itself:
// browsers drop dots and blanks at either end and change some characters.
function keepsname(name) {
  return /^[^.\s~][^/\\:*?"<>|~]*$/.test(name) && !/[.\s]$/.test(name);
}

function saveblob(name, data, type) {
  const url = URL.createObjectURL(new Blob([data], { type: type || 'application/octet-stream' }));
  const a = el('a', { href: url, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function stem(name) {
  const s = name.replace(/\.[^.]*$/, '');
  return s === '' ? name : s;
}

// Saves one member's file; one whose name the browser would change (a
// leading dot) goes into a zip of its own, which keeps the name.
function savefile(row) {
  const run = state.active.run;
  if (state.zipping) {
    $('copy-status').textContent = 'Wait until the zip is made.';
    return;
  }
  if (keepsname(row.name)) {
    saveblob(row.name, filedata(run, row));
    return;
  }
  makezip([{ run, file: row.f, name: row.name }], `${stem(run.name)}-${row.name.replace(/^[.\s]+/, '')}.zip`,
    $('copy-status'));
}

// The folder of each input in a zip of several: the command line's, its
// name less a last .xmi, .xmit or .xmt, else with ".d"; a second of the
// same name with -2, -3, ...
function foldernames(names) {
  const seen = new Set();
  return names.map((n) => {
    const m = /^(.+)\.(xmi|xmit|xmt)$/i.exec(n);
    const base = m && m[1] !== '.' && m[1] !== '..' ? m[1] : `${n}.d`;
    let sub = base;
    for (let k = 2; seen.has(sub); k++) sub = `${base}-${k}`;
    seen.add(sub);
    return sub;
  });
}

// Makes a zip of files (each {run, file, name}: the file of a run, named
// so in the zip) in a worker of its own and saves it as name. The runs'
// buffers go to that worker and come back with the zip, so that nothing is
// copied.
function makezip(files, name, status, extra = []) {
  if (state.zipping) {
    status.textContent = 'Wait until the zip under way is made.';
    return;
  }
  status.textContent = `Making ${name} …`;
  $('save-zip').disabled = true;
  const runs = [...new Set(files.map((f) => f.run))];
  const first = new Map();
  const buffers = [];
  for (const run of runs) {
    first.set(run, buffers.length);
    buffers.push(...run.buffers);
  }
  const list = files.map((f) => {
    const x = f.run.files;
    const i = f.file;
    return { name: f.name, b: first.get(f.run) + x.b[i], o: x.o[i], n: x.n[i], mtime: x.mtime[i] };
  });
  // The nested transmissions' files, each in a buffer of its own.
  for (const f of extra) {
    list.push({ name: f.name, b: buffers.length, o: f.data.byteOffset, n: f.data.length, mtime: f.mtime });
    buffers.push(f.data.buffer);
  }
  const w = new Worker(workerurl);
  state.zipper = w;
  state.zipping = true;
  w.onmessage = (e) => {
    w.terminate();
    state.zipper = null;
    state.zipping = false;
    $('save-zip').disabled = false;
    if (e.data.buffers) {
      for (const run of runs) run.buffers = e.data.buffers.slice(first.get(run), first.get(run) + run.buffers.length);
    }
    if (e.data.type !== 'zipped') {
      status.textContent = `The zip failed: ${e.data.message}`;
      return;
    }
    saveblob(name, e.data.data, 'application/zip');
    status.textContent = `${name}: ${plural(files.length + extra.length, 'file', 'files')}, ${mb(e.data.data.size)}.`;
  };
  w.onerror = (e) => {
    // It broke (out of memory): the files it had are gone with it.
    e.preventDefault();
    w.onmessage({ data: { type: 'failed', message: e.message || 'the zip\'s worker stopped' } });
  };
  w.postMessage({ type: 'zip', id: 0, files: list, buffers }, buffers);
}

// The zip of the picked members of every file shown; with several files,
// each in its own folder.
// With "Unpack nested transmissions too" ticked, each picked member that
// is a transmission written whole also gives its files, in a folder named
// as the command's -r names it (load.txt: load/), asked of the worker,
// which opens it from the member.
async function savezip() {
  const jobs = state.jobs.filter((j) => j.run);
  const folders = foldernames(jobs.map((j) => j.run.name));
  const files = [];
  const nested = [];
  jobs.forEach((j, k) => {
    const seen = new Set();
    const refs = [];
    for (const r of j.run.rows) {
      if (r.f < 0 || !r.picked || seen.has(r.name)) continue;
      seen.add(r.name);
      files.push({ run: j.run, file: r.f, name: jobs.length > 1 ? `${folders[k]}/${r.name}` : r.name });
      if (r.xmit && r.ref && ['ok', 'no statistics', 'wrong count'].includes(r.check)) refs.push([r.name, r.ref]);
    }
    if (refs.length > 0 && $('opt-nested').checked) nested.push({ job: j, refs, prefix: jobs.length > 1 ? `${folders[k]}/` : '' });
  });
  if (files.length === 0) {
    $('zip-status').textContent = 'No member is ticked.';
    return;
  }
  const name = jobs.length > 1 ? 'porlanx-files.zip' : `${stem(jobs[0].run.name)}.zip`;
  const extra = [];
  if (nested.length > 0) {
    $('zip-status').textContent = 'Unpacking the nested transmissions …';
    for (const n of nested) {
      const names = n.job.run.rows.filter((r) => r.f >= 0).map((r) => r.name);
      const msg = await ask(n.job.run, { type: 'nested', refs: n.refs, names });
      if (msg.type !== 'nested') {
        $('zip-status').textContent = `The zip failed: ${msg.message}`;
        return;
      }
      for (const f of msg.files) extra.push({ ...f, name: n.prefix + f.name });
    }
  }
  makezip(files, name, $('zip-status'), extra);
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

// The row's text (raw false: as porlanx's text() gives it) or its original
// bytes (bytes()), asked of the worker when the row is shown: shown again
// once they come. A row that the transmission does not name, or a member
// without text, shows its file.
function fetchdata(row, raw) {
  const run = state.active.run;
  const mine = { row, raw, data: null, error: null, pending: true };
  state.data = mine;
  if (!row.ref) {
    mine.pending = false;
    mine.error = 'none';
    return;
  }
  ask(run, { type: 'data', ref: row.ref, raw }).then((msg) => {
    mine.pending = false;
    if (msg.type === 'data' && msg.error === undefined) mine.data = msg.data;
    else mine.error = msg.error || msg.message || 'none';
    if (state.data === mine && state.shown === row) showviewer();
  });
}

function showviewer() {
  const row = state.shown;
  const run = state.active.run;
  const hex = state.mode === 'hex';
  const size = run.files.n[row.f];
  if (!state.data || state.data.row !== row || state.data.raw !== hex) fetchdata(row, hex);
  const got = state.data;
  let text;
  let more = false;
  let source = 'file';
  if (got.pending) {
    text = hex ? 'Reading the member\'s original bytes …' : 'Reading the member\'s text …';
    source = 'pending';
  } else if (hex) {
    const data = got.data || filedata(run, row);
    source = got.data ? 'original' : 'file';
    text = hexdump(data, state.full ? Infinity : hexlimit);
    more = !state.full && data.length > hexlimit;
  } else {
    text = got.data !== null ? got.data.replace(/\r\n/g, '\n') : filetext(run, filedata(run, row));
    more = !state.full && text.length > textlimit;
    if (more) text = text.slice(0, textlimit);
  }
  $('viewer-title').textContent = `${row.member} (${row.name})`;
  const kind = row.xmit ? 'a transmission' : isbytes(run, row) ? 'bytes' : 'text';
  $('viewer-info').textContent = `${plural(size, 'byte', 'bytes')}` +
    (row.records === null ? '' : `, ${plural(row.records, 'record', 'records')}`) +
    `, saved as ${kind}` + (row.check ? `; check: ${checktext(row)}` : '') +
    (hex ? (source === 'original' ? '. Shown: the member\'s original EBCDIC bytes, read as ASCII and as EBCDIC' :
      source === 'file' ? '. Shown: the bytes of the file' : '') : '') +
    (more ? `. Shown: the first ${hex ? plural(hexlimit, 'byte', 'bytes') : plural(textlimit, 'character', 'characters')}.` : '.');
  $('viewer-mode').textContent = hex ? 'Show as text' : 'Show the original bytes (hexadecimal)';
  $('viewer').textContent = text;
  $('viewer').dataset.mode = state.mode;
  $('viewer').dataset.source = hex ? source : got.pending ? 'pending' : 'text';
  $('viewer-more').hidden = !more;
  $('viewer-section').hidden = false;
}

function view(name, line) {
  const row = rowbyname(name);
  if (!row) return;
  state.shown = row;
  state.mode = isbytes(state.active.run, row) ? 'hex' : 'text';
  state.full = false;
  $('copy-status').textContent = '';
  showviewer();
  $('viewer-section').scrollIntoView({ block: 'start' });
  $('viewer-title').focus({ preventScroll: true });
  if (line && state.mode === 'text') {
    const v = $('viewer');
    const lh = parseFloat(getComputedStyle(v).lineHeight) || 16;
    v.scrollTop = Math.max(0, (line - 3) * lh);
  }
}

function hideviewer() {
  state.shown = null;
  $('viewer-section').hidden = true;
}

async function copytext() {
  const row = state.shown;
  const run = state.active.run;
  let text;
  const msg = row.ref ? await ask(run, { type: 'data', ref: row.ref, raw: false }) : { type: 'none' };
  if (msg.type === 'data' && msg.error === undefined) text = msg.data.replace(/\r\n/g, '\n');
  else text = filetext(run, filedata(run, row));
  let ok = false;
  try {
    await navigator.clipboard.writeText(text);
    ok = true;
  } catch (e) {
    const t = el('textarea', { value: text, class: 'visually-hidden' });
    document.body.append(t);
    t.select();
    ok = document.execCommand('copy');
    t.remove();
  }
  $('copy-status').textContent = ok ? `Copied ${plural(text.split('\n').length - (text.endsWith('\n') ? 1 : 0), 'line', 'lines')}.` :
    'This browser did not let the page copy the text.';
}

// ---- the search over the members' text ----

// Lists the members' lines that hold every word of the search field (any
// case), a few members at a time so that the page keeps answering.
async function search() {
  const serial = ++state.searching;
  const words = $('search').value.toLowerCase().split(/\s+/).filter((w) => w);
  const out = $('search-results');
  out.textContent = '';
  if (words.length === 0) {
    $('search-status').textContent = '';
    return;
  }
  const run = state.active.run;
  const refs = [];
  run.rows.forEach((r, i) => {
    if (r.f >= 0 && r.ref && !isbytes(run, r)) refs.push([i, r.ref]);
  });
  const most = 500;
  const msg = await ask(run, { type: 'search', refs, words, most });
  if (serial !== state.searching) return;
  const hits = msg.type === 'found' ? msg.hits.map((h) => ({ row: run.rows[h.i], line: h.line, text: h.text })) : [];
  const members = msg.type === 'found' ? msg.members : 0;
  const frag = document.createDocumentFragment();
  for (const h of hits) {
    const b = el('button', { type: 'button', class: 'link', 'data-action': 'hit', 'data-name': h.row.name,
      'data-line': String(h.line), textContent: `${h.row.member} line ${h.line}:` });
    frag.append(el('li', null, b, ' ', el('code', { textContent: h.text.trim() })));
  }
  out.append(frag);
  $('search-status').textContent = hits.length === 0 ? 'No member holds these words.' :
    `${plural(hits.length, 'line', 'lines')} in ${plural(members, 'member', 'members')}` +
    (hits.length >= most ? ` (the first ${most} lines)` : '') + '.';
}

// ---- files in ----

function openfiles(list) {
  const files = [...(list || [])];
  if (files.length === 0) return;
  if (state.busy) startworker();
  $('parts').append($('detail'), $('busy'));
  $('jobs').textContent = '';
  state.jobs = files.map((f, i) => newjob(f, i + 1));
  for (const job of state.jobs) $('jobs').append(job.section);
  state.active = null;
  activate(state.jobs[0]);
  $('zip-bar').hidden = true;
  $('zip-status').textContent = '';
  runall();
}

function opennested(name) {
  const row = rowbyname(name);
  if (!row) return;
  if (state.zipping) {
    $('copy-status').textContent = 'Wait until the zip is made.';
    return;
  }
  const job = state.active;
  // Opened by the package from the member itself (member.open()) while
  // the run that holds it is there; the command reads the file's bytes.
  job.stack.push({ name: row.name, blob: new Blob([filedata(job.run, row)]), kind: null, bytes: null,
    from: row.ref ? { tid: job.run.tid, ref: row.ref } : null });
  jobtitle(job);
  runall([job]);
  $('busy').focus();
  job.section.scrollIntoView({ block: 'start' });
}

// ---- wiring ----

function mapoptions() {
  const sel = $('opt-map');
  const add = (parent, value, label) => parent.append(el('option', { value, textContent: label }));
  add(sel, '', 'Default (US letters and digits; others as blanks)');
  const groups = [['latin1/', 'Code pages with national letters'], ['', 'Code pages, national letters as blanks']];
  for (const [prefix, label] of groups) {
    const g = el('optgroup', { label });
    for (const m of self.porlanxMaps.filter((x) => x.path.startsWith(prefix) && (prefix !== '' || !x.path.includes('/')))) {
      add(g, m.path, m.label);
    }
    sel.append(g);
  }
  add(sel, 'own', 'Your own map file …');
}

// The code-page list starts a run when its value is committed: a click on
// an entry, Enter, or leaving the list; not at each arrow key.
function mapcommit() {
  state.mapkeyed = false;
  const v = $('opt-map').value;
  $('own-map').hidden = v !== 'own';
  if (v === state.mapvalue) return;
  state.mapvalue = v;
  runall();
}

function init() {
  mapoptions();
  startworker();
  document.body.dataset.state = 'idle';

  $('file').addEventListener('change', (e) => openfiles(e.target.files));
  for (const id of ['opt-tran', 'opt-seq', 'opt-trim', 'opt-rdw', 'opt-raw', 'opt-lf', 'opt-utf8', 'opt-ext']) {
    $(id).addEventListener('change', () => runall());
  }
  $('opt-ext').addEventListener('input', showcommand);
  const sel = $('opt-map');
  sel.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      mapcommit();
    } else if (/^(Arrow|Page|Home|End)/.test(e.key) || e.key.length === 1) {
      state.mapkeyed = true;
    }
  });
  sel.addEventListener('change', () => {
    if (state.mapkeyed) {
      $('own-map').hidden = sel.value !== 'own';
      showcommandfor(sel.value);
      return;
    }
    mapcommit();
  });
  sel.addEventListener('blur', mapcommit);
  $('map-file').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    state.ownmap = f ? new Uint8Array(await f.arrayBuffer()) : null;
    runall();
  });
  $('options').addEventListener('submit', (e) => e.preventDefault());
  $('cancel').addEventListener('click', () => {
    const b = state.busy;
    startworker();
    for (const job of state.jobs) job.stale = false;
    setbusy(null);
    // The options of what is shown stay on the form.
    const shown = state.active && state.active.run ? state.active.run : null;
    if (shown) setform(shown.opts);
    showcommand();
    $('status').textContent = shown ? 'Stopped. What is shown is of the run before, with its options.' : 'Stopped.';
    if (b && !b.job.run) b.job.panel.textContent = 'Stopped before the end: nothing to show.';
    const target = b ? b.job.panel : document.body;
    target.focus();
  });
  $('save-report').addEventListener('click', () => saveblob(`${stem(state.active.run.name)}-report.txt`, state.active.run.out, 'text/plain'));
  $('save-zip').addEventListener('click', savezip);
  $('filter').addEventListener('input', listrows);
  $('show-more').addEventListener('click', drawmore);
  // The table draws the rows that come into view as it scrolls.
  let pending = false;
  $('table-wrap').addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (state.active && state.active.run) drawrows(rowsinview());
    });
  });
  $('members').tHead.addEventListener('click', (e) => {
    const b = e.target.closest('button.sort');
    if (!b) return;
    const key = b.parentElement.dataset.key;
    state.sort = { key, dir: state.sort.key === key ? -state.sort.dir : 1 };
    listrows();
  });
  $('pick-all').addEventListener('change', (e) => {
    for (const [row] of state.list) row.picked = e.target.checked;
    for (const c of $('members').querySelectorAll('input.pick')) c.checked = e.target.checked;
  });
  $('members').addEventListener('change', (e) => {
    if (!e.target.classList.contains('pick')) return;
    state.active.run.rows[Number(e.target.dataset.row)].picked = e.target.checked;
  });
  $('members').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.action === 'view') view(b.dataset.name);
    else if (b.dataset.action === 'save') savefile(rowbyname(b.dataset.name));
    else if (b.dataset.action === 'open') opennested(b.dataset.name);
  });
  $('search-form').addEventListener('submit', (e) => {
    e.preventDefault();
    search();
  });
  $('search-results').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (b) view(b.dataset.name, Number(b.dataset.line));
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
  $('viewer-copy').addEventListener('click', copytext);
  $('viewer-save').addEventListener('click', () => savefile(state.shown));

  // Files dropped anywhere on the page.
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
    if (e.dataTransfer && e.dataTransfer.files.length > 0) openfiles(e.dataTransfer.files);
  });
  showcommand();
}

// The command of a code page not yet committed, shown as it would be.
function showcommandfor(value) {
  const keep = state.mapvalue;
  state.mapvalue = value;
  showcommand();
  state.mapvalue = keep;
}

init();
