// The JavaScript package against the command (scripts/js.sh):
//
//   PORLANX=build/porlanx PORLANX_JS=build-js/package PORLANX_TGZ=build-js/porlanx-1.0.0.tgz \
//     CORPUS=../shared/corpus node --test js/test/porlanx.test.mjs
//
// For the example and every real file of the corpus: the members, their rows
// and the warnings are the command's JSON report's, every member's text()
// and bytes() the bytes of the files the command writes (bytes() those of
// --raw), extract() writes the command's files, run() gives the command's
// report, status, files and times; damaged and non-transmission
// input reject with the report's error line or open with warnings, never a
// crash; the package installed from its .tgz into a fresh folder runs the
// README's example under CommonJS and ES modules; the classic script (a Blob
// read through FileReaderSync by open() and run()) in a
// worker's globals and the ES module form in headless Chromium (when there
// is one) give the same members.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = path.resolve(process.env.PORLANX || path.join(top, 'build', 'porlanx'));
const pkgdir = path.resolve(process.env.PORLANX_JS || path.join(top, 'build-js', 'package'));
const corpus = process.env.CORPUS || path.join(path.dirname(top), 'shared', 'corpus');
const example = path.join(top, 'examples', 'EXAMPLE.XMI');
const { open, run, translation } = createRequire(import.meta.url)(path.join(pkgdir, 'porlanx.cjs'));

function inputs() {
  const files = [example];
  if (fs.existsSync(corpus)) {
    for (const f of fs.readdirSync(corpus).sort()) {
      if (!/\.(md|tsv)$/.test(f)) files.push(path.join(corpus, f));
    }
  }
  return files;
}

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'porlanx-js-'));
}

// The files a folder holds, by name.
function folder(dir) {
  const files = {};
  if (fs.existsSync(dir)) for (const n of fs.readdirSync(dir)) files[n] = fs.readFileSync(path.join(dir, n));
  return files;
}

// The command's files and JSON document for file, in a fresh folder.
function command(file, ...args) {
  const d = scratch();
  try {
    const doc = path.join(d, 'doc.json');
    spawnSync(program, ['--classic', '-halt', `--json=${doc}`, '-C', path.join(d, 'out'), ...args, file], { stdio: 'ignore' });
    return { files: folder(path.join(d, 'out')), doc: JSON.parse(fs.readFileSync(doc, 'utf8')) };
  } finally {
    fs.rmSync(d, { recursive: true, force: true });
  }
}

const latin1 = (s) => Buffer.from(s, 'latin1');

test('members, data and warnings as the command gives them', async (t) => {
  for (const file of inputs()) {
    await t.test(path.basename(file), async () => {
      const { files, doc } = command(file);
      const bytes = fs.readFileSync(file);
      if (doc.status === 4) {
        await assert.rejects(open(bytes), { name: 'Error', message: doc.errors[0] });
        return;
      }
      const raw = command(file, '--raw').files;
      const x = await open(bytes);
      assert.deepEqual(x.warnings, doc.warnings);
      assert.deepEqual([x.sender, x.receiver, x.sent], [doc.from, doc.to, doc.sent]);
      assert.deepEqual(x.files.map((f) => [f.kind, f.dataset]), doc.files.map((f) => [f.kind, f.dataset ?? null]));
      const members = doc.files.flatMap((f) => f.members ?? []);
      assert.deepEqual(x.members.map((m) => [m.name, m.ttr, m.alias, m.stats, m.file, m.size, m.records, m.check]),
        members.map((m) => [m.name, m.ttr, m.alias, m.stats, m.file, m.bytes, m.records, m.check]));
      const rows = x.members.filter((m) => m.file && m.check !== 'open error');
      rows.push(...x.files.filter((f) => f.data && f.data.file).map((f) => f.data));
      for (const m of rows) {
        let data;
        try {
          data = latin1(m.text());
        } catch (e) {
          assert.ok(e instanceof Error && /written as its bytes/.test(e.message), e.message);
          data = Buffer.from(m.bytes()); // written as its bytes
        }
        assert.ok(data.equals(files[m.file]), `${m.name}: text() is not ${m.file}`);
        assert.ok(Buffer.from(m.bytes()).equals(raw[m.file]), `${m.name}: bytes() is not --raw's ${m.file}`);
      }
      x.close();
      if (x.members.length) assert.throws(() => x.members[0].bytes(), /closed/);
    });
  }
});

