// The package's JavaScript side, over the WebAssembly build's entry points
// (js/porlanx_js.cc): the options to flags, the facts from their JSON, each
// member's data copied out of the module's memory when it is asked for.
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
  };
  const maptextbit = 1024;
  const optionnames = new Set([...Object.keys(flagbits), 'codepage', 'ext', 'map', 'member']);

  let loading = null; // the module, made once
  let mounts = 0; // numbers the folders of the host mounted in the module
  const utf8 = new TextEncoder();
  const fromutf8 = new TextDecoder('utf-8');

  function module() {
    if (!loading) loading = createModule();
    return loading;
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
    if (s.mapmount) s.mapmount.undo();
    s.mapmount = null;
  }

  function ensureopen(s) {
    if (!s.h) throw new Error('porlanx: the transmission is closed');
  }

  function makemember(life, m, file, index) {
    const member = Object.assign({}, m);
    const data = (raw) => {
      const s = life.s;
      ensureopen(s);
      if (!s.M._jsdata(s.h, file, index, raw ? 1 : 0)) throw new Error(json(s.M, s.h).error);
      return output(s.M, s.h);
    };
    Object.defineProperties(member, {
      bytes: { value: () => data(true) },
      text: { value: () => (life.s.utf8 ? fromutf8.decode(data(false)) : latin1(data(false))) },
    });
    return member;
  }

  async function open(bytes, opts) {
    const input = asbytes(bytes);
    if (!input) throw new TypeError('porlanx.open takes a Uint8Array');
    bytes = input;
    const o = options(opts);
    const M = await module();
    const s = { M, h: 0, utf8: (o.flags & flagbits.utf8[0]) !== 0, mapmount: null };
    let mapfile = '';
    if (o.mappath !== null) {
      const full = host.path.resolve(o.mappath);
      s.mapmount = mount(M, host.path.dirname(full), true);
      mapfile = `${s.mapmount.at}/${host.path.basename(full)}`;
    }
    const at = M._malloc(Math.max(bytes.length, 1));
    if (!at) {
      release(s);
      throw new Error(`porlanx: no memory for an input of ${bytes.length} bytes`);
    }
    M.HEAPU8.set(bytes, at);
    const strings = [cstring(M, o.ext), cstring(M, mapfile), cstring(M, o.members.map((m) => `${m}\n`).join(''))];
    let map = 0;
    if (o.maptext) {
      map = M._malloc(Math.max(o.maptext.length, 1));
      M.HEAPU8.set(o.maptext, map);
    }
    try {
      s.h = M._jsopen(at, bytes.length, o.flags, o.codepage, strings[0], strings[1], map,
        o.maptext ? o.maptext.length : 0, strings[2]);
    } finally {
      for (const p of strings) M._free(p);
      if (map) M._free(map);
    }
    const facts = json(M, s.h);
    if (facts.error !== undefined) {
      release(s);
      throw new Error(facts.error);
    }
    const life = { s };
    const files = facts.files.map((f, i) => Object.assign({}, f, {
      members: f.members.map((m, k) => makemember(life, m, i, k)),
      data: f.data ? makemember(life, f.data, i, -1) : null,
    }));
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

  return { open, version };
}
