// Builds the browser files into <out>/webapp and <out>/legacy, the files the
// program serves under "/html/" into <out>/disk, and writes the three
// file lists (served name, file) in table order for the embedding step.
//   node build.mjs <node_modules> <out> <layout.json> <version>
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { legacyImages } from './src/legacy/images.mjs';
import { aboutPages } from './src/about/about.mjs';

const [nodeModules, out, layoutJson] = process.argv.slice(2, 5).map((p) => path.resolve(p));
const version = process.argv[5] || '';
const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, 'src');
const pkg = (p) => path.join(nodeModules, p);
// The packages live in the build tree, where the lockfile installed them.
const { build } = createRequire(path.join(nodeModules, 'package.json'))('esbuild');

function write(folder, name, bytes) {
  const file = path.join(out, folder, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return `${name}\t${file}`;
}

async function bundle(entry) {
  const result = await build({
    entryPoints: [path.join(src, entry)], bundle: true, minify: true, format: 'iife', target: 'es2020',
    write: false, nodePaths: [nodeModules], legalComments: 'none', logLevel: 'warning',
    define: {
      __VUE_OPTIONS_API__: 'false', __VUE_PROD_DEVTOOLS__: 'false',
      __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false', 'process.env.NODE_ENV': '"production"',
    },
  });
  return result.outputFiles[0].contents;
}

// Bootstrap, the icon classes, the solid icon font below /fonts/, our rules, then the skin.
function styles(skin) {
  const fa = pkg('@fortawesome/fontawesome-free/css');
  return [
    fs.readFileSync(pkg('bootstrap/dist/css/bootstrap.min.css'), 'utf8').replace(/\/\*# sourceMappingURL=.*\*\//, ''),
    fs.readFileSync(path.join(fa, 'fontawesome.min.css'), 'utf8'),
    fs.readFileSync(path.join(fa, 'solid.min.css'), 'utf8').replaceAll('../webfonts/', '/fonts/'),
    fs.readFileSync(path.join(src, 'webapp/styles/app.css'), 'utf8'),
    skin,
  ].join('\n');
}

// A script run inline, in the place of its mark in a page: it cannot be a
// request that may fail itself.
async function withInlineScript(page, entry) {
  const mark = `/* ${path.basename(entry)} */`;
  if (!page.includes(mark)) throw new Error(`a page lacks ${mark}`);
  const script = new TextDecoder().decode(await bundle(entry)).trim();
  return page.replace(mark, () => script);
}

async function webApp() {
  const rows = [];
  const add = (name, bytes) => rows.push(write('webapp', name, bytes));
  // The script that tries the page's style sheet and loader again.
  add('index.html', await withInlineScript(fs.readFileSync(path.join(src, 'webapp/index.html'), 'utf8'), 'webapp/boot.js'));
  add('layout.json', fs.readFileSync(layoutJson));
  const skins = JSON.parse(fs.readFileSync(path.join(src, 'webapp/styles/skins.json'), 'utf8'));
  for (const [name, skin] of Object.entries(skins)) add(name, styles(skin));
  for (const ext of ['eot', 'svg', 'ttf', 'woff', 'woff2'])
    add(`fonts/fa-solid-900.${ext}`, fs.readFileSync(pkg(`@fortawesome/fontawesome-free/webfonts/fa-solid-900.${ext}`)));
  for (const logo of ['logo.svg', 'logo_vexia.svg']) add(`images/${logo}`, fs.readFileSync(path.join(src, 'webapp/images', logo)));
  add('js/dynamic-min.js', await bundle('webapp/app/main.js'));
  add('js/encoding.js', fs.readFileSync(path.join(src, 'webapp/encoding.js')));
  add('js/objectsloader-min.js', await bundle('webapp/loader.js'));
  return rows;
}

async function legacy() {
  const rows = [];
  const add = (name, bytes) => rows.push(write('legacy', name, bytes));
  const images = legacyImages();
  const about = aboutPages(nodeModules, version);
  for (const name of Object.keys(images).slice(0, 34)) add(name, images[name]);
  add('orvane.js', await bundle('legacy/orvane.js'));
  add('main.js', fs.readFileSync(path.join(src, 'legacy/main.js')));
  add('AboutQRX.html', about['AboutQRX.html']);
  add('AboutZQ.html', about['AboutZQ.html']);
  add('favicon.ico', images['favicon.ico']);
  add('AboutTarvocomEncoder.html', about['AboutTarvocomEncoder.html']);
  add('AboutTarvocomDecoder.html', about['AboutTarvocomDecoder.html']);
  add('Vexia-The-Brantor-Color-Logo.png', images['Vexia-The-Brantor-Color-Logo.png']);
  // The settings page's script names these two marks too.
  add('web__widget_opened.png', images['web__widget_opened.png']);
  add('web__widget_closed.png', images['web__widget_closed.png']);
  return rows;
}

// The frame set's separator frame is read from the web folder installed with
// the program; the program holds copies for when none is installed. It
// watches the frame set's other frames.
async function diskFiles() {
  fs.cpSync(path.join(src, 'disk'), path.join(out, 'disk'), { recursive: true });
  const white = path.join(out, 'disk/Orvane/white.html');
  fs.writeFileSync(white, await withInlineScript(fs.readFileSync(white, 'utf8'), 'legacy/white_frame.js'));
  const names = fs.readdirSync(path.join(out, 'disk'), { recursive: true })
    .filter((name) => fs.statSync(path.join(out, 'disk', name)).isFile()).sort();
  return names.map((name) => `${name.split(path.sep).join('/')}\t${path.join(out, 'disk', name)}`);
}

fs.mkdirSync(out, { recursive: true });
const diskRows = await diskFiles();
const webAppRows = await webApp();
const legacyRows = await legacy();
fs.writeFileSync(path.join(out, 'webapp.list'), webAppRows.join('\n') + '\n');
fs.writeFileSync(path.join(out, 'legacy.list'), legacyRows.join('\n') + '\n');
fs.writeFileSync(path.join(out, 'disk.list'), diskRows.join('\n') + '\n');