test('kinds, and member.open() as the command\'s -r unpacks', async (t) => {
  // Each member's kind is the JSON report's; a transmission's open() gives
  // the nested run's document and the files of the folder beside it.
  async function compare(x, doc, out) {
    const members = doc.files.flatMap((f) => f.members ?? []);
    assert.deepEqual(x.members.map((m) => m.kind), members.map((m) => m.kind));
    let found = 0;
    for (const [i, m] of x.members.entries()) {
      const sub = members[i].unpacked;
      if (m.kind !== 'transmission' || !sub) continue;
      found++;
      const inner = await m.open();
      assert.deepEqual(inner.warnings, sub.warnings);
      const where = path.join(out, sub.input.replace(/\.[^./]*$/, ''));
      for (const n of inner.members.filter((n) => n.file && n.check !== 'open error')) {
        let data;
        try {
          data = latin1(n.text());
        } catch {
          data = Buffer.from(n.bytes());
        }
        assert.ok(data.equals(fs.readFileSync(path.join(where, n.file))), `${sub.input}: ${n.name}`);
      }
      found += await compare(inner, sub, out);
      inner.close();
    }
    return found;
  }
  let found = 0;
  for (const file of inputs()) {
    const d = scratch();
    try {
      const doc = path.join(d, 'doc.json');
      const out = path.join(d, 'out');
      spawnSync(program, ['--classic', '-halt', '-r', `--json=${doc}`, '-C', out, file], { stdio: 'ignore' });
      const j = JSON.parse(fs.readFileSync(doc, 'utf8'));
      if (j.status === 4) continue;
      await t.test(path.basename(file), async () => {
        const x = await open(fs.readFileSync(file));
        found += await compare(x, j, out);
        x.close();
      });
    } finally {
      fs.rmSync(d, { recursive: true, force: true });
    }
  }
  if (fs.existsSync(corpus)) assert.ok(found > 0);
  const x = await open(fs.readFileSync(example));
  await assert.rejects(x.members[0].open(), /is not a transmission/);
});

test('the text options as the command\'s', async (t) => {
  const bytes = fs.readFileSync(example);
  const cases = [
    [[], {}, 'latin1'],
    [['--lf', '--utf8'], { lf: true, utf8: true }, 'utf8'],
    [['--lf', '--utf8', '--codepage=1047', '--upper'], { lf: true, utf8: true, codepage: 1047, upper: true }, 'utf8'],
    [['+seq', '-trim', '--ext=asm'], { seq: true, trim: false, ext: 'asm' }, 'latin1'],
    [['--member=H*', '--member=PAYCALC'], { member: ['H*', 'PAYCALC'] }, 'latin1'],
    // Untranslated, the text is the records' bytes, whatever utf8 says.
    [['-tran', '--utf8'], { translate: false, utf8: true }, 'latin1'],
  ];
  for (const [args, options, enc] of cases) {
    await t.test(args.join(' ') || 'defaults', async () => {
      const { files } = command(example, ...args);
      const x = await open(bytes, options);
      const got = {};
      for (const m of x.members) if (m.file) got[m.file] = Buffer.from(m.text(), enc);
      assert.deepEqual(got, files);
    });
  }
  await t.test('a map, by its text, its bytes and its path', async () => {
    const d = scratch();
    try {
      // A to a: the command reads it as PORLANX.MAP in its folder.
      const map = Buffer.from('C1 61\n');
      fs.writeFileSync(path.join(d, 'PORLANX.MAP'), map);
      spawnSync(program, ['--classic', '-halt', '-C', path.join(d, 'out'), example], { cwd: d, stdio: 'ignore' });
      const want = folder(path.join(d, 'out'));
      assert.notDeepEqual(want, command(example).files);
      for (const given of [map, map.toString('latin1'), path.join(d, 'PORLANX.MAP')]) {
        const x = await open(bytes, { map: given });
        assert.deepEqual(Object.fromEntries(x.members.map((m) => [m.file, latin1(m.text())])), want);
      }
    } finally {
      fs.rmSync(d, { recursive: true, force: true });
    }
  });
});

