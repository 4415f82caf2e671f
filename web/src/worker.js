// The page's worker: porlanx's JavaScript package (the global porlanx, the
// script before this one) on the files the page hands it. A run is the
// command's own (porlanx.run: its report, exit status and files, the input
// read from the page's File as it goes), and the transmission opened with
// the same options (porlanx.open) gives the members table and, on demand,
// a member's text, its original bytes and the search over all members'
// text. Zips files on request (fflate, the script before that). The page
// makes it from a Blob of the three scripts, so that it starts from a page
// opened from the disk too.
//
// Messages from the page:
//   {type: 'init'}  -> {type: 'ready', trantab, help}
//   {type: 'run', id, tid, name, file, args, map, opts, keep}
//       (tid: the number the page gives the transmission; keep: those of
//       the transmissions it still shows, the others are closed)
//       -> {type: 'progress', id, done, total} while the input is read,
//          then {type: 'rows', id, rows} for each part of the members
//          table's rows, and {type: 'done', id, status, out, err, report,
//          facts, files, buffers} (report: out as text; files: {names, b, o,
//          n, mtime}, file i's n[i] bytes at o[i] in buffers[b[i]], which
//          are transferred)
//   {type: 'data', id, tid, file, opts, ref, raw}  -> {type: 'data', id, data | error}
//       (a member's text(), or with raw its bytes(); ref: [file, k] as the rows have it)
//   {type: 'search', id, tid, file, opts, refs, words, most}  -> {type: 'found', id, hits, members}
//   {type: 'zip', id, files: [{name, b, o, n, mtime}], buffers}  -> {type: 'zipped', id, data, buffers}
//       (data: the zip, a Blob; the buffers come back)
// and {type: 'failed', id, message} when something breaks. A transmission
// the worker no longer holds (a new worker) is opened again from file.
'use strict';

const held = new Map(); // the transmissions, by tid: promises of {t} or {error}

// The package's open() options of the page's run options.
function openoptions(o) {
  const x = { translate: o.translate, seq: o.seq, trim: o.trim, rdw: o.rdw, raw: o.raw, lf: o.lf, utf8: o.utf8, ext: o.ext };
  if (o.codepage) x.codepage = Number(o.codepage);
  if (o.map != null) x.map = o.map;
  return x;
}

// The transmission of tid, opened from file; a member that is a
// transmission (from: the tid of the run that holds it and its ref), from
// that member with member.open() while that run's transmission is held.
function transmission(tid, file, opts, from) {
  if (!held.has(tid)) {
    const parent = from && held.get(from.tid);
    const opening = parent
      ? parent.then((p) => (p.t ? member(p.t, from.ref).open(openoptions(opts)) : porlanx.open(file, openoptions(opts))))
      : porlanx.open(file, openoptions(opts));
    held.set(tid, opening.then((t) => ({ t }), (e) => ({ error: String(e.message || e) })));
  }
  return held.get(tid);
}

function member(t, ref) {
  const f = t.files[ref[0]];
  return ref[1] < 0 ? f.data : f.members[ref[1]];
}

// The files of the nested transmission that member m holds, as the
// command's -r unpacks them into the folder beside its file: each member
// with a file (its text, or its bytes when it is written so), named
// folder/file, with its statistics' time; those that are transmissions in
// turn the same way, to at most 8 levels below the input (level, m's).
async function nestedfiles(m, opts, folder, level, out) {
  const t = await m.open(openoptions(opts));
  try {
    const utf8 = opts.utf8 && opts.translate;
    const names = new Set(t.members.map((x) => x.file).concat(t.files.map((f) => f.data && f.data.file))
      .filter((x) => x).map((x) => x.toLowerCase()));
    const rows = t.members.concat(t.files.filter((f) => f.data).map((f) => f.data));
    for (const x of rows) {
      if (!x.file || x.check === 'open error') continue;
      let data;
      try {
        const text = x.text();
        data = utf8 ? new TextEncoder().encode(text) : Uint8Array.from(text, (c) => c.charCodeAt(0));
      } catch (e) {
        data = x.bytes(); // written as its bytes
      }
      const st = x.stats && x.stats.modified;
      const mtime = st ? new Date(Number(st.slice(0, 4)), Number(st.slice(5, 7)) - 1, Number(st.slice(8, 10)),
        Number(st.slice(11, 13)), Number(st.slice(14, 16)), Number(st.slice(17, 19))).getTime() : 0;
      out.push({ name: `${folder}/${x.file}`, data, mtime });
    }
    for (const x of rows) {
      if (x.kind !== 'transmission' || !x.file || !['ok', 'no statistics', 'wrong count'].includes(x.check)) continue;
      if (level >= 8) continue;
      await nestedfiles(x, opts, `${folder}/${nestfolder(x.file, names)}`, level + 1, out);
    }
  } finally {
    t.close();
  }
}

