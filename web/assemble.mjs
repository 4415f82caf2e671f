// Puts the page together in one folder that works offline, and zips it:
//   index.html, style.css, app.js        the page (web/src)
//   porlanx-worker.js                    the worker's whole source as one string:
//                                        fflate, porlanx's JavaScript package as a
//                                        classic script (the WebAssembly build with
//                                        the module embedded) and web/src/worker.js;
//                                        a page opened from the disk may not load
//                                        a worker from a file, but may from a Blob
//   maps.js                              the code-page map files (maps/), so that
//                                        no file is fetched
//   LICENSE, fflate-LICENSE.txt, README.txt
//
// usage: node web/assemble.mjs PACKAGE-JS OUTDIR VERSION ZIPFILE
//   PACKAGE-JS  the package's classic script, porlanx.js (js/assemble.mjs makes it)
//   OUTDIR    the folder to make (made anew)
//   ZIPFILE   the zip to write: OUTDIR's files in a folder porlanx-VERSION-web/
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { zipSync } from 'fflate';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.dirname(here);
const [buildjs, outdir, version, zipfile] = process.argv.slice(2);
if (!zipfile) {
  console.error('usage: node web/assemble.mjs PACKAGE-JS OUTDIR VERSION ZIPFILE');
  process.exit(2);
}

const read = (p) => fs.readFileSync(p, 'utf8');
const fflatedir = path.join(here, 'node_modules', 'fflate');

// The code pages of maps/, by number.
const codepages = {
  '037': 'USA, Canada',
  1047: 'Latin-1 open systems',
  500: 'International',
  273: 'Germany, Austria',
  285: 'United Kingdom',
  297: 'France',
  1140: 'USA, Canada, with the euro',
  1141: 'Germany, Austria, with the euro',
  1142: 'Denmark, Norway, with the euro',
  1143: 'Finland, Sweden, with the euro',
  1144: 'Italy, with the euro',
  1145: 'Spain, Latin America, with the euro',
  1146: 'United Kingdom, with the euro',
  1147: 'France, with the euro',
  1148: 'International, with the euro',
};

function maps() {
  const list = [];
  for (const sub of ['', 'latin1/']) {
    const dir = path.join(top, 'maps', sub);
    const names = fs.readdirSync(dir).filter((n) => /^cp\d+\.map$/.test(n));
    names.sort((a, b) => Number(a.slice(2, -4)) - Number(b.slice(2, -4)));
    for (const n of names) {
      const cp = n.slice(2, -4);
      const where = codepages[cp] || codepages[Number(cp)];
      list.push({
        path: sub + n,
        label: `${cp}${where ? ` ${where}` : ''}${sub ? ' (ISO-8859-1 letters)' : ''}`,
        text: read(path.join(dir, n)),
      });
    }
  }
  return list;
}

const files = {
  'index.html': read(path.join(here, 'src', 'index.html')).replaceAll('@VERSION@', version),
  'style.css': read(path.join(here, 'src', 'style.css')),
  'app.js': read(path.join(here, 'src', 'app.js')),
  'maps.js': `// The code-page map files of porlanx ${version} (maps/).\n` +
    `self.porlanxMaps = ${JSON.stringify(maps(), null, 1)};\n`,
  'porlanx-worker.js': `// The source of the page's worker: fflate, porlanx ${version} as WebAssembly, the worker.\n` +
    `self.porlanxWorkerSource = ${JSON.stringify([
      read(path.join(fflatedir, 'umd', 'index.js')),
      read(buildjs),
      read(path.join(here, 'src', 'worker.js')),
    ].join(';\n'))};\n`,
  LICENSE: read(path.join(top, 'LICENSE')),
  'fflate-LICENSE.txt': read(path.join(fflatedir, 'LICENSE')),
  'README.txt': `porlanx ${version} in the browser\n\n` +
    'Open index.html in a web browser (double-click it), then choose or drop a TSO TRANSMIT (.XMI)\n' +
    'file. porlanx runs inside the page on your own machine: the file is never sent anywhere, and the\n' +
    'page works with the network off. The folder may also be put on any static web server.\n\n' +
    'porlanx is free software under the MIT License (LICENSE). The zip files are written with\n' +
    'fflate, under the MIT License (fflate-LICENSE.txt).\n',
};

fs.rmSync(outdir, { recursive: true, force: true });
fs.mkdirSync(outdir, { recursive: true });
const zipped = {};
const folder = `porlanx-${version}-web`;
for (const [name, text] of Object.entries(files)) {
  fs.writeFileSync(path.join(outdir, name), text);
  zipped[`${folder}/${name}`] = new TextEncoder().encode(text);
}
fs.writeFileSync(zipfile, zipSync(zipped, { level: 9 }));
console.log(`web: ${outdir} and ${zipfile}`);