test('the example as the README shows it', async () => {
  const x = await open(new Uint8Array(fs.readFileSync(example)));
  assert.equal(x.sent, '2024-03-15T10:15:30');
  const m = x.member('ASMJOB');
  assert.equal(m.stats.created, '2023-02-14');
  assert.equal(m.stats.modified, '2024-03-14T10:15:00');
  assert.match(m.text(), /^\/\/ASMJOB {3}JOB \(ACCT\)/);
  assert.equal(x.member('NOSUCH'), undefined);
  assert.equal(x.member('HELLO').text(), (await open(fs.readFileSync(example).buffer.slice(0))).member('HELLO').text());
  const d = scratch();
  try {
    const got = x.extract(path.join(d, 'out'));
    assert.equal(got.status, 0);
    assert.deepEqual(folder(path.join(d, 'out')), command(example).files);
    // A second time, under keep, nothing is replaced: as the command says.
    const again = (await open(fs.readFileSync(example), { keep: true })).extract(path.join(d, 'out'));
    const cmd = spawnSync(program, ['--classic', '-halt', '--keep', '--test', '-C', path.join(d, 'out'), example], { encoding: 'latin1' });
    assert.equal(again.status, cmd.status);
  } finally {
    fs.rmSync(d, { recursive: true, force: true });
  }
});

test('input that is no transmission, and wrong options', async () => {
  for (const data of [new Uint8Array(0), Buffer.from('hello, world\n'.repeat(100)), new Uint8Array(4096)]) {
    await assert.rejects(open(data), { name: 'Error', message: 'Input file not a TSO TRANSMIT dataset' });
  }
  await assert.rejects(open('EXAMPLE.XMI'), TypeError);
  await assert.rejects(open(fs.readFileSync(example), { colour: true }), TypeError);
  await assert.rejects(open(fs.readFileSync(example), { map: 'C1 6\n' }), Error);
});

test('damaged transmissions open as far as they are whole, never crash', async () => {
  const data = fs.readFileSync(example);
  const d = scratch();
  let opened = 0;
  try {
    for (let n = 0; n < data.length; n += 131) {
      // As the command reads the same bytes: rejected, or its warnings.
      const cut = path.join(d, 'CUT.XMI');
      fs.writeFileSync(cut, data.subarray(0, n));
      const { doc } = command(cut);
      if (doc.status === 4) {
        await assert.rejects(open(data.subarray(0, n)), { message: doc.errors[0] }, `cut at ${n}`);
        continue;
      }
      const x = await open(data.subarray(0, n));
      opened++;
      assert.deepEqual([x.warnings, x.errors], [doc.warnings, doc.errors], `cut at ${n}`);
      for (const m of x.members) {
        if (m.check === 'no data') assert.throws(() => m.bytes(), Error);
        else m.bytes();
      }
    }
  } finally {
    fs.rmSync(d, { recursive: true, force: true });
  }
  assert.ok(opened > 0);
  const damaged = Buffer.from(data);
  for (let at = 300; at < damaged.length; at += 37) damaged[at] ^= 0x5a;
  try {
    const x = await open(damaged);
    for (const m of x.members) {
      try {
        m.text();
      } catch (e) {
        assert.ok(e instanceof Error);
      }
    }
  } catch (e) {
    assert.ok(e instanceof Error);
  }
  // The module still works after all that.
  assert.equal((await open(data)).members.length, 4);
});

