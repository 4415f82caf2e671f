// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core, against the page served from 127.0.0.1 and opened from
// the unzipped download. Each run on the page is compared with the Linux
// build run the same way in a folder of its own (porlanx -halt, the same
// options, the map file as PORLANX.MAP): the report shown and the exit
// status, each member file saved alone, the files of the zip. Buffer
// addresses in dumps, new at each run, are masked on both sides. No request
// may leave the page.
//
// Environment (scripts/web.sh sets them): PORLANX_WEB_DIR the page's folder,
// PORLANX_WEB_ZIP its download, PORLANX_BINARY the Linux porlanx,
// PORLANX_BIG a 100 MB transmission (bench/mkbench fb80), PORLANX_SHOT the screenshot to write,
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
const example = path.join(top, 'examples', 'EXAMPLE.XMI');
const corpusdir = path.join(top, '..', 'shared', 'corpus');
const hascorpus = fs.existsSync(path.join(corpusdir, 'README.md'));
const corpus = (name) => path.join(corpusdir, name);
const noCorpus = hascorpus ? false : `no real-file corpus at ${corpusdir}`;

// ---- the Linux build ----

// Runs the Linux porlanx as `porlanx -halt ARGS` in a fresh folder holding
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
    const argv = ['-halt', ...args.map((a) => (a === '@' ? base : a))];
    const p = spawnSync(porlanx, argv, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    assert.equal(p.error, undefined, `${porlanx}: ${p.error}`);
    const files = new Map();
    for (const n of fs.readdirSync(dir).sort()) {
      if (n !== base && !(map && n === 'PORLANX.MAP')) files.set(n, fs.readFileSync(path.join(dir, n)));
    }
    return { argv, status: p.status, out: p.stdout, err: p.stderr, files };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const linuxhelp = spawnSync(porlanx, ['-halt', '--help'], { stdio: ['ignore', 'pipe', 'pipe'] }).stdout || Buffer.alloc(0);
const hasraw = linuxhelp.toString('latin1').includes('--raw');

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
async function newpage(url) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 } });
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
  for (const k of ['tran', 'seq', 'trim', 'rdw', 'raw']) {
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
  const want = JSON.stringify(['-halt', ...args.map((a) => (a === '@' ? name : a))]);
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
    // A long list shows its first rows.
    assert.ok(listed.every((nm) => linux.files.has(nm)), 'the files listed');
    assert.match(await page.textContent('#members-count'), new RegExp(` of ${linux.files.size.toLocaleString('en')}\\.$`));
  } else {
    assert.deepEqual(listed.sort(), [...linux.files.keys()].sort(), 'the files listed');
  }
  if (linux.files.size > 0) {
    const zip = await download(page, '#save-zip');
    assert.match(zip.name, /\.zip$/);
    const inzip = unzipSync(new Uint8Array(zip.data));
    assert.deepEqual(Object.keys(inzip).sort(), [...linux.files.keys()].sort(), 'the files of the zip');
    for (const [n, data] of linux.files) assert.ok(Buffer.from(inzip[n]).equals(data), `${n} in the zip`);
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
    const shown = await page.textContent('#viewer');
    if (view === 'text') {
      assert.equal(shown, latin1(data).replace(/\r\n/g, '\n'), `the text of ${n}`);
    } else {
      const first = shown.split('\n')[1].slice(10, 58).replace(/ +/g, '');
      assert.equal(first, data.subarray(0, 16).toString('hex'), `the first bytes of ${n}`);
    }
  }
}

// ---- runs on the page and on the command line ----

