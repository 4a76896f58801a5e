// The About pages: static HTML without scripts or style sheets, one grey box
// per library the program is built with, holding its name and licence text.
// Licence texts come from the installed packages: npm's for the browser
// libraries, Debian's copyright files for the libraries the program links.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAKER = 'Orvane';
const MAKER_SITE = 'https://www.orvane.example/';

const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function licenceText(library, nodeModules) {
  const file = library.npm
    ? path.join(nodeModules, library.npm, library.file)
    : path.join('/usr/share/doc', library.debian, 'copyright');
  if (fs.existsSync(file)) return fs.readFileSync(file, 'utf8');
  return `The licence of ${library.name} is in ${file} of the package that provides it.`;
}

function page(product, libraries, version) {
  const boxes = libraries.map((l) =>
    `<div style="background-color:#e8e8e8; padding:8px; margin:8px 0;"><b>${escapeHtml(l.name)}</b>\n<pre style="white-space:pre-wrap; overflow-wrap:anywhere;">${escapeHtml(l.text)}</pre></div>`);
  const logo = product.logo ? `<p><img src="${product.logo}" alt="${escapeHtml(product.product)}"></p>\n` : '';
  const support = product.support ? `<p>${product.support.map(escapeHtml).join('<br>\n')}</p>\n` : '';
  return `<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(product.title)}</title>
</head>
<body style="font-family:sans-serif; overflow-wrap:anywhere;">
${logo}<h1>${escapeHtml(product.product)}</h1>
<p>Version ${escapeHtml(version)}</p>
<p>${escapeHtml(product.description)}</p>
<p>Copyright &copy; ${MAKER}. All rights reserved.</p>
<p><a href="${MAKER_SITE}">${MAKER_SITE}</a></p>
${support}<p>This software contains software distributed under several licenses.</p>
${boxes.join('\n')}
</body>
</html>
`;
}

export function aboutPages(nodeModules, version) {
  const read = (name) => JSON.parse(fs.readFileSync(path.join(here, name), 'utf8'));
  const libraries = read('libraries.json').map((l) => ({ ...l, text: licenceText(l, nodeModules) }));
  const pages = {};
  for (const [name, product] of Object.entries(read('products.json'))) pages[name] = page(product, libraries, version);
  return pages;
}