// The command run in a folder: its report, exit status and files (with
// their times) for the input as IN.XMI and args; dump addresses masked.
function shell(file, args) {
  const d = scratch();
  try {
    fs.copyFileSync(file, path.join(d, 'IN.XMI'));
    const p = spawnSync(program, ['--classic', '-halt', ...args, 'IN.XMI'], { cwd: d, maxBuffer: 1 << 28 });
    const files = folder(d);
    delete files['IN.XMI'];
    const times = Object.fromEntries(Object.keys(files).map((n) => [n, Math.floor(fs.statSync(path.join(d, n)).mtimeMs / 1000)]));
    return { status: p.status, out: p.stdout, err: p.stderr, files, times };
  } finally {
    fs.rmSync(d, { recursive: true, force: true });
  }
}

const masked = (b) => Buffer.from(b).toString('latin1').replace(/<snap> [^ .]+\./g, '<snap> ADDR.')
  .replace(/^[0-9A-F]{8,16} (?=[0-9a-f]{4} {2})/gm, 'ADDR ');

test('run(): the command\'s report, status, files and their times', async (t) => {
  for (const file of inputs()) {
    for (const args of [[], ['--raw'], ['+seq', '--lf']]) {
      await t.test(`${path.basename(file)} ${args.join(' ')}`, async () => {
        const want = shell(file, args);
        const started = Date.now() / 1000 - 2;
        const got = await run(['-halt', ...args, 'IN.XMI'], { files: { 'IN.XMI': new Uint8Array(fs.readFileSync(file)) } });
        assert.equal(got.status, want.status);
        assert.equal(masked(got.out), masked(want.out), 'the report');
        assert.equal(Buffer.from(got.err).toString('latin1'), want.err.toString('latin1'));
        assert.deepEqual(got.files.map((f) => f.name), Object.keys(want.files).sort());
        for (const f of got.files) {
          assert.ok(Buffer.from(f.data).equals(want.files[f.name]), f.name);
          assert.ok(got.buffers.includes(f.data.buffer), `${f.name} in the run's buffers`);
          // A file the run wrote just now has the time it was written.
          const secs = Math.floor(f.mtime / 1000);
          if (want.times[f.name] < started) assert.equal(secs, want.times[f.name], `the time of ${f.name}`);
          else assert.ok(secs >= started, `the time of ${f.name}`);
        }
      });
    }
  }
  await t.test('times past 2038 and the second before 1970, as the command sets them', async () => {
    // The example with HELLO last changed 2040-01-01 09:05 and PAYCALC
    // 1969-12-31 23:59:59: its directory entries found by name and TTR.
    const data = new Uint8Array(fs.readFileSync(example));
    const ebcdic = (text) => [...text].map((c) => {
      const i = c.charCodeAt(0) - 65;  // A to I, J to R, S to Z; a blank
      return c === ' ' ? 0x40 : i < 9 ? 0xC1 + i : i < 18 ? 0xD1 + i - 9 : 0xE2 + i - 18;
    });
    const entry = (name, ttr) => {
      const at = Buffer.from(data).indexOf(Buffer.from([...ebcdic(name.padEnd(8)), ...ttr]));
      assert.ok(at > 0, name);
      return at;
    };
    const hello = entry('HELLO', [0, 1, 4]), paycalc = entry('PAYCALC', [0, 1, 10]);
    data.set([0x01, 0x40, 0x00, 0x1F], hello + 20);
    data.set([0x00, 0x69, 0x36, 0x5F], paycalc + 20);
    data.set([0x23, 0x59], paycalc + 24);
    data[paycalc + 15] = 0x59;
    const d = scratch();
    try {
      const file = path.join(d, 'TIMES.XMI');
      fs.writeFileSync(file, data);
      const want = shell(file, []);
      const got = await run(['-halt', 'IN.XMI'], { files: { 'IN.XMI': data } });
      assert.equal(got.status, 0);
      assert.equal(want.times['hello.txt'], new Date(2040, 0, 1, 9, 5, 0).getTime() / 1000);
      assert.equal(want.times['paycalc.txt'], new Date(1969, 11, 31, 23, 59, 59).getTime() / 1000);
      for (const f of got.files) assert.equal(Math.floor(f.mtime / 1000), want.times[f.name], `the time of ${f.name}`);
    } finally {
      fs.rmSync(d, { recursive: true, force: true });
    }
  });
  await t.test('its files given as a string, and wrong ones', async () => {
    const map = fs.readFileSync(path.join(top, 'maps', 'cp037.map'), 'utf8');
    const want = command(example);
    const got = await run(['-halt', 'EXAMPLE.XMI'], { files: { 'EXAMPLE.XMI': fs.readFileSync(example), 'PORLANX.MAP': map } });
    assert.equal(got.status, 0);
    assert.ok(got.files.every((f) => f.name !== 'PORLANX.MAP' && f.name !== 'EXAMPLE.XMI'));
    assert.equal(got.files.length, Object.keys(want.files).length);
    await assert.rejects(run('-halt EXAMPLE.XMI'), TypeError);
    await assert.rejects(run(['-halt', 'X'], { files: { '../X': new Uint8Array(1) } }), TypeError);
    await assert.rejects(run(['-halt', 'X'], { files: { X: 42 } }), TypeError);
  });
  await t.test('the translation table', async () => {
    const table = await translation();
    assert.equal(table.length, 256);
    assert.equal(Buffer.from(table.subarray(0xc1, 0xc4)).toString('latin1'), 'ABC');
    assert.equal(table[0x40], 0x20);
  });
});

