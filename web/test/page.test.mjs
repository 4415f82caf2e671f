// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core, against the page served from 127.0.0.1 and opened from
// the unzipped download. Each run on the page is compared with the Linux
// build run the same way in a folder of its own (porlanx --classic -halt, the same
// options, the map file as PORLANX.MAP): the report shown and the exit
// status, each member file saved alone, the files of the zip. Buffer
// addresses in dumps, new at each run, are masked on both sides. No request
// may leave the page.
//
// Environment (scripts/web.sh sets them): PORLANX_WEB_DIR the page's folder,
// PORLANX_WEB_ZIP its download, PORLANX_BINARY the Linux porlanx,
// PORLANX_BIG a 100 MB transmission (bench/mkbench fb80), PORLANX_SHOT the screenshot to write
// (the screenshots of the page's states go beside it, named after it),
// PORLANX_CHROMIUM the browser (default: chromium on the PATH). The real
// transmissions are read from ../shared/corpus beside the repository when
// it is there.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import axe from 'axe-core';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '..', '..');
const env = process.env;
const webdir = env.PORLANX_WEB_DIR ? path.resolve(env.PORLANX_WEB_DIR) : path.join(top, 'build-web', 'porlanx-web');
const webzip = env.PORLANX_WEB_ZIP ||
  path.join(top, 'build-web', fs.readdirSync(path.join(top, 'build-web')).find((n) => /^porlanx-.*-web\.zip$/.test(n)) || 'none');
const porlanx = env.PORLANX_BINARY ? path.resolve(env.PORLANX_BINARY) : path.join(top, 'build', 'porlanx');
const big = env.PORLANX_BIG || path.join(top, 'build-web', 'fb80.xmi');
const shot = env.PORLANX_SHOT || path.join(top, 'build-web', 'screenshot.png');
const examplefile = path.join(top, 'examples', 'EXAMPLE.XMI');
const example = fs.readFileSync(examplefile);
const corpusdir = path.join(top, '..', 'shared', 'corpus');
const hascorpus = fs.existsSync(path.join(corpusdir, 'README.md'));
const corpus = (name) => path.join(corpusdir, name);
const noCorpus = hascorpus ? false : `no real-file corpus at ${corpusdir}`;

// ---- the Linux build ----