// The folder -r unpacks the file name into: the name without its last
// extension, or when that is taken (names, in lower case) the name with
// ".d", then ".d-2", ...; noted as taken.
function nestfolder(name, names) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  let sub = stem;
  for (let k = 1; names.has(sub.toLowerCase()); k++) sub = `${stem}${k === 1 ? '.d' : `.d-${k}`}`;
  names.add(sub.toLowerCase());
  return sub;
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

// The result panel's facts of the transmission's files, each member
// summed up; for one that did not open, the error lines of the report
// (those before its first empty line).
function factsof(opened, out) {
  if (opened.error !== undefined) {
    const head = [];
    for (const l of new TextDecoder('latin1').decode(out).split('\n')) {
      if (l.trim() === '') break;
      head.push(l.replace(/\s+$/, ''));
    }
    return { files: [], warnings: [], errors: head.includes(opened.error) ? head : [opened.error, ...head] };
  }
  const { t } = opened;
  const files = t.files.map((f) => {
    const x = { kind: f.kind, text: f.text, dataset: f.dataset, format: f.format, dsorg: f.dsorg, recfm: f.recfm };
    if (f.kind === 'library') {
      x.members = f.members.length;
      x.whole = f.members.filter((m) => m.file && ['ok', 'no statistics', 'wrong count'].includes(m.check)).length;
      x.cut = f.members.some((m) => m.check === 'cut short' || m.check === 'no data');
      x.differ = f.members.filter((m) => m.check === 'wrong count').length;
    } else if (f.kind === 'sequential' && f.data) {
      x.check = f.data.check;
      x.records = f.data.records;
    }
    return x;
  });
  return { files, warnings: t.warnings, errors: t.errors };
}

// The rows of the members table: each directory entry (aliases too) and a
// sequential dataset, with its file of the run (f, -1: none) and where the
// transmission holds it (ref); then any file the run made that the
// transmission does not name (the one it stopped inside).
function rowsof(opened, files) {
  const byname = new Map(files.map((f, i) => [f.name, i]));
  const used = new Set();
  const rows = [];
  const add = (m, dataset, seq, ref) => {
    const f = m.file && byname.has(m.file) ? byname.get(m.file) : -1;
    if (f >= 0) used.add(f);
    const st = m.stats;
    const data = f >= 0 ? files[f].data : null;
    rows.push({ member: dataset || m.name, seq, alias: m.alias, ref,
      modified: st && st.modified ? st.modified.replace('T', ' ').slice(0, 16) : '',
      user: st ? st.user : '', lines: st ? st.lines : null, name: f >= 0 ? m.file : '', bytes: m.size,
      records: m.records, check: m.check, f, xmit: data ? m.kind === 'transmission' : false, ctl: data ? hascontrol(data) : false,
      picked: true });
  };
  if (opened.t) {
    opened.t.files.forEach((file, i) => {
      if (file.kind === 'library') file.members.forEach((m, k) => add(m, null, false, [i, k]));
      else if (file.kind === 'sequential' && file.data) add(file.data, file.dataset, true, [i, -1]);
    });
  }
  files.forEach((f, i) => {
    if (used.has(i)) return;
    rows.push({ member: f.name, seq: null, alias: false, ref: null, modified: '', user: '', lines: null, name: f.name,
      bytes: f.data.length, records: null, check: '', f: i, xmit: isxmit(f.data), ctl: hascontrol(f.data), picked: true });
  });
  return rows;
}

const rowpart = 1000; // rows sent at a time