// The README's example, and what the command lists for the example.
const readme = `const t = await open(bytes);           // a Uint8Array
for (const m of t.members) console.log(m.name, m.check);
console.log(t.member('ASMJOB').text());`;

function expected() {
  const { files, doc } = command(example);
  const lines = doc.files.flatMap((f) => f.members || []).map((m) => `${m.name} ${m.check}\n`);
  return lines.join('') + files['asmjob.txt'].toString('latin1') + '\n';
}

test('installed from its .tgz into a fresh folder: CommonJS and ES modules', { skip: !process.env.PORLANX_TGZ }, () => {
  const d = scratch();
  try {
    fs.writeFileSync(path.join(d, 'package.json'), '{"name": "uses-porlanx", "private": true}\n');
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', process.env.PORLANX_TGZ], { cwd: d, stdio: 'pipe' });
    fs.writeFileSync(path.join(d, 'example.mjs'), `import { open } from 'porlanx';
import fs from 'node:fs';
const bytes = new Uint8Array(fs.readFileSync(process.argv[2]));
${readme}\n`);
    fs.writeFileSync(path.join(d, 'example.cjs'), `const { open } = require('porlanx');
const fs = require('fs');
(async () => {
const bytes = new Uint8Array(fs.readFileSync(process.argv[2]));
${readme}
})();\n`);
    const want = expected();
    for (const script of ['example.mjs', 'example.cjs']) {
      const got = execFileSync('node', [script, example], { cwd: d, encoding: 'latin1' });
      assert.equal(got, want, script);
    }
  } finally {
    fs.rmSync(d, { recursive: true, force: true });
  }
});

