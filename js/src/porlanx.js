// The package's JavaScript side, over the WebAssembly build's entry points
// (js/porlanx_js.cc): the options to flags, the facts from their JSON, each
// member's data copied out of the module's memory when it is asked for; and
// the command's own run (run), in a folder of the module's file system.
// js/assemble.mjs puts this after the build's script (which defines
// createPorlanxModule) and ends it in each of the package's forms, which
// call makePorlanx; host is Node's { fs, path } under Node, else null.
function makePorlanx(createModule, version, host) {
  'use strict';

  // The options by their names, in jsopen's flag bits (js/porlanx_js.cc),
  // with the command's defaults.
  const flagbits = {
    translate: [1, true], seq: [2, false], trim: [4, true], rdw: [8, false], raw: [16, false],
    lf: [32, false], utf8: [64, false], upper: [128, false], touch: [256, false], keep: [512, false],
    skipOld: [2048, false],
  };
  const maptextbit = 1024;
  const optionnames = new Set([...Object.keys(flagbits), 'codepage', 'ext', 'map', 'member']);

  let loading = null; // the module, made once
  let mounts = 0; // numbers the folders of the host mounted in the module
  const utf8 = new TextEncoder();
  const fromutf8 = new TextDecoder('utf-8');

  function module() {
    if (!loading) {
      loading = Promise.resolve(createModule()).then((M) => {
        M.porlanxread = (id, buf, n, at) => sources.get(id)(M, buf, n, at);
        return M;
      });
    }
    return loading;
  }

  // The Blobs being read as the library asks, by number: each a reader
  // (M, buf, n, at) into the module's memory.
  const sources = new Map();
  let nextsource = 0;
  const windowsize = 1 << 20; // bytes read from a Blob at a time

  // True for a Blob (a File too), from any realm.
  function isblob(x) {
    return x !== null && typeof x === 'object' && !ArrayBuffer.isView(x) && typeof x.size === 'number' &&
      typeof x.slice === 'function' && typeof x.arrayBuffer === 'function';
  }

  // True where a Blob can be read as it goes (a worker's FileReaderSync).
  function readsync() {
    return typeof FileReaderSync === 'function';
  }

  // Reads a Blob a window at a time, so that the many short reads of a run
  // cost one read of the Blob each window: into(target, n, at) puts at most
  // n bytes at offset at into the Uint8Array target, and gives their number.
  function windowed(blob) {
    const reader = new FileReaderSync();
    let win = null;
    let winat = 0;
    return (target, n, at) => {
      let done = 0;
      n = Math.max(0, Math.min(n, blob.size - at));
      while (done < n) {
        const p = at + done;
        if (!win || p < winat || p >= winat + win.length) {
          win = null; // the window before is garbage before the next is read
          win = new Uint8Array(reader.readAsArrayBuffer(blob.slice(p, Math.min(blob.size, p + Math.max(windowsize, n - done)))));
          winat = p;
          if (win.length === 0) break;
        }
        const k = Math.min(n - done, winat + win.length - p);
        target.set(win.subarray(p - winat, p - winat + k), done);
        done += k;
      }
      return done;
    };
  }

  // A source for the library, reading blob as it goes: its number.
  function blobsource(blob) {
    const into = windowed(blob);
    const id = ++nextsource;
    sources.set(id, (M, buf, n, at) => {
      try {
        return into(M.HEAPU8.subarray(buf, buf + n), n, at);
      } catch (e) {
        return -1;
      }
    });
    return id;
  }

  // A Uint8Array of the bytes of x (a typed array, a DataView, an
  // ArrayBuffer, from any realm), or null.
  function asbytes(x) {
    if (ArrayBuffer.isView(x)) return new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
    if (Object.prototype.toString.call(x) === '[object ArrayBuffer]') return new Uint8Array(x);
    return null;
  }

  // ISO 8859-1: each byte the character of its code.
  function latin1(bytes) {
    let s = '';
    for (let at = 0; at < bytes.length; at += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return s;
  }

  // A string on the module's heap (UTF-8, NUL-ended), freed by the caller.
  function cstring(M, s) {
    const n = M.lengthBytesUTF8(s) + 1;
    const p = M._malloc(n);
    M.stringToUTF8(s, p, n);
    return p;
  }

  // The handle's last text, as bytes, then dropped.
  function output(M, h) {
    const p = M._jsout(h);
    const bytes = M.HEAPU8.slice(p, p + M._jsoutsize(h));
    M._jsdrop(h);
    return bytes;
  }

  function json(M, h) {
    return JSON.parse(fromutf8.decode(output(M, h)));
  }

  // The host's folder dir (absolute) in the module's file system (Node
  // only): at the same path, so that messages name it as they should, or
  // with own set at a folder of its own; gives the path there and how to
  // undo it.
  function mount(M, dir, own) {
    let at = dir.replace(/\\/g, '/');
    if (!at.startsWith('/')) at = `/${at}`; // a Windows drive: /C:/...
    if (own || at === '/') {
      mounts++;
      at = `/host${mounts}`;
    }
    M.FS.mkdirTree(at);
    M.FS.mount(M.NODEFS, { root: dir }, at);
    return { at, undo: () => M.FS.unmount(at) };
  }

  // The options object as jsopen's arguments; a TypeError for a wrong one.
  function options(o) {
    if (o === undefined || o === null) o = {};
    if (typeof o !== 'object') throw new TypeError('porlanx.open: the options are an object');
    for (const k of Object.keys(o)) {
      if (!optionnames.has(k)) throw new TypeError(`porlanx.open: no option ${k}`);
    }
    let flags = 0;
    for (const [name, [bit, def]] of Object.entries(flagbits)) {
      if (o[name] === undefined ? def : o[name]) flags |= bit;
    }
    const codepage = o.codepage === undefined || o.codepage === null ? 0 : Number(o.codepage);
    if (!Number.isInteger(codepage)) throw new TypeError('porlanx.open: codepage is a number');
    const ext = o.ext === undefined || o.ext === null ? 'TXT' : String(o.ext);
    let members = [];
    if (typeof o.member === 'string') members = [o.member];
    else if (o.member !== undefined && o.member !== null) members = Array.from(o.member, String);
    // A Uint8Array, or a string holding a line end, is the map's text; any
    // other string a path (Node only).
    let maptext = null;
    let mappath = null;
    if (asbytes(o.map)) maptext = asbytes(o.map);
    else if (typeof o.map === 'string' && o.map.includes('\n')) maptext = utf8.encode(o.map);
    else if (typeof o.map === 'string') mappath = o.map;
    else if (o.map !== undefined && o.map !== null) {
      throw new TypeError('porlanx.open: map is a path, a string holding a line end, or a Uint8Array');
    }
    if (mappath !== null && !host) {
      throw new TypeError('porlanx.open: a map by its path needs Node; give its text');
    }
    if (maptext) flags |= maptextbit;
    return { flags, codepage, ext, members, maptext, mappath };
  }

  // What an open transmission holds: the module, its handle, the mount of a
  // map's folder; freed by close(), or once neither the transmission nor
  // any of its members is kept (they hold its life, { s }).
  const freeing = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((s) => release(s)) : null;

  function release(s) {
    if (!s.h) return;
    s.M._jsclose(s.h);
    s.h = 0;
    if (s.source) sources.delete(s.source);
    if (s.mapmount) s.mapmount.undo();
    s.mapmount = null;
  }

  function ensureopen(s) {
    if (!s.h) throw new Error('porlanx: the transmission is closed');
  }

  // A member: its facts as they came, with text() and bytes() from a
  // prototype of them all, which find it by where it is ([life, file, k]).
  const where = typeof Symbol === 'function' ? Symbol('porlanx member') : '__porlanx';
  function memberdata(w, raw) {
    const s = w[0].s;
    ensureopen(s);
    if (!s.M._jsdata(s.h, w[1], w[2], raw ? 1 : 0)) throw new Error(json(s.M, s.h).error);
    return output(s.M, s.h);
  }
  const memberproto = {
    bytes() {
      return memberdata(this[where], true);
    },
    text() {
      const w = this[where];
      return w[0].s.utf8 ? fromutf8.decode(memberdata(w, false)) : latin1(memberdata(w, false));
    },
    // A member of kind "transmission": the nested transmission it holds,
    // opened from its bytes (in the module, no file) as open() opens one.
    async open(opts) {
      const w = this[where];
      const p = w[0].s;
      ensureopen(p);
      const o = options(opts);
      const M = p.M;
      const utf8 = (o.flags & flagbits.utf8[0]) !== 0 && (o.flags & flagbits.translate[0]) !== 0;
      const s = { M, h: 0, utf8, mapmount: null, source: 0 };
      let mapfile = '';
      if (o.mappath !== null) {
        const full = host.path.resolve(o.mappath);
        s.mapmount = mount(M, host.path.dirname(full), true);
        mapfile = `${s.mapmount.at}/${host.path.basename(full)}`;
      }
      withoptions(M, o, mapfile, (ext, file, map, maplen, members) => {
        s.h = M._jsopenmember(p.h, w[1], w[2], o.flags, o.codepage, ext, file, map, maplen, members);
      });
      return opened(M, s);
    },
  };

  function makemember(life, m, file, index) {
    Object.setPrototypeOf(m, memberproto);
    Object.defineProperty(m, where, { value: [life, file, index] });
    return m;
  }

  async function open(bytes, opts) {
    let input = asbytes(bytes);
    let blob = null;
    if (!input && isblob(bytes)) {
      // Read as the library asks where a Blob can be read so, else whole.
      if (readsync()) blob = bytes;
      else input = new Uint8Array(await bytes.arrayBuffer());
    }
    if (!input && !blob) throw new TypeError('porlanx.open takes a Uint8Array or a Blob');
    bytes = input;
    const o = options(opts);
    const M = await module();
    // Untranslated text is its records' bytes, whatever utf8 says.
    const utf8 = (o.flags & flagbits.utf8[0]) !== 0 && (o.flags & flagbits.translate[0]) !== 0;
    const s = { M, h: 0, utf8, mapmount: null, source: 0 };
    let mapfile = '';
    if (o.mappath !== null) {
      const full = host.path.resolve(o.mappath);
      s.mapmount = mount(M, host.path.dirname(full), true);
      mapfile = `${s.mapmount.at}/${host.path.basename(full)}`;
    }
    let at = 0;
    let size = 0;
    if (blob) {
      s.source = blobsource(blob);
      size = blob.size;
    } else {
      at = M._malloc(Math.max(bytes.length, 1));
      if (!at) {
        if (s.mapmount) s.mapmount.undo();
        throw new Error(`porlanx: no memory for an input of ${bytes.length} bytes`);
      }
      M.HEAPU8.set(bytes, at);
      size = bytes.length;
    }
    withoptions(M, o, mapfile, (ext, file, map, maplen, members) => {
      s.h = M._jsopen(at, size, s.source, o.flags, o.codepage, ext, file, map, maplen, members);
    });
    return opened(M, s);
  }

  // Calls opener with the options' strings and map in the module's memory
  // (freed after): the extension, the map file, the map's text and length,
  // the member patterns.
  function withoptions(M, o, mapfile, opener) {
    const strings = [cstring(M, o.ext), cstring(M, mapfile), cstring(M, o.members.map((m) => `${m}\n`).join(''))];
    let map = 0;
    if (o.maptext) {
      map = M._malloc(Math.max(o.maptext.length, 1));
      M.HEAPU8.set(o.maptext, map);
    }
    try {
      opener(strings[0], strings[1], map, o.maptext ? o.maptext.length : 0, strings[2]);
    } finally {
      for (const p of strings) M._free(p);
      if (map) M._free(map);
    }
  }

  // The transmission of the handle s.h, just opened: its facts, members
  // and methods; an Error when it did not open.
  function opened(M, s) {
    const facts = json(M, s.h);
    if (facts.error !== undefined) {
      release(s);
      throw new Error(facts.error);
    }
    const life = { s };
    const files = facts.files.map((f, i) => {
      f.members.forEach((m, k) => makemember(life, m, i, k));
      if (f.data) makemember(life, f.data, i, -1);
      return f;
    });
    const members = [];
    for (const f of files) if (f.kind === 'library') members.push(...f.members);
    const t = {
      sender: facts.sender,
      receiver: facts.receiver,
      sent: facts.sent,
      message: facts.message,
      files,
      members,
      warnings: facts.warnings,
      errors: facts.errors,
      status: facts.status,
      report: facts.report,
    };
    Object.defineProperties(t, {
      member: { value: (name) => members.find((m) => m.name === name) },
      close: { value: () => release(life.s) },
      extract: {
        value: (folder) => {
          const s = life.s;
          ensureopen(s);
          if (!host) throw new Error('porlanx: extract() writes files with Node only');
          const full = host.path.resolve(String(folder));
          host.fs.mkdirSync(full, { recursive: true });
          const m = mount(M, full);
          const at = cstring(M, m.at);
          try {
            const ok = M._jsextract(s.h, at);
            const x = json(M, s.h);
            if (!ok) throw new Error(x.error);
            return x;
          } finally {
            M._free(at);
            m.undo();
          }
        },
      },
    });
    if (freeing) freeing.register(life, s);
    return t;
  }

  // ---- the command's own run ----

  let runs = 0; // numbers the runs' folders
  let collect = null; // the run under way: keeps each file it closes

  // Files' bytes kept in a few large buffers, written there as the run
  // writes them: a file the run writes from its start is given the free
  // end of the last buffer to grow in, and at its close the part it fills;
  // a file that outgrows it, or is written while another holds it, is
  // copied there at its close. So the files never stand twice in memory,
  // nor leave the garbage of their growing.
  const packsize = 1 << 22;
  function packer() {
    const p = {
      buffers: [],
      room: null, // the last buffer
      used: 0, // ... its bytes taken
      holder: null, // the node that grows in its free end
      tail: null, // ... the view of it the node holds
      // A buffer in which n more bytes fit after the used ones.
      fit(n) {
        if (!p.room || p.used + n > p.room.length) {
          p.room = new Uint8Array(Math.max(packsize, n));
          p.buffers.push(p.room.buffer);
          p.used = 0;
        }
      },
      // A view of a copy of bytes in the buffers.
      keep(bytes) {
        p.fit(bytes.length);
        const view = p.room.subarray(p.used, p.used + bytes.length);
        view.set(bytes);
        p.used += bytes.length;
        return view;
      },
    };
    return p;
  }

  // The module's FS.open and FS.close, made to put each file the run writes
  // in its folder into the run's pack.
  function watchfiles(M) {
    const FS = M.FS;
    if (FS.open.porlanx) return;
    const open = FS.open;
    const close = FS.close;
    FS.open = function (...a) {
      const stream = open.apply(this, a);
      const c = collect;
      if (c && (stream.flags & 3) !== 0 && stream.node && FS.isFile(stream.node.mode) &&
        stream.path && stream.path.startsWith(c.dir)) {
        const base = stream.stream_ops;
        stream.stream_ops = Object.assign({}, base, {
          write(st, buffer, offset, length, position, canOwn) {
            const node = st.node;
            const p = c.pack;
            if (length > 0 && position === node.usedBytes) {
              if (node.usedBytes === 0 && !p.holder) {
                p.fit(Math.max(length, 4096));
                p.holder = node;
                p.tail = p.room.subarray(p.used);
                node.contents = p.tail;
              }
              if (p.holder === node && node.contents === p.tail) {
                if (position + length > p.tail.length) {
                  // Outgrown: on to a buffer of its own room, from its start.
                  const had = p.tail.subarray(0, node.usedBytes);
                  p.room = null;
                  p.fit(Math.max(2 * (position + length), packsize));
                  p.room.set(had);
                  p.tail = p.room.subarray(0);
                  node.contents = p.tail;
                }
                p.tail.set(buffer.subarray(offset, offset + length), position);
                node.usedBytes += length;
                node.timestamp = Date.now();
                return length;
              }
            }
            return base.write.call(this, st, buffer, offset, length, position, canOwn);
          },
        });
      }
      return stream;
    };
    FS.close = function (stream) {
      close.call(this, stream);
      const c = collect;
      const node = stream.node;
      if (!c || !node) return;
      const p = c.pack;
      if (p.holder === node) {
        p.holder = null;
        if (node.contents === p.tail) {
          // The part of the free end it fills is its own.
          const view = p.tail.subarray(0, node.usedBytes);
          p.used += node.usedBytes;
          node.contents = view;
          c.views.set(node, view);
          return;
        }
      }
      if ((stream.flags & 3) === 0 || !FS.isFile(node.mode) || !node.contents || !stream.path ||
        !stream.path.startsWith(c.dir)) return;
      const n = node.usedBytes;
      if (n === 0 || c.views.get(node) === node.contents) return;
      const view = p.keep(node.contents.subarray(0, n));
      node.contents = view;
      c.views.set(node, view);
    };
    FS.open.porlanx = true;
  }

  // A string list as argv on the module's heap; freed with the strings.
  function argv(M, list) {
    const strings = list.map((a) => cstring(M, String(a)));
    const p = M._malloc(4 * (strings.length + 1));
    strings.forEach((q, i) => {
      M.HEAPU32[(p >> 2) + i] = q;
    });
    M.HEAPU32[(p >> 2) + strings.length] = 0;
    return { p, n: strings.length, free: () => [...strings, p].forEach((q) => M._free(q)) };
  }

  function removeall(FS, dir) {
    for (const n of FS.readdir(dir)) {
      if (n === '.' || n === '..') continue;
      const p = `${dir}/${n}`;
      if (FS.isDir(FS.lstat(p).mode)) removeall(FS, p);
      else FS.unlink(p);
    }
    FS.rmdir(dir);
  }

  // One run of the command, `porlanx ARGS` (args without the program's
  // name), in a fresh folder of the module's file system holding the files
  // given (bytes, a string as UTF-8, or a Blob, read as the run goes where a
  // Blob can be read so; onread told the offset reached in it). Gives the exit status, the report, the
  // prompt stream, and the files the run made in the folder with their
  // times; the folder is removed.
  async function run(args, opts) {
    if (!Array.isArray(args)) throw new TypeError('porlanx.run takes the list of the arguments');
    opts = opts || {};
    const given = opts.files || {};
    const M = await module();
    const FS = M.FS;
    watchfiles(M);
    const n = ++runs;
    const dir = `/porlanx-run${n}`;
    const blobs = `/porlanx-in${n}`;
    const outname = `/porlanx-run${n}.out`;
    const errname = `/porlanx-run${n}.err`;
    // Blobs read whole first where they cannot be read as the run goes.
    const inputs = [];
    for (const [name, x] of Object.entries(given)) {
      if (name === '' || name.includes('/') || name === '.' || name === '..') {
        throw new TypeError(`porlanx.run: ${name} is no file name`);
      }
      let data = typeof x === 'string' ? utf8.encode(x) : asbytes(x);
      if (!data && isblob(x) && !readsync()) data = new Uint8Array(await x.arrayBuffer());
      if (!data && !isblob(x)) throw new TypeError(`porlanx.run: ${name} is neither bytes, a string nor a Blob`);
      inputs.push({ name, data, blob: data ? null : x });
    }
    FS.mkdir(dir);
    let mounted = false;
    // Today's command, whatever the platform: --classic first, which a
    // later --native overrides.
    const a = argv(M, ['porlanx', '--classic', ...args]);
    const names = [cstring(M, outname), cstring(M, errname)];
    collect = { dir: `${dir}/`, pack: packer(), views: new Map() };
    try {
      const onblob = inputs.filter((f) => f.blob);
      if (onblob.length > 0) {
        FS.mkdir(blobs);
        FS.mount(M.WORKERFS, { blobs: onblob.map((f) => ({ name: f.name, data: f.blob })) }, blobs);
        mounted = true;
        for (const f of onblob) {
          // Each read of it passes here, a window of the Blob at a time.
          const node = FS.lookupPath(`${blobs}/${f.name}`).node;
          const into = windowed(f.blob);
          const onread = opts.onread;
          node.stream_ops = Object.assign({}, node.stream_ops, {
            read(stream, buffer, offset, length, position) {
              const k = into(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length), length, position);
              if (onread) onread(f.name, position + k);
              return k;
            },
          });
          FS.symlink(`${blobs}/${f.name}`, `${dir}/${f.name}`);
        }
      }
      for (const f of inputs) if (f.data) FS.writeFile(`${dir}/${f.name}`, f.data);
      FS.chdir(dir);
      const status = M._jsrun(a.n, a.p, names[0], names[1]);
      const files = [];
      const ins = new Set(inputs.map((f) => f.name));
      for (const f of FS.readdir(dir).sort()) {
        if (ins.has(f) || f === '.' || f === '..') continue;
        const p = `${dir}/${f}`;
        const st = FS.lstat(p);
        if (!FS.isFile(st.mode)) continue;
        const node = FS.lookupPath(p).node;
        const bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
        const kept = collect.views.get(node);
        const data = kept === node.contents && kept.length === node.usedBytes && collect.pack.holder !== node ? kept
          : collect.pack.keep(bytes);
        files.push({ name: f, data, mtime: st.mtime.getTime() });
      }
      return { status, out: FS.readFile(outname), err: FS.readFile(errname), files, buffers: collect.pack.buffers };
    } finally {
      collect = null;
      a.free();
      names.forEach((q) => M._free(q));
      FS.chdir('/');
      removeall(FS, dir);
      if (mounted) {
        FS.unmount(blobs);
        FS.rmdir(blobs);
      }
      for (const p of [outname, errname]) {
        try {
          FS.unlink(p);
        } catch (e) {
          // not made
        }
      }
    }
  }

  // The default EBCDIC-to-ASCII table of the command (256 bytes).
  async function translation() {
    const M = await module();
    const p = M._malloc(256);
    const t = M.HEAPU8.slice(p, p + 256);
    M._jstrantab(p);
    t.set(M.HEAPU8.subarray(p, p + 256));
    M._free(p);
    return t;
  }

  return { open, run, translation, version };
}