// Runs the Linux porlanx as `porlanx --classic -halt ARGS` in a fresh folder holding
// the input (the file, or bytes under name) and, with map, PORLANX.MAP; "@"
// in args is the input's name. The status, the console text and the files
// made.
function cli(input, args, { name, map } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'porlanx-web-cli-'));
  try {
    const base = name || path.basename(input);
    if (typeof input === 'string') fs.copyFileSync(input, path.join(dir, base));
    else fs.writeFileSync(path.join(dir, base), input);
    if (map) fs.copyFileSync(path.join(top, 'maps', map), path.join(dir, 'PORLANX.MAP'));
    const argv = ['--classic', '-halt', ...args.map((a) => (a === '@' ? base : a))];
    const started = Math.floor(Date.now() / 1000) - 1;
    const p = spawnSync(porlanx, argv, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    assert.equal(p.error, undefined, `${porlanx}: ${p.error}`);
    const files = new Map();
    const times = new Map();
    for (const n of fs.readdirSync(dir).sort()) {
      if (n !== base && !(map && n === 'PORLANX.MAP')) {
        files.set(n, fs.readFileSync(path.join(dir, n)));
        // A file without a time of its statistics has the time it was written.
        const t = Math.floor(fs.statSync(path.join(dir, n)).mtimeMs / 1000);
        times.set(n, t >= started ? 'written' : t);
      }
    }
    return { argv, status: p.status, out: p.stdout, err: p.stderr, files, times };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const linuxhelp = spawnSync(porlanx, ['--classic', '-halt', '--help'], { stdio: ['ignore', 'pipe', 'pipe'] }).stdout || Buffer.alloc(0);
const hasraw = linuxhelp.toString('latin1').includes('--raw');
// The options of the text for Linux and macOS, and the file times from the
// ISPF statistics (which -m, --touch turns off), once the program has them.
const has31 = ['--lf', '--utf8', '--codepage', '--touch'].every((o) => linuxhelp.toString('latin1').includes(o));
const no31 = has31 ? false : 'the Linux build\'s --help does not mention --lf, --utf8, --codepage and --touch';

// A code page of maps/latin1/ as the page gives it: built in (--codepage)
// when the program has it, else its map file as PORLANX.MAP. The step's
// arguments get the option before the input ("@").
function codepage(cp, step) {
  if (!has31) return { ...step, map: `latin1/cp${cp}.map` };
  const at = step.args.indexOf('@');
  return { ...step, args: [...step.args.slice(0, at), `--codepage=${cp}`, ...step.args.slice(at)] };
}

// The console text with the addresses of the dumps' headers and lines as ADDR.
function masked(text) {
  return text.replace(/<snap> [^ .]+\./g, '<snap> ADDR.').replace(/^[0-9A-F]{8,16} (?=[0-9a-f]{4} {2})/gm, 'ADDR ');
}

// ---- the browser and the server ----

function onpath(name) {
  for (const d of (env.PATH || '').split(path.delimiter)) {
    const p = path.join(d, name);
    if (d && fs.existsSync(p)) return p;
  }
  return null;
}

let browser;
let server;
let origin;

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.txt': 'text/plain; charset=utf-8' };

before(async () => {
  assert.ok(fs.existsSync(path.join(webdir, 'index.html')), `no page at ${webdir} (bash scripts/web.sh builds it)`);
  assert.ok(fs.existsSync(porlanx), `no Linux porlanx at ${porlanx}`);
  // A static server for the page's folder, on the loopback address.
  server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(webdir, rel);
    if (!file.startsWith(webdir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const exe = env.PORLANX_CHROMIUM || onpath('chromium');
  assert.ok(exe, 'no chromium on the PATH (bash scripts/web.sh installs it)');
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: exe, headless: true, args });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A fresh page at url, its worker ready; requests and page errors recorded.
async function newpage(url, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 }, ...options });
  const page = await context.newPage();
  page.requests = [];
  page.errors = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  return page;
}

// Nothing the page asked for came from anywhere but its own folder, and no
// script failed.
async function done(page, own) {
  const away = page.requests.filter((u) => !u.startsWith(own) && !/^(blob|data):/.test(u));
  assert.deepEqual(away, [], 'requests that leave the page');
  assert.deepEqual(page.errors, [], 'errors on the page');
  await page.context().close();
}

async function setoptions(page, o) {
  if (Object.keys(o).length > 0) await page.evaluate(() => { document.getElementById('options-box').open = true; });
  for (const k of ['tran', 'seq', 'trim', 'rdw', 'raw', 'lf', 'utf8']) {
    if (k in o) await page.setChecked(`#opt-${k}`, o[k]);
  }
  if ('ext' in o) {
    await page.fill('#opt-ext', o.ext);
    await page.press('#opt-ext', 'Tab'); // the value is taken when the field is left
  }
  if ('map' in o) await page.selectOption('#opt-map', o.map || '');
  if ('ownmap' in o) {
    await page.selectOption('#opt-map', 'own');
    await page.setInputFiles('#map-file', path.join(top, 'maps', o.ownmap));
  }
}

const runs = (page) => page.evaluate(() => Number(document.body.dataset.runs || 0));

// Waits for a run after the n-th that ended with the arguments args (those
// after -halt, "@" the input name) and the map file map of maps/ (own: one
// chosen as the user's own).
async function waitrun(page, n, args, name, map, own = false) {
  const want = JSON.stringify(['--classic', '-halt', ...args.map((a) => (a === '@' ? name : a))]);
  await page.waitForFunction(([n, want, map]) => {
    const b = document.body.dataset;
    const st = document.getElementById('status').dataset;
    return b.state === 'failed' ||
      (Number(b.runs || 0) > n && b.state === 'done' && st.args === want && st.map === map);
  }, [n, want, map ? (own ? 'your map file' : `maps/${map}`) : ''], { timeout: 180000 });
  assert.notEqual(await page.evaluate(() => document.body.dataset.state), 'failed',
    await page.textContent('#status'));
}

// Saves with a click on selector: the name and the bytes saved. Chromium
// holds back a page's downloads when there are more than about ten in a
// second, so they are spaced out.
let lastdownload = 0;
async function download(page, selector) {
  const wait = lastdownload + 150 - Date.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  lastdownload = Date.now();
  return { name: dl.suggestedFilename(), data: fs.readFileSync(await dl.path()) };
}

const latin1 = (b) => Buffer.from(b).toString('latin1');

// The page after a run shows what the Linux build printed and wrote: the
// report and the exit status, standard error, the members table's files;
// the zip holds the same files. With each, every member saved alone is
// compared too; with view, the first member is shown as text or bytes.
async function sameaslinux(page, linux, { each = false, view = null } = {}) {
  assert.equal(masked(await page.textContent('#report')), masked(latin1(linux.out)), 'the report');
  assert.equal(await page.getAttribute('#status', 'data-status'), String(linux.status), 'the exit status');
  assert.equal(await page.textContent('#stderr'), latin1(linux.err), 'standard error');
  const rows = await page.$$eval('#members tbody tr', (trs) => trs.map((tr) => ({
    name: tr.dataset.name, saved: tr.querySelector('[data-action=save]') !== null })));
  const listed = rows.filter((r) => r.saved).map((r) => r.name);
  if (await page.isVisible('#members-more')) {
    // A long list shows its first rows, and the rest as it is scrolled.
    assert.ok(listed.every((nm) => linux.files.has(nm)), 'the files listed');
    assert.match(await page.textContent('#members-count'), new RegExp(` of ${linux.files.size.toLocaleString('en')}; `));
  } else {
    assert.deepEqual(listed.sort(), [...linux.files.keys()].sort(), 'the files listed');
  }
  if (linux.files.size > 0) {
    // The run's own files alone (the nested ones: the test of -r below).
    await page.setChecked('#opt-nested', false);
    const zip = await download(page, '#save-zip');
    await page.setChecked('#opt-nested', true);
    assert.match(zip.name, /\.zip$/);
    const inzip = unzipSync(new Uint8Array(zip.data));
    assert.deepEqual(Object.keys(inzip).sort(), [...linux.files.keys()].sort(), 'the files of the zip');
    for (const [n, data] of linux.files) assert.ok(Buffer.from(inzip[n]).equals(data), `${n} in the zip`);
    if (has31) {
      // Times of this hour are those of files written by the run.
      const recent = Date.now() / 1000 - 3600;
      const got = Object.fromEntries(Object.entries(ziptimes(zip.data)).map(([n, t]) => [n, t >= recent ? 'written' : t]));
      assert.deepEqual(got, Object.fromEntries(linux.times), 'the times of the zip\'s files');
    }
  }
  if (each) {
    for (const [n, data] of linux.files) {
      const saved = await download(page, `#members tr[data-name="${n}"] [data-action=save]`);
      assert.equal(saved.name, n);
      assert.ok(saved.data.equals(data), `${n} saved alone`);
    }
  }
  if (view) {
    const [n, data] = [...linux.files][0];
    await page.click(`#members tr[data-name="${n}"] [data-action=view]`);
    assert.equal(await page.getAttribute('#viewer', 'data-mode'), view, `${n} shown as ${view}`);
    if (view === 'text') {
      // The text comes from the worker when the member is shown.
      await page.waitForFunction(() => document.getElementById('viewer').dataset.source !== 'pending');
      const text = linux.argv.includes('--utf8') ? data.toString('utf8') : latin1(data);
      assert.equal(await page.textContent('#viewer'), text.replace(/\r\n/g, '\n'), `the text of ${n}`);
    }
    // The hexadecimal view shows the member's original bytes: those a run
    // with --raw writes.
    if (view === 'text') await page.click('#viewer-mode');
    await page.waitForFunction(() => document.getElementById('viewer').dataset.source === 'original');
    const raw = linux.raw ? linux.raw() : linux;
    const first = (await page.textContent('#viewer')).split('\n')[1].slice(10, 58).replace(/ +/g, '');
    assert.equal(first, raw.files.get(n).subarray(0, 16).toString('hex'), `the first original bytes of ${n}`);
  }
}

// The times of a zip's files, from their extended-timestamp fields (the
// central directory's), by name.
function ziptimes(zip) {
  const buf = Buffer.from(zip);
  let end = buf.length - 22;
  while (end >= 0 && buf.readUInt32LE(end) !== 0x06054b50) end--;
  const times = {};
  let at = buf.readUInt32LE(end + 16);
  for (let k = buf.readUInt16LE(end + 10); k > 0; k--) {
    const nlen = buf.readUInt16LE(at + 28);
    const xlen = buf.readUInt16LE(at + 30);
    const clen = buf.readUInt16LE(at + 32);
    const name = buf.toString('utf8', at + 46, at + 46 + nlen);
    for (let x = at + 46 + nlen; x < at + 46 + nlen + xlen;) {
      const id = buf.readUInt16LE(x);
      const size = buf.readUInt16LE(x + 2);
      if (id === 0x5455 && (buf[x + 4] & 1)) times[name] = buf.readUInt32LE(x + 5);
      x += 4 + size;
    }
    at += 46 + nlen + xlen + clen;
  }
  return times;
}

// ---- runs on the page and on the command line ----

// Each case: a file and steps. The first step's options are set before the
// file is chosen, each later step's on the page after the run before; args
// are the command line's after -halt ("@": the input), map a file of maps/.
const cases = [
  { title: 'the example transmission, then every record whole as .asm in code page 273 with its letters',
    file: examplefile,
    steps: [
      { options: {}, args: ['@'], each: true, view: 'text' },
      codepage('273', { options: { seq: true, trim: false, ext: 'asm', map: 'latin1/cp273.map' }, args: ['+seq', '-trim', '@', 'asm'],
        view: 'text' }),
    ] },
  { title: 'a text library, then with code page 037, then with a map file of ones own', skip: noCorpus, file: corpus('MVS-sysgen__SOFTWARE__RPF_JCL.xmi'),
    steps: [
      { options: {}, args: ['@'], each: true, view: 'text' },
      { options: { map: 'cp037.map' }, args: ['@'], map: 'cp037.map' },
      { options: { ownmap: 'cp500.map' }, args: ['@'], map: 'cp500.map', own: true },
    ] },
  { title: 'a load library, untranslated behind RDWs as .bin', skip: noCorpus,
    file: corpus('MVS-sysgen__SOFTWARE__RPF_LOAD.xmi'),
    steps: [
      { options: { tran: false, rdw: true, ext: 'BIN' }, args: ['-tran', '+rdw', '@', 'BIN'], each: true, view: 'hex' },
      // Back to the first options: a library of load modules is saved as
      // its bytes.
      { options: { tran: true, rdw: false, ext: '' }, args: ['--raw', '@', 'BIN'], each: true },
    ] },
  { title: 'a load library as raw bytes', file: corpus('MVS-sysgen__SOFTWARE__RPF_LOAD.xmi'),
    skip: noCorpus || (hasraw ? false : 'the Linux build\'s --help does not mention --raw'),
    steps: [{ options: { raw: true }, args: ['--raw', '@'], each: true, view: 'hex' }] },
  { title: 'the example as UTF-8 with LF line ends in code page 1047, then without', skip: no31, file: examplefile,
    steps: [
      codepage('1047', { options: { lf: true, utf8: true, map: 'latin1/cp1047.map' }, args: ['--lf', '--utf8', '@'],
        each: true, view: 'text' }),
      { options: { lf: false, utf8: false, map: '' }, args: ['@'] },
    ] },
  { title: 'a file that is not a transmission', skip: noCorpus, file: corpus('colinpaicemq__SMFFormatter__xmit'),
    steps: [{ options: {}, args: ['@'] }] },
  { title: 'a damaged transmission', skip: noCorpus,
    file: corpus('MVS-sysgen__SOFTWARE__Larry_CCOMPR_V0R9M01_CCOMPR.V0R9M01.XMI'),
    steps: [{ options: {}, args: ['@'] }] },
  { title: 'a transmission of a message and a library',
    skip: noCorpus, file: corpus('mainframed__tk4__extract_pub002.280_TK4-.DAVE.COLE.BLKSPTRK_BLKSPTRK.XMT'),
    steps: [{ options: {}, args: ['@'] }] },
];

describe('the page against the Linux build', () => {
  for (const c of cases) {
    test(c.title, { skip: c.skip }, async () => {
      const page = await newpage(`${origin}/index.html`);
      const name = path.basename(c.file);
      for (const [i, step] of c.steps.entries()) {
        const n = await runs(page);
        await setoptions(page, step.options);
        if (i === 0) await page.setInputFiles('#file', c.file);
        await waitrun(page, n, step.args, name, step.map, step.own);
        const linux = cli(c.file, step.args, { map: step.map });
        // The same member's bytes unchanged, for the hexadecimal view.
        const ext = step.args.slice(step.args.indexOf('@') + 1);
        linux.raw = () => cli(c.file, ['--raw', '@', ...ext]);
        await sameaslinux(page, linux, step);
      }
      await done(page, origin);
    });
  }

  test('the zip with "Unpack nested transmissions too": the files of -r, each nested one in its folder', { skip: noCorpus }, async () => {
    const file = corpus('MVS-sysgen__SOFTWARE__REVIEW_REVIEW.XMIT.v2');
    // What porlanx -r writes, every file by its path.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'porlanx-web-r-'));
    const want = {};
    try {
      spawnSync(porlanx, ['--classic', '-halt', '-r', '-C', path.join(dir, 'out'), file], { stdio: 'ignore' });
      const walk = (at, prefix) => {
        for (const n of fs.readdirSync(at).sort()) {
          const p = path.join(at, n);
          if (fs.statSync(p).isDirectory()) walk(p, `${prefix}${n}/`);
          else want[`${prefix}${n}`] = fs.readFileSync(p);
        }
      };
      walk(path.join(dir, 'out'), '');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    assert.ok(Object.keys(want).some((n) => n.includes('/')), 'nested files');
    const page = await newpage(`${origin}/index.html`);
    const n = await runs(page);
    await page.setInputFiles('#file', file);
    await waitrun(page, n, ['@'], path.basename(file));
    assert.equal(await page.isChecked('#opt-nested'), true, 'ticked by default');
    const on = unzipSync(new Uint8Array((await download(page, '#save-zip')).data));
    assert.deepEqual(Object.keys(on).sort(), Object.keys(want).sort(), 'the files of the zip');
    for (const [m, data] of Object.entries(want)) assert.ok(Buffer.from(on[m]).equals(data), `${m} in the zip`);
    await page.setChecked('#opt-nested', false);
    const off = unzipSync(new Uint8Array((await download(page, '#save-zip')).data));
    assert.deepEqual(Object.keys(off).sort(), Object.keys(want).filter((m) => !m.includes('/')).sort(),
      'without it, the run\'s own files');
    await done(page, origin);
  });

  test('a member that is a transmission opens in turn, and back', { skip: noCorpus }, async () => {
    const file = corpus('MVS-sysgen__SOFTWARE__REVIEW_REVIEW.XMIT.v2');
    const outer = cli(file, ['@']);
    const page = await newpage(`${origin}/index.html`);
    let n = await runs(page);
    await page.setInputFiles('#file', file);
    await waitrun(page, n, ['@'], path.basename(file));
    await sameaslinux(page, outer);
    const nested = await page.$$eval('#members [data-action=open]', (bs) => bs.map((b) => b.dataset.name));
    assert.ok(nested.length >= 1, 'members that open in turn');
    for (const m of nested) {
      n = await runs(page);
      // Its accessible name begins with the text it shows.
      const open = `#members tr[data-name="${m}"] [data-action=open]`;
      assert.equal(await page.getAttribute(open, 'aria-label'), null);
      assert.match(await page.textContent(open), /^Open this one \(/);
      await page.click(open);
      // A library of load modules inside is saved as its bytes.
      await waitall(page, n, 1);
      const args = JSON.parse(await page.getAttribute('#status', 'data-args')).slice(2).map((x) => (x === m ? '@' : x));
      assert.ok(args.includes('@') && args.length <= 3, `the arguments of the inner run: ${args}`);
      const inner = cli(outer.files.get(m), args, { name: m });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'job1-result', 'the focus after Open this one');
      await sameaslinux(page, inner);
      n = await runs(page);
      await page.click('#back');
      await waitrun(page, n, ['@'], path.basename(file));
      assert.equal(masked(await page.textContent('#report')), masked(latin1(outer.out)), 'the outer report again');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'job1-result', 'the focus after Back');
    }
    await done(page, origin);
  });
});

// ---- the page for people who do not read console reports ----

// A screenshot of a state of the page, beside the screenshot of the test.
function shotof(page, name) {
  return page.screenshot({ path: path.join(path.dirname(shot), `${path.basename(shot, '.png')}-${name}.png`), fullPage: true });
}

// Waits until every file chosen has been run k more times than n.
async function waitall(page, n, k) {
  await page.waitForFunction(([n, k]) => Number(document.body.dataset.runs || 0) >= n + k &&
    document.body.dataset.state !== 'running', [n, k], { timeout: 180000 });
}

// The lines of each result panel that say what was found, by section.
const found = (page) => page.$$eval('.job', (jobs) => jobs.map((j) =>
  [...j.querySelectorAll('.result .found')].map((p) => p.textContent)));

// Presses Tab (shift: backwards) until the focused element passes test,
// at most 60 times.
async function tabto(page, test, arg, shift = false) {
  for (let i = 0; i < 60; i++) {
    if (await page.evaluate(test, arg)) return;
    await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
  }
  assert.fail(`no element reached with Tab: ${test}`);
}

// The example with the member HELLO renamed ..HEL (its name and every HELLO
// in its text, in EBCDIC): its file is ..hel.txt, which a browser saving it
// alone would call hel.txt.
const dots = Buffer.from(latin1(example).replaceAll('\xc8\xc5\xd3\xd3\xd6', '\x4b\x4b\xc8\xc5\xd3'), 'latin1');

describe('the page for people who do not read console reports', () => {
  test('several files at once: a result panel each, in plain words, and one zip of folders', async () => {
    const files = [
      { name: 'EXAMPLE.XMI', buffer: example, lines: ['A message from the sender:', 'Library PORLANX.EXAMPLE.SOURCE: 4 members, all written.'] },
      { name: 'CUT.XMI', buffer: example.subarray(0, 3000), lines: ['A message from the sender:',
        'PORLANX.EXAMPLE.SOURCE is damaged: 1 of 4 members were written whole. The report says where.'],
      warning: 'Warning - the input ends inside a record; the transmission is incomplete' },
      { name: 'EMPTY.XMI', buffer: Buffer.alloc(0), lines: ['This file is empty.'], error: 'Input file not a TSO TRANSMIT dataset' },
      { name: 'NOTES.TXT', buffer: Buffer.from('Notes of the meeting\r\n'), lines: ['This is not a TRANSMIT file.'],
        error: 'Input file not a TSO TRANSMIT dataset' },
    ];
    if (hascorpus) {
      files.push(
        { name: 'MVS-sysgen__SOFTWARE__RPF_LOAD.xmi', buffer: fs.readFileSync(corpus('MVS-sysgen__SOFTWARE__RPF_LOAD.xmi')),
          lines: ['Load library RPF.V190.LOAD: 56 members, saved as their bytes (.bin).'] },
        { name: 'LARRY.XMI', buffer: fs.readFileSync(corpus('MVS-sysgen__SOFTWARE__Larry_CCOMPR_V0R9M01_CCOMPR.V0R9M01.XMI')),
          lines: ['CCOMPR.V0R9M01.XMIPDS is damaged: 8 of 9 members were written whole. The report says where.'],
          error: 'Fatal error; procdata could not verify IEBCOPY PDS eyecatcher' },
        { name: 'SMF.XMI', buffer: fs.readFileSync(corpus('colinpaicemq__SMFFormatter__xmit')),
          lines: ['This file was converted to text on its way here. Download it again in binary and open that copy.'],
          error: 'The file looks converted to ASCII in transit; transfer it again in binary' },
        { name: 'PDSE.XMI', buffer: fs.readFileSync(corpus('salva-rczero__Db2Functs___XMIT')),
          lines: ['PDSE library RCZERO.DB2FUNCT.INSTALL: 9 members, all written.'] },
        { name: 'TH.XMI', buffer: fs.readFileSync(corpus('MVS-sysgen__SOFTWARE__KICKS_kicks-source_K.KICKSTS.BIGPDS_TH.xmi')),
          lines: ['Library K.X.TH: 13 members written; 12 of them have a different number of lines than their statistics say.'] },
        { name: 'SEQ.XMI', buffer: fs.readFileSync(corpus('IBM__IBM-Z-zOS__zOS-RACF_Downloads_os390art_os390art.xmit.exp.data')),
          lines: ['Dataset HILDING.OS390ART.EXP.DATA.DATA: one file of 224 records.'] });
    }
    const page = await newpage(`${origin}/index.html`);
    const n = await runs(page);
    await page.setInputFiles('#file', files.map((f) => ({ name: f.name, mimeType: 'application/octet-stream', buffer: f.buffer })));
    await waitall(page, n, files.length);
    assert.deepEqual(await found(page), files.map((f) => f.lines), 'the panels');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'job1-result', 'the first panel has the focus');
    for (const [i, f] of files.entries()) {
      const section = `#job${i + 1}`;
      if (f.error) {
        const alerts = await page.$$eval(`${section} .alerts [role=alert]`, (li) => li.map((e) => e.textContent));
        assert.ok(alerts.some((a) => a.endsWith(f.error)), `${f.name}: the error as an alert: ${alerts}`);
      }
      if (f.warning) {
        const warnings = await page.$$eval(`${section} .alerts .warning`, (li) => li.map((e) => e.textContent));
        assert.ok(warnings.includes(f.warning), `${f.name}: the warning listed`);
      }
    }
    await shotof(page, 'several');
    // One zip: each file's members in a folder of its own, as the command
    // line names them for several inputs.
    await page.setChecked('#opt-nested', false);
    const zip = await download(page, '#save-zip');
    const inzip = unzipSync(new Uint8Array(zip.data));
    const want = {};
    for (const [i, f] of files.entries()) {
      const args = JSON.parse(await page.getAttribute(`#job${i + 1}`, 'data-args')).slice(2);
      const linux = cli(f.buffer, args.map((a) => (a === f.name ? '@' : a)), { name: f.name });
      const folder = /\.xmi$/i.test(f.name) ? f.name.slice(0, -4) : `${f.name}.d`;
      for (const [m, data] of linux.files) want[`${folder}/${m}`] = data;
    }
    assert.deepEqual(Object.keys(inzip).sort(), Object.keys(want).sort(), 'the files of the zip');
    for (const [m, data] of Object.entries(want)) assert.ok(Buffer.from(inzip[m]).equals(data), `${m} in the zip`);
    await done(page, origin);
  });

  test('the members table sorted, filtered and picked for the zip; copy, search, the original bytes; a name a browser changes',
    async () => {
      const page = await newpage(`${origin}/index.html`, { permissions: ['clipboard-read', 'clipboard-write'] });
      const linux = cli(examplefile, ['@']);
      let n = await runs(page);
      await page.setInputFiles('#file', examplefile);
      await waitrun(page, n, ['@'], 'EXAMPLE.XMI');
      const order = () => page.$$eval('#members tbody tr', (trs) => trs.map((tr) => tr.querySelector('.name').textContent));
      assert.deepEqual(await order(), ['ASMJOB', 'HELLO', 'PAYCALC', 'SHOWTIME']);
      const sortby = async (key, dir, want) => {
        await page.click(`#members th[data-key=${key}] button`);
        assert.equal(await page.getAttribute(`#members th[data-key=${key}]`, 'aria-sort'), dir);
        assert.deepEqual(await order(), want, `sorted by ${key}, ${dir}`);
      };
      await sortby('modified', 'ascending', ['HELLO', 'SHOWTIME', 'ASMJOB', 'PAYCALC']);
      await sortby('modified', 'descending', ['PAYCALC', 'ASMJOB', 'SHOWTIME', 'HELLO']);
      await sortby('user', 'ascending', ['ASMJOB', 'HELLO', 'PAYCALC', 'SHOWTIME']);
      await sortby('lines', 'ascending', ['SHOWTIME', 'ASMJOB', 'PAYCALC', 'HELLO']);
      await sortby('bytes', 'ascending', ['SHOWTIME', 'ASMJOB', 'PAYCALC', 'HELLO']);
      assert.deepEqual(await page.$$eval('#members tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(2, 7).map((c) => c.textContent))),
        [['2024-02-29 23:59', 'SYSPROG', '11', '273', 'OK'], ['2024-03-14 10:15', 'DEVELOP', '13', '549', 'OK'],
          ['2024-12-31 08:00', 'PAYROLL', '14', '559', 'OK'], ['2023-02-14 09:05', 'DEVELOP', '16', '599', 'OK']]);
      await page.fill('#filter', 'pay');
      assert.deepEqual(await order(), ['PAYCALC']);
      await shotof(page, 'table-filtered');
      await page.fill('#filter', '');
      // Only the members ticked go into the zip.
      await page.setChecked('#members tr[data-name="hello.txt"] input.pick', false);
      await page.setChecked('#members tr[data-name="showtime.txt"] input.pick', false);
      const zip = unzipSync(new Uint8Array((await download(page, '#save-zip')).data));
      assert.deepEqual(Object.keys(zip).sort(), ['asmjob.txt', 'paycalc.txt']);
      for (const m of Object.keys(zip)) assert.ok(Buffer.from(zip[m]).equals(linux.files.get(m)), `${m} in the zip`);
      // Copy text.
      await page.click('#members tr[data-name="asmjob.txt"] [data-action=view]');
      await page.click('#viewer-copy');
      await page.waitForFunction(() => document.getElementById('copy-status').textContent !== '');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), latin1(linux.files.get('asmjob.txt')).replace(/\r\n/g, '\n'));
      // The search lists every line of every member that holds the words.
      const words = ['dsn', 'disp'];
      const hits = [];
      for (const m of ['asmjob.txt', 'hello.txt', 'paycalc.txt', 'showtime.txt']) {
        latin1(linux.files.get(m)).split('\r\n').forEach((l, i) => {
          if (words.every((w) => l.toLowerCase().includes(w))) hits.push(`${m.slice(0, -4).toUpperCase()} line ${i + 1}:`);
        });
      }
      assert.ok(hits.length >= 2, 'lines to find');
      await page.fill('#search', 'DSN  disp');
      await page.press('#search', 'Enter');
      await page.waitForFunction(() => document.getElementById('search-status').textContent !== '');
      assert.deepEqual(await page.$$eval('#search-results button', (bs) => bs.map((b) => b.textContent)), hits);
      await shotof(page, 'search');
      await page.click('#search-results button');
      assert.equal(await page.textContent('#viewer-title'), `${hits[0].split(' ')[0]} (${hits[0].split(' ')[0].toLowerCase()}.txt)`);
      // The hexadecimal view of a text member shows its original EBCDIC bytes.
      await page.click('#viewer-mode');
      await page.waitForFunction(() => document.getElementById('viewer').dataset.source === 'original');
      await shotof(page, 'hex');
      const raw = cli(examplefile, ['--raw', '@']).files.get('asmjob.txt');
      const dump = (await page.textContent('#viewer')).split('\n');
      assert.equal(dump[1].slice(10, 58).replace(/ +/g, ''), raw.subarray(0, 16).toString('hex'));
      assert.equal(dump[1].slice(-18), '|//ASMJOB   JOB (|', 'the EBCDIC read as such');
      // A file whose name a browser would change is saved in a zip that keeps it.
      const dotlinux = cli(dots, ['@'], { name: 'DOTS.XMI' });
      n = await runs(page);
      await page.setInputFiles('#file', { name: 'DOTS.XMI', mimeType: 'application/octet-stream', buffer: dots });
      await waitrun(page, n, ['@'], 'DOTS.XMI');
      const saved = await download(page, '#members tr[data-name="..hel.txt"] [data-action=save]');
      assert.equal(saved.name, 'DOTS-hel.txt.zip');
      const inside = unzipSync(new Uint8Array(saved.data));
      assert.deepEqual(Object.keys(inside), ['..hel.txt']);
      assert.ok(Buffer.from(inside['..hel.txt']).equals(dotlinux.files.get('..hel.txt')));
      await done(page, origin);
    });

  test('a phone: nothing wider than the screen', async () => {
    for (const width of [320, 390]) {
      const page = await newpage(`${origin}/index.html`, { viewport: { width, height: 760 }, isMobile: true, hasTouch: true });
      const n = await runs(page);
      await page.setInputFiles('#file', examplefile);
      await waitrun(page, n, ['@'], 'EXAMPLE.XMI');
      await page.evaluate(() => {
        document.getElementById('options-box').open = true;
        document.getElementById('report-box').open = true;
      });
      await page.click('#members tr[data-name="asmjob.txt"] [data-action=view]');
      const wide = () => page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      let [doc, win] = await wide();
      assert.ok(doc <= win, `the page is ${doc} px wide at ${width} px (text)`);
      await page.click('#viewer-mode');
      await page.waitForFunction(() => document.getElementById('viewer').dataset.source === 'original');
      [doc, win] = await wide();
      assert.ok(doc <= win, `the page is ${doc} px wide at ${width} px (hexadecimal)`);
      await shotof(page, `phone-${width}`);
      await done(page, origin);
    }
  });

  test('the keyboard alone through a whole run; the code-page list runs on Enter, not on each arrow key', async () => {
    const page = await newpage(`${origin}/index.html`);
    let n = await runs(page);
    await tabto(page, () => document.activeElement.id === 'file');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
    await chooser.setFiles(examplefile);
    await waitrun(page, n, ['@'], 'EXAMPLE.XMI');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'job1-result');
    await tabto(page, () => document.activeElement.dataset.action === 'view');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'viewer-title');
    assert.equal(await page.isVisible('#viewer'), true);
    await tabto(page, () => document.activeElement.id === 'viewer-save');
    const [dl] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.equal(dl.suggestedFilename(), await page.evaluate(() => document.querySelector('[data-action=view]').dataset.name));
    // The options: open the box, then arrows in the code-page list.
    await tabto(page, () => document.activeElement.tagName === 'SUMMARY' && document.activeElement.parentElement.id === 'options-box',
      null, true);
    await page.keyboard.press('Enter');
    await tabto(page, () => document.activeElement.id === 'opt-map');
    n = await runs(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'done', 'no run at an arrow key');
    assert.equal(await runs(page), n);
    const value = await page.evaluate(() => document.getElementById('opt-map').value);
    await page.keyboard.press('Enter');
    const step = /^latin1\/cp(\d+)\.map$/.exec(value) ? codepage(/cp(\d+)/.exec(value)[1], { args: ['@'] }) : { args: ['@'], map: value };
    await waitrun(page, n, step.args, 'EXAMPLE.XMI', step.map);
    assert.equal(await runs(page), n + 1, 'one run for the code page chosen');
    await done(page, origin);
  });

  test('the accessibility checker finds nothing serious', async () => {
    const page = await newpage(`${origin}/index.html`, { bypassCSP: true });
    const check = async (what) => {
      await page.addScriptTag({ content: axe.source });
      const r = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
      const bad = r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((x) => x.target.join(' ')).join(', ')}`);
      assert.deepEqual(bad, [], `serious findings ${what}`);
    };
    await check('before a file is chosen');
    const n = await runs(page);
    await page.setInputFiles('#file', [{ name: 'EXAMPLE.XMI', mimeType: 'application/octet-stream', buffer: example }, { name: 'EMPTY.XMI', mimeType: 'application/octet-stream', buffer: Buffer.alloc(0) }]);
    await waitall(page, n, 2);
    await page.evaluate(() => {
      document.getElementById('options-box').open = true;
      document.getElementById('report-box').open = true;
    });
    await page.click('#members tr[data-name="asmjob.txt"] [data-action=view]');
    await check('with the results, the options, the report and a member shown');
    await page.click('#viewer-mode');
    await page.waitForFunction(() => document.getElementById('viewer').dataset.source === 'original');
    await check('with the hexadecimal view');
    await done(page, origin);
  });
});

describe('the page itself', () => {
  test('opened from the unzipped download, with a dropped file; keyboard and labels; a screenshot', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'porlanx-web-zip-'));
    try {
      for (const [n, data] of Object.entries(unzipSync(new Uint8Array(fs.readFileSync(webzip))))) {
        if (n.endsWith('/')) continue;
        fs.mkdirSync(path.join(dir, path.dirname(n)), { recursive: true });
        fs.writeFileSync(path.join(dir, n), data);
      }
      const index = fs.readdirSync(dir).map((d) => path.join(dir, d, 'index.html')).find((p) => fs.existsSync(p));
      assert.ok(index, 'index.html in a folder of the zip');
      const url = pathToFileURL(index).href;
      const page = await newpage(url);
      assert.match(await page.textContent('#private'), /never leaves this machine/);
      // Every control has a label.
      const unlabelled = await page.$$eval('input, select', (els) => els.filter((e) => e.labels.length === 0 &&
        !e.getAttribute('aria-label')).map((e) => e.id));
      assert.deepEqual(unlabelled, []);
      // A file dropped on the page.
      const n = await runs(page);
      await page.evaluate((b64) => {
        const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
        const dt = new DataTransfer();
        dt.items.add(new File([bytes], 'EXAMPLE.XMI'));
        document.documentElement.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, example.toString('base64'));
      await waitrun(page, n, ['@'], 'EXAMPLE.XMI');
      const linux = cli(examplefile, ['@']);
      assert.equal(await page.textContent('#report'), latin1(linux.out));
      // The result where the user looks.
      assert.equal(await page.evaluate(() => document.activeElement.id), 'job1-result');
      await page.click('#report-box summary');
      const report = await download(page, '#save-report');
      assert.ok(report.data.equals(linux.out), 'the report saved');
      await page.click('#members tr[data-name="asmjob.txt"] [data-action=view]');
      assert.equal(await page.textContent('#viewer-title'), 'ASMJOB (asmjob.txt)');
      await page.screenshot({ path: shot, fullPage: true });
      // At 200 % zoom (half as many CSS pixels across) nothing is wider
      // than the window: the panels scroll instead.
      await page.setViewportSize({ width: 600, height: 900 });
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no page-wide scrolling at 200 %');
      await done(page, 'file:');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a 100 MB transmission of 20,000 members: progress, the page never held up over 100 ms, memory at most twice the input',
    { skip: fs.existsSync(big) ? false : `no ${big}` }, async (t) => {
      const linux = cli(big, ['@']);
      const page = await newpage(`${origin}/index.html`);
      // The longest the page's own thread was kept from running, and the
      // values the progress bar took.
      await page.evaluate(() => {
        const probe = { longest: 0, last: performance.now(), progress: [] };
        window.probe = probe;
        setInterval(() => {
          const now = performance.now();
          probe.longest = Math.max(probe.longest, now - probe.last);
          probe.last = now;
        }, 10);
        const bar = document.getElementById('progress');
        new MutationObserver(() => probe.progress.push([bar.value, bar.max])).observe(bar, { attributes: true });
      });
      // The memory of the browser: the summed PSS of its processes (the
      // test's children), every 100 ms.
      const pss = () => {
        const kids = new Map();
        for (const d of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
          try {
            const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
            kids.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
          } catch (e) {
            // gone
          }
        }
        const mine = new Set([process.pid]);
        for (let grew = true; grew;) {
          grew = false;
          for (const [pid, ppid] of kids) {
            if (!mine.has(pid) && mine.has(ppid)) {
              mine.add(pid);
              grew = true;
            }
          }
        }
        let kb = 0;
        for (const pid of mine) {
          if (pid === process.pid) continue;
          try {
            const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
            if (m) kb += Number(m[1]);
          } catch (e) {
            // gone, or not readable
          }
        }
        return kb * 1024;
      };
      const base = pss();
      let peak = base;
      const sampler = setInterval(() => { peak = Math.max(peak, pss()); }, 100);
      const n = await runs(page);
      const t0 = Date.now();
      await page.evaluate(() => { window.probe.longest = 0; window.probe.last = performance.now(); });
      await page.setInputFiles('#file', big);
      // While it runs, the extension field takes typing and the command
      // shown follows it.
      await page.waitForFunction(() => window.probe.progress.some(([v]) => v > 0));
      await page.evaluate(() => { document.getElementById('options-box').open = true; });
      await page.focus('#opt-ext');
      await page.keyboard.press('End');
      await page.keyboard.type('X');
      const typed = await page.evaluate(() => [document.body.dataset.state, document.getElementById('command').textContent]);
      await page.keyboard.press('Backspace');
      assert.equal(typed[0], 'running', 'the run was still going while the page took typing');
      assert.match(typed[1], / TXTX$/);
      await waitrun(page, n, ['@'], path.basename(big));
      const took = Date.now() - t0;
      // The members table scrolled to its end, drawn as it goes.
      const total = linux.files.size;
      for (let k = 0; k < 1000; k++) {
        const drawn = await page.evaluate(() => {
          const w = document.getElementById('table-wrap');
          w.scrollTop = w.scrollHeight;
          return document.body.dataset.drawn;
        });
        if (drawn === `${total}/${total}`) break;
        await page.waitForTimeout(20);
      }
      assert.equal(await page.evaluate(() => document.body.dataset.drawn), `${total}/${total}`, 'the whole table drawn');
      await page.waitForTimeout(300);
      clearInterval(sampler);
      const probe = await page.evaluate(() => window.probe);
      const size = fs.statSync(big).size;
      const inside = probe.progress.filter(([v, max]) => v > 0 && v < max);
      t.diagnostic(`${path.basename(big)} on the page: ${took} ms, ${inside.length} progress steps, longest hold-up ` +
        `${probe.longest.toFixed(0)} ms until the table's end; memory ${(base / 1e6).toFixed(0)} MB before, ` +
        `peak ${(peak / 1e6).toFixed(0)} MB (${((peak - base) / size).toFixed(2)} times the input above it)`);
      assert.ok(inside.length >= 1, 'progress shown between the start and the end');
      assert.ok(probe.longest <= 100, `the page's thread was held up for ${probe.longest.toFixed(0)} ms`);
      assert.ok(peak - base <= 2 * size, `the browser's memory rose by ${((peak - base) / 1e6).toFixed(0)} MB`);
      // The zip, made when asked for.
      await page.evaluate(() => { window.probe.longest = 0; window.probe.last = performance.now(); });
      await sameaslinux(page, linux);
      const zipheld = await page.evaluate(() => window.probe.longest);
      t.diagnostic(`the zip: longest hold-up ${zipheld.toFixed(0)} ms`);
      assert.ok(zipheld <= 100, `the page's thread was held up for ${zipheld.toFixed(0)} ms by the zip`);
      // Stop ends a run; the report shown, its options and its zip stay; the
      // next run runs whole.
      const before = probe.progress.length;
      const command = await page.textContent('#command');
      await page.setChecked('#opt-seq', true);
      await page.waitForFunction((k) => window.probe.progress.slice(k).some(([v]) => v > 0), before);
      await page.click('#cancel');
      assert.match(await page.textContent('#status'), /^Stopped\./);
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'done');
      assert.equal(await page.isChecked('#opt-seq'), false, 'the options of the report shown');
      assert.equal(await page.textContent('#command'), command);
      assert.equal(await page.isEnabled('#save-zip'), true, 'the zip of what is shown');
      const m = await runs(page);
      await page.setChecked('#opt-trim', false);
      await waitrun(page, m, ['-trim', '@'], path.basename(big));
      assert.equal(masked(await page.textContent('#report')), masked(latin1(cli(big, ['-trim', '@']).out)), 'the report after a stop');
      await done(page, origin);
    });
});
