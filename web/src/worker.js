// The page's worker: runs porlanx, compiled to WebAssembly (createPorlanx,
// the script before this one), on a file the page hands it, in a folder of
// its own in the in-memory file system, and sends back the report, the JSON
// document of the run, the exit status and every member file the run left
// there with its modification time. Zips files on request (fflate, the
// script before that). The page makes it from a Blob of the three scripts,
// so that it starts from a page opened from the disk too.
//
// Messages from the page:
//   {type: 'init'}  -> {type: 'ready', trantab, help}
//   {type: 'run', id, name, file, args, map, plain}
//       (plain: without the JSON document, and without the files)
//       -> {type: 'progress', id, done, total} while the input is read,
//          then {type: 'done', id, status, out, err, doc, files: [{name, data, mtime}]}
//          (doc: the JSON document's text, '' when the run wrote none)
//   {type: 'zip', id, files: [{name, data, mtime}]}  -> {type: 'zipped', id, data}
// and {type: 'failed', id, message} when something breaks.
'use strict';

let loading = null; // the promise of the WebAssembly module
let serial = 0; // numbers the runs' folders

function porlanx() {
  if (!loading) loading = createPorlanx();
  return loading;
}

// A string on the module's heap, freed by the caller.
function cstring(M, s) {
  const n = M.lengthBytesUTF8(s) + 1;
  const p = M._malloc(n);
  M.stringToUTF8(s, p, n);
  return p;
}

// One call of webrun with args (without the program's name).
function call(M, args, outname, errname) {
  const strings = ['porlanx', ...args].map((a) => cstring(M, a));
  const argv = M._malloc(4 * (strings.length + 1));
  strings.forEach((p, i) => {
    M.HEAP32[(argv >> 2) + i] = p;
  });
  M.HEAP32[(argv >> 2) + strings.length] = 0;
  const out = cstring(M, outname);
  const err = cstring(M, errname);
  try {
    return M._webrun(strings.length, argv, out, err);
  } finally {
    for (const p of [...strings, argv, out, err]) M._free(p);
  }
}

// Removes the folder dir and everything in it.
function removeall(FS, dir) {
  for (const n of FS.readdir(dir)) {
    if (n === '.' || n === '..') continue;
    const p = `${dir}/${n}`;
    if (FS.isDir(FS.lstat(p).mode)) removeall(FS, p);
    else FS.unlink(p);
  }
  FS.rmdir(dir);
}

function unlinkquiet(FS, p) {
  try {
    FS.unlink(p);
  } catch (e) {
    // not made
  }
}

// Runs porlanx with args in a fresh folder that holds the input file (the
// Blob file, as name; none when name is null) and, when map is given (its
// text or bytes), PORLANX.MAP; with doc, the JSON document is written
// beside the report. The input is read from the Blob as the run goes, so
// that it never stands whole in memory. onread(done) is called as the run
// reads its input. Returns the status, the report, the prompt stream, the
// document and the files the run made, each taken out of the folder as it
// is read; the folder is removed.
function runin(M, args, name, file, map, doc, onread) {
  const FS = M.FS;
  const n = ++serial;
  const dir = `/run${n}`;
  const indir = `/in${n}`;
  const outname = `/console${n}.out`;
  const errname = `/console${n}.err`;
  const docname = `/doc${n}.json`;
  FS.mkdir(dir);
  let mounted = false;
  try {
    if (name !== null) {
      FS.mkdir(indir);
      const blob = new File([file], 'input');
      FS.mount(FS.filesystems.WORKERFS, { files: [blob] }, indir);
      mounted = true;
      FS.symlink(`${indir}/input`, `${dir}/${name}`);
      if (onread) {
        // Every read of the input passes here: the run's progress.
        const node = FS.lookupPath(`${indir}/input`).node;
        const ops = node.stream_ops;
        node.stream_ops = Object.assign({}, ops, {
          read(stream, buffer, offset, length, position) {
            const k = ops.read(stream, buffer, offset, length, position);
            onread(position + k);
            return k;
          },
        });
      }
    }
    FS.chdir(dir);
    const made = new Set(FS.readdir(dir));
    if (map != null) FS.writeFile('PORLANX.MAP', map);
    const status = call(M, doc ? [`--json=${docname}`, ...args] : args, outname, errname);
    const files = [];
    for (const f of doc ? FS.readdir(dir) : []) {
      if (made.has(f) || (map != null && f === 'PORLANX.MAP')) continue;
      const p = `${dir}/${f}`;
      const st = FS.lstat(p);
      if (!FS.isFile(st.mode)) continue;
      files.push({ name: f, data: FS.readFile(p), mtime: st.mtime.getTime() });
      FS.unlink(p); // its memory is free before the next is read
    }
    let text = '';
    if (doc) {
      try {
        text = FS.readFile(docname, { encoding: 'utf8' });
      } catch (e) {
        // not written
      }
    }
    return { status, out: FS.readFile(outname), err: FS.readFile(errname), doc: text, files };
  } finally {
    FS.chdir('/');
    removeall(FS, dir);
    if (mounted) {
      FS.unmount(indir);
      FS.rmdir(indir);
    }
    for (const p of [outname, errname, docname]) unlinkquiet(FS, p);
  }
}

// The zip's entry of a file: its bytes with its time, as DOS date and time
// and as an extended-timestamp field (seconds since 1970), which unzip and
// 7z restore exactly.
function zipentry(f) {
  if (!f.mtime) return f.data;
  const secs = Math.floor(f.mtime / 1000);
  const ut = new Uint8Array([1, secs & 0xff, (secs >>> 8) & 0xff, (secs >>> 16) & 0xff, (secs >>> 24) & 0xff]);
  return [f.data, { mtime: new Date(f.mtime), extra: { 0x5455: ut } }];
}

async function handle(msg) {
  if (msg.type === 'zip') {
    const all = {};
    for (const f of msg.files) all[f.name] = zipentry(f);
    const data = fflate.zipSync(all, { level: 6 });
    postMessage({ type: 'zipped', id: msg.id, data }, [data.buffer]);
    return;
  }
  const M = await porlanx();
  if (msg.type === 'init') {
    const p = M._malloc(256);
    M._webtrantab(p);
    const trantab = M.HEAPU8.slice(p, p + 256);
    M._free(p);
    const help = runin(M, ['-halt', '--help'], null, null, null, false, null);
    postMessage({ type: 'ready', trantab, help: help.out });
    return;
  }
  if (msg.type === 'run') {
    const total = msg.file.size;
    let last = 0;
    postMessage({ type: 'progress', id: msg.id, done: 0, total });
    const onread = (done) => {
      const now = performance.now();
      if (now - last < 50) return;
      last = now;
      postMessage({ type: 'progress', id: msg.id, done, total });
    };
    const r = runin(M, msg.args, msg.name, msg.file, msg.map, !msg.plain, onread);
    postMessage({ type: 'progress', id: msg.id, done: total, total });
    const transfer = [r.out.buffer, r.err.buffer, ...r.files.map((f) => f.data.buffer)];
    postMessage({ type: 'done', id: msg.id, ...r }, transfer);
  }
}

onmessage = (e) => {
  handle(e.data).catch((err) => {
    // A run that broke leaves the module in no state to run again.
    loading = null;
    postMessage({ type: 'failed', id: e.data.id, message: String((err && err.message) || err) });
  });
};