test('the classic script, in a worker\'s globals', async () => {
  const g = { TextEncoder, TextDecoder, WebAssembly, console, setTimeout, clearTimeout, importScripts() {},
    location: { href: 'blob:null/worker' } };
  g.self = g;
  const context = vm.createContext(g);
  vm.runInContext(fs.readFileSync(path.join(pkgdir, 'porlanx.js'), 'utf8'), context);
  context.bytes = fs.readFileSync(example);
  const names = await vm.runInContext('porlanx.open(bytes).then((t) => t.members.map((m) => m.name + " " + m.check))', context);
  assert.deepEqual(Array.from(names), ['ASMJOB ok', 'HELLO ok', 'PAYCALC ok', 'SHOWTIME ok']);
  await assert.rejects(vm.runInContext('porlanx.open(bytes).then((t) => t.extract("out"))', context), /Node only/);
  // A Blob in a worker is read as the library and the run ask, through
  // FileReaderSync, a window at a time: here a Blob-like of the bytes that
  // notes each read of it.
  const reads = [];
  g.FileReaderSync = class {
    readAsArrayBuffer(b) {
      reads.push(b.size);
      return b.bytes.slice().buffer;
    }
  };
  const blob = (bytes) => ({ size: bytes.length, bytes, slice: (a, z) => blob(bytes.subarray(a, z)), arrayBuffer() {} });
  context.big = blob(new Uint8Array(fs.readFileSync(example)));
  const got = await vm.runInContext('porlanx.open(big).then((t) => t.members.map((m) => m.name + " " + m.text().length))', context);
  const want = (await open(fs.readFileSync(example))).members.map((m) => `${m.name} ${m.text().length}`);
  assert.deepEqual(Array.from(got), want);
  assert.ok(reads.length > 0, 'read through FileReaderSync');
  const offsets = [];
  context.onread = (name, at) => offsets.push([name, at]);
  const r = await vm.runInContext('porlanx.run(["-halt", "IN.XMI"], { files: { "IN.XMI": big }, onread })', context);
  assert.equal(masked(r.out), masked(shell(example, []).out));
  assert.ok(offsets.length > 0 && offsets.every(([n]) => n === 'IN.XMI'));
  assert.equal(Math.max(...offsets.map(([, at]) => at)), fs.statSync(example).size);
});

const chromium = ['chromium', 'chromium-browser'].find((c) => spawnSync(c, ['--version']).status === 0);
test('the ES module form in a browser', { skip: !chromium && 'no chromium' }, async () => {
  const page = `<!doctype html><pre id="out">waiting</pre><script type="module">
import { open } from './porlanx.mjs';
const bytes = new Uint8Array(await (await fetch('./EXAMPLE.XMI')).arrayBuffer());
const out = [];
const console = { log: (...a) => out.push(a.join(' ')) };
${readme}
document.getElementById('out').textContent = JSON.stringify(out);
</script>`;
  const served = { '/index.html': [page, 'text/html'], '/porlanx.mjs': [fs.readFileSync(path.join(pkgdir, 'porlanx.mjs')), 'text/javascript'],
    '/EXAMPLE.XMI': [fs.readFileSync(example), 'application/octet-stream'] };
  const server = http.createServer((req, res) => {
    const f = served[req.url];
    res.writeHead(f ? 200 : 404, { 'content-type': f ? f[1] : 'text/plain' });
    res.end(f ? f[0] : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const profile = scratch();
  try {
    const url = `http://127.0.0.1:${server.address().port}/index.html`;
    const got = await output(chromium, ['--headless', '--no-sandbox', '--disable-gpu', `--user-data-dir=${profile}`,
      '--virtual-time-budget=20000', '--dump-dom', url]);
    const m = got.match(/<pre id="out">(.*?)<\/pre>/s);
    assert.ok(m, got);
    const text = m[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
    assert.equal(JSON.parse(text).map((l) => `${l}\n`).join(''), expected());
  } finally {
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

// A child's standard output, while this process goes on serving.
function output(cmd, args) {
  return new Promise((resolve) => {
    const c = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    c.stdout.on('data', (b) => { out += b; });
    c.on('close', () => resolve(out));
  });
}
