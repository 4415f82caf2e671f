// The page's worker: runs porlanx, compiled to WebAssembly (createPorlanx,
// the script before this one), on a file the page hands it, in a folder of
// its own in the in-memory file system, and sends back the report, the exit
// status and every member file the run left there. Zips files on request
// (fflate, the script before that). The page makes it from a Blob of the
// three scripts, so that it starts from a page opened from the disk too.
//
// Messages from the page:
//   {type: 'init'}  -> {type: 'ready', trantab, help}
//   {type: 'run', id, name, file, args, map}
//       -> {type: 'progress', id, done, total} while the input is read,
//          then {type: 'done', id, status, out, err, files: [{name, data}]}
//   {type: 'zip', id, files: [{name, data}]}  -> {type: 'zipped', id, data}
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

// Runs porlanx with args in a fresh folder that holds the input file
// (bytes, as name; none when name is null) and, when map is given (its text
// or bytes), PORLANX.MAP. onread(done) is called as the run reads its
// input. Returns the status, the report, the prompt stream and the files
// the run made; the folder is removed.
function runin(M, args, name, bytes, map, onread) {
  const FS = M.FS;
  const dir = `/run${++serial}`;
  const outname = `/console${serial}.out`;
  const errname = `/console${serial}.err`;
  FS.mkdir(dir);
  FS.chdir(dir);
  try {
    if (name !== null) {
      FS.writeFile(name, bytes, { canOwn: true });
      if (onread) {
        // Every read of the input passes here: the run's progress.
        const node = FS.lookupPath(name).node;
        const ops = node.stream_ops;
        node.stream_ops = Object.assign({}, ops, {
          read(stream, buffer, offset, length, position) {
            const n = ops.read(stream, buffer, offset, length, position);
            onread(position + n);
            return n;
          },
        });
      }
    }
    const made = new Set(FS.readdir(dir));
    if (map != null) FS.writeFile('PORLANX.MAP', map);
    const status = call(M, args, outname, errname);
    const files = [];
    for (const n of FS.readdir(dir)) {
      if (made.has(n) || (map != null && n === 'PORLANX.MAP')) continue;
      const p = `${dir}/${n}`;
      if (FS.isFile(FS.lstat(p).mode)) files.push({ name: n, data: FS.readFile(p) });
    }
    return { status, out: FS.readFile(outname), err: FS.readFile(errname), files };
  } finally {
    FS.chdir('/');
    removeall(FS, dir);
    for (const p of [outname, errname]) {
      try {
        FS.unlink(p);
      } catch (e) {
        // not made
      }
    }
  }
}

async function handle(msg) {
  if (msg.type === 'zip') {
    const all = {};
    for (const f of msg.files) all[f.name] = f.data;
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
    const help = runin(M, ['-halt', '--help'], null, null, null, null);
    postMessage({ type: 'ready', trantab, help: help.out });
    return;
  }
  if (msg.type === 'run') {
    const bytes = new Uint8Array(await msg.file.arrayBuffer());
    const total = bytes.length;
    let last = 0;
    postMessage({ type: 'progress', id: msg.id, done: 0, total });
    const onread = (done) => {
      const now = performance.now();
      if (now - last < 50) return;
      last = now;
      postMessage({ type: 'progress', id: msg.id, done, total });
    };
    const r = runin(M, msg.args, msg.name, bytes, msg.map, onread);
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