// Each case: a file and steps. The first step's options are set before the
// file is chosen, each later step's on the page after the run before; args
// are the command line's after -halt ("@": the input), map a file of maps/.
const cases = [
  { title: 'the example transmission, then every record whole as .asm in code page 273 with its letters',
    file: example,
    steps: [
      { options: {}, args: ['@'], each: true, view: 'text' },
      { options: { seq: true, trim: false, ext: 'asm', map: 'latin1/cp273.map' }, args: ['+seq', '-trim', '@', 'asm'],
        map: 'latin1/cp273.map', view: 'text' },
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
      { options: { tran: true, rdw: false, ext: '' }, args: ['@'] },
    ] },
  { title: 'a load library as raw bytes', file: corpus('MVS-sysgen__SOFTWARE__RPF_LOAD.xmi'),
    skip: noCorpus || (hasraw ? false : 'the Linux build\'s --help does not mention --raw'),
    steps: [{ options: { raw: true }, args: ['--raw', '@'], each: true, view: 'hex' }] },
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
        await sameaslinux(page, linux, step);
      }
      await done(page, origin);
    });
  }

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
      const inner = cli(outer.files.get(m), ['@'], { name: m });
      n = await runs(page);
      await page.click(`#members tr[data-name="${m}"] [data-action=open]`);
      await waitrun(page, n, ['@'], m);
      await sameaslinux(page, inner);
      n = await runs(page);
      await page.click('#back');
      await waitrun(page, n, ['@'], path.basename(file));
      assert.equal(masked(await page.textContent('#report')), masked(latin1(outer.out)), 'the outer report again');
    }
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
      const unlabelled = await page.$$eval('input, select', (els) => els.filter((e) => e.labels.length === 0).map((e) => e.id));
      assert.deepEqual(unlabelled, []);
      // A file dropped on the page.
      const n = await runs(page);
      await page.evaluate((b64) => {
        const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
        const dt = new DataTransfer();
        dt.items.add(new File([bytes], 'EXAMPLE.XMI'));
        document.documentElement.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, fs.readFileSync(example).toString('base64'));
      await waitrun(page, n, ['@'], 'EXAMPLE.XMI');
      const linux = cli(example, ['@']);
      assert.equal(await page.textContent('#report'), latin1(linux.out));
      const report = await download(page, '#save-report');
      assert.ok(report.data.equals(linux.out), 'the report saved');
      // The keyboard: Tab reaches a member, Enter shows it.
      await page.focus('#save-zip');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'view');
      await page.keyboard.press('Enter');
      assert.equal(await page.textContent('#viewer-title'), [...linux.files.keys()].find((k) => k === 'asmjob.txt'));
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

  test('a 100 MB transmission of 20,000 members completes with progress, the controls answering while it runs',
    { skip: fs.existsSync(big) ? false : `no ${big}` }, async (t) => {
      const linux = cli(big, ['@']);
      const page = await newpage(`${origin}/index.html`);
      // The longest the page's own thread was kept from running while the
      // run went on and until its result was shown, and the values the
      // progress bar took.
      await page.evaluate(() => {
        const probe = { running: 0, after: 0, last: performance.now(), progress: [] };
        window.probe = probe;
        setInterval(() => {
          const now = performance.now();
          const st = document.body.dataset.state;
          if (st === 'running') probe.running = Math.max(probe.running, now - probe.last);
          else if (st === 'done') probe.after = Math.max(probe.after, now - probe.last);
          probe.last = now;
        }, 10);
        const bar = document.getElementById('progress');
        new MutationObserver(() => probe.progress.push([bar.value, bar.max])).observe(bar, { attributes: true });
      });
      const n = await runs(page);
      const t0 = Date.now();
      await page.setInputFiles('#file', big);
      // While it runs, the extension field takes typing and the command
      // shown follows it.
      await page.waitForFunction(() => window.probe.progress.some(([v]) => v > 0));
      await page.focus('#opt-ext');
      await page.keyboard.press('End');
      await page.keyboard.type('X');
      const typed = await page.evaluate(() => [document.body.dataset.state, document.getElementById('command').textContent]);
      await page.keyboard.press('Backspace');
      assert.equal(typed[0], 'running', 'the run was still going while the page took typing');
      assert.match(typed[1], / TXTX$/);
      await waitrun(page, n, ['@'], path.basename(big));
      const took = Date.now() - t0;
      await page.waitForTimeout(1000);
      const probe = await page.evaluate(() => window.probe);
      const inside = probe.progress.filter(([v, max]) => v > 0 && v < max);
      assert.ok(inside.length >= 1, 'progress shown between the start and the end');
      assert.ok(probe.running < 500, `the page's thread was held up for ${probe.running.toFixed(0)} ms during the run`);
      assert.ok(probe.after < 2000, `the page's thread was held up for ${probe.after.toFixed(0)} ms showing the result`);
      t.diagnostic(`${path.basename(big)} on the page: ${took} ms, ${inside.length} progress steps, longest hold-up ` +
        `${probe.running.toFixed(0)} ms during the run, ${probe.after.toFixed(0)} ms after it`);
      await sameaslinux(page, linux);
      // Stop ends a run, and the next one runs whole.
      const before = probe.progress.length;
      await page.setChecked('#opt-seq', true);
      await page.waitForFunction((k) => window.probe.progress.slice(k).some(([v]) => v > 0), before);
      await page.click('#cancel');
      assert.match(await page.textContent('#status'), /^Stopped\./);
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'done');
      const m = await runs(page);
      await page.setChecked('#opt-seq', false);
      await waitrun(page, m, ['@'], path.basename(big));
      assert.equal(masked(await page.textContent('#report')), masked(latin1(linux.out)), 'the report after a stop');
      await done(page, origin);
    });
});
