// Puts the JavaScript package together from the WebAssembly build's one
// script (porlanx_js.js, the module embedded in it) and the package's own
// files, in one folder for `npm pack`:
//   porlanx.cjs        Node's form (CommonJS): require('porlanx')
//   porlanx-node.mjs   Node's ES module form: the CommonJS one through
//                      createRequire (the build's own ES6 output cannot run
//                      under Node)
//   porlanx.mjs        browsers' ES module form
//   porlanx.js         a classic script, for a worker made from a Blob or
//                      importScripts(): sets the global porlanx
//   index.d.ts, package.json (with the version), README.md, LICENSE
// Each form holds the whole build, with the build's own export lines kept
// from reaching module, exports or define.
//
// usage: node js/assemble.mjs BUILD-JS OUTDIR VERSION
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.dirname(here);
const [buildjs, outdir, version] = process.argv.slice(2);
if (!version) {
  console.error('usage: node js/assemble.mjs BUILD-JS OUTDIR VERSION');
  process.exit(2);
}
const read = (p) => fs.readFileSync(p, 'utf8');

// The build and the wrapper in a scope of their own: gives the package's
// { open, run, translation, version } for host (Node's fs and path, or null).
const core = (host) => `(function (host) {
var module, exports, define;
${read(buildjs)}
${read(path.join(here, 'src', 'porlanx.js'))}
return makePorlanx(createPorlanxModule, ${JSON.stringify(version)}, host);
})(${host})`;

const head = `// porlanx ${version}: IBM TSO/E TRANSMIT files read by the porlanx engine (WebAssembly). MIT License.\n`;
const files = {
  'porlanx.cjs': `${head}'use strict';\nconst porlanx = ${core("{ fs: require('fs'), path: require('path') }")};\n` +
    'module.exports = { open: porlanx.open, run: porlanx.run, translation: porlanx.translation, version: porlanx.version };\n' +
    'module.exports.default = module.exports;\n',
  'porlanx-node.mjs': `${head}import { createRequire } from 'node:module';\n\n` +
    "const porlanx = createRequire(import.meta.url)('./porlanx.cjs');\n" +
    'export const { open, run, translation, version } = porlanx;\nexport default porlanx;\n',
  'porlanx.mjs': `${head}const porlanx = ${core('null')};\n` +
    'export const { open, run, translation, version } = porlanx;\nexport default porlanx;\n',
  'porlanx.js': `${head}(typeof globalThis !== 'undefined' ? globalThis : self).porlanx = ${core('null')};\n`,
  'index.d.ts': read(path.join(here, 'index.d.ts')),
  'package.json': read(path.join(here, 'package.json')).replace('@VERSION@', version),
  'README.md': read(path.join(here, 'README.md')).replaceAll('@VERSION@', version),
  LICENSE: read(path.join(top, 'LICENSE')),
};

fs.rmSync(outdir, { recursive: true, force: true });
fs.mkdirSync(outdir, { recursive: true });
for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(outdir, name), text);
console.log(`js: ${outdir}`);