// The bytes as text, one character per byte (ISO-8859-1), as a console
// shows ASCII.
function latin1(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

// Where the files' bytes are in the buffers, a column each: file i's n[i]
// bytes at o[i] in buffers[b[i]], its time mtime[i].
function placed(files, buffers) {
  const index = new Map(buffers.map((b, i) => [b, i]));
  const k = files.length;
  const x = { names: files.map((f) => f.name), b: new Int32Array(k), o: new Float64Array(k), n: new Float64Array(k),
    mtime: new Float64Array(k) };
  files.forEach((f, i) => {
    x.b[i] = index.get(f.data.buffer);
    x.o[i] = f.data.byteOffset;
    x.n[i] = f.data.length;
    x.mtime[i] = f.mtime;
  });
  return x;
}

// The zip's entry of a file: its bytes with its time, as DOS date and time
// and as an extended-timestamp field (seconds since 1970), which unzip and
// 7z restore exactly.
function zipentry(data, mtime) {
  if (!mtime) return data;
  const secs = Math.floor(mtime / 1000);
  const ut = new Uint8Array([1, secs & 0xff, (secs >>> 8) & 0xff, (secs >>> 16) & 0xff, (secs >>> 24) & 0xff]);
  return [data, { mtime: new Date(mtime), extra: { 0x5455: ut } }];
}

async function handle(msg) {
  if (msg.type === 'zip') {
    // The buffers go back whatever happens.
    try {
      const all = {};
      for (const f of msg.files) all[f.name] = zipentry(new Uint8Array(msg.buffers[f.b], f.o, f.n), f.mtime);
      // Made a Blob here, so that the page does not copy it.
      const data = new Blob([fflate.zipSync(all, { level: 6 })], { type: 'application/zip' });
      postMessage({ type: 'zipped', id: msg.id, data, buffers: msg.buffers }, msg.buffers);
    } catch (e) {
      postMessage({ type: 'failed', id: msg.id, message: String(e.message || e), buffers: msg.buffers }, msg.buffers);
    }
    return;
  }
  if (msg.type === 'init') {
    const trantab = await porlanx.translation();
    const help = await porlanx.run(['-halt', '--help']);
    postMessage({ type: 'ready', trantab, help: help.out });
    return;
  }
  if (msg.type === 'run') {
    for (const [tid, p] of held) {
      if (!msg.keep.includes(tid) && !(msg.from && msg.from.tid === tid)) {
        held.delete(tid);
        p.then((x) => x.t && x.t.close());
      }
    }
    const total = msg.file.size;
    let last = 0;
    postMessage({ type: 'progress', id: msg.id, done: 0, total });
    const onread = (name, done) => {
      const now = performance.now();
      if (now - last < 50) return;
      last = now;
      postMessage({ type: 'progress', id: msg.id, done, total });
    };
    const files = { [msg.name]: msg.file };
    if (msg.map != null) files['PORLANX.MAP'] = msg.map;
    const r = await porlanx.run(msg.args, { files, onread });
    postMessage({ type: 'progress', id: msg.id, done: total, total });
    const opened = await transmission(msg.tid, msg.file, msg.opts, msg.from);
    const facts = factsof(opened, r.out);
    // The rows in parts, each taken by the page in a short while.
    const rows = rowsof(opened, r.files);
    for (let at = 0; at < rows.length; at += rowpart) {
      postMessage({ type: 'rows', id: msg.id, rows: rows.slice(at, at + rowpart) });
    }
    postMessage({ type: 'done', id: msg.id, status: r.status, out: r.out, err: r.err, report: latin1(r.out), facts,
      files: placed(r.files, r.buffers), buffers: r.buffers }, [r.out.buffer, r.err.buffer, ...r.buffers]);
    return;
  }
  const opened = await transmission(msg.tid, msg.file, msg.opts);
  if (msg.type === 'data') {
    if (!opened.t) {
      postMessage({ type: 'data', id: msg.id, error: opened.error });
      return;
    }
    try {
      const m = member(opened.t, msg.ref);
      const data = msg.raw ? m.bytes() : m.text();
      postMessage({ type: 'data', id: msg.id, data }, msg.raw ? [data.buffer] : []);
    } catch (e) {
      postMessage({ type: 'data', id: msg.id, error: String(e.message || e) });
    }
    return;
  }
  if (msg.type === 'nested') {
    // The files of each nested transmission picked for the zip (msg.refs:
    // [file name, ref] each), under their folders.
    const files = [];
    if (opened.t) {
      const names = new Set(msg.names.map((n) => n.toLowerCase()));
      for (const [name, ref] of msg.refs) {
        try {
          await nestedfiles(member(opened.t, ref), msg.opts, nestfolder(name, names), 1, files);
        } catch (e) {
          // Not a transmission that opens: left as its file.
        }
      }
    }
    postMessage({ type: 'nested', id: msg.id, files }, files.map((f) => f.data.buffer));
    return;
  }
  if (msg.type === 'search') {
    // The lines of the members' text that hold every word (any case).
    const hits = [];
    let members = 0;
    for (const [i, ref] of opened.t ? msg.refs : []) {
      let text;
      try {
        text = member(opened.t, ref).text();
      } catch (e) {
        continue;
      }
      const lines = text.replace(/\r\n/g, '\n').split('\n');
      let found = false;
      for (let k = 0; k < lines.length && hits.length < msg.most; k++) {
        const l = lines[k].toLowerCase();
        if (msg.words.every((w) => l.includes(w))) {
          hits.push({ i, line: k + 1, text: lines[k] });
          found = true;
        }
      }
      if (found) members++;
      if (hits.length >= msg.most) break;
    }
    postMessage({ type: 'found', id: msg.id, hits, members });
  }
}

onmessage = (e) => {
  handle(e.data).catch((err) => {
    postMessage({ type: 'failed', id: e.data.id, message: String((err && err.message) || err) });
  });
};
