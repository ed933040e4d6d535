#!/usr/bin/env node
// Draws the node set's font atlas, 3ss/images/font512emb.png, with Chromium's
// own serif face (the face a page without fonts of its own is laid out in),
// and writes the glyphs' advances into the page layout of 3ss/DOCUMENT.wrl.
// 16 x 16 cells of 32 px, code points 32 to 287 (ASCII, Latin-1 and most of
// Latin Extended-A), white glyphs on transparent, 24 px type, each glyph's
// origin 4 px from its cell's left and its baseline 25 px from the top.
//
//   node share/nodeset/tools/make_font_atlas.js [CHROMIUM]
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const nodeSet = path.resolve(__dirname, '..');
const atlasFile = path.join(nodeSet, '3ss/images/font512emb.png');
const layoutFile = path.join(nodeSet, '3ss/DOCUMENT.wrl');
const chromium = process.argv[2] || '/usr/bin/chromium';

const draw = `(() => {
  const canvas = document.createElement('canvas');
  canvas.width = 512; canvas.height = 512;
  const g = canvas.getContext('2d');
  g.font = '24px serif'; g.fillStyle = '#fff'; g.textBaseline = 'alphabetic';
  const advances = [];
  for (let i = 0; i < 256; ++i) {
    const c = String.fromCodePoint(32 + i);
    g.fillText(c, (i % 16) * 32 + 4, Math.floor(i / 16) * 32 + 25);
    advances.push(Math.round(g.measureText(c).width / 24 * 1000) / 1000);
  }
  return JSON.stringify({ png: canvas.toDataURL('image/png'), advances });
})()`;

const profile = fs.mkdtempSync(path.join(require('os').tmpdir(), 'font-atlas-'));
// Chromium refuses to run as root with its sandbox; the page draws only this script's own text.
const sandbox = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = spawn(chromium, ['--headless=new', '--remote-debugging-pipe', '--no-first-run', `--user-data-dir=${profile}`, ...sandbox, 'about:blank'],
                      { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
let nextId = 0, buffer = '';
const waiting = new Map();
browser.stdio[4].on('data', data => {
  buffer += data.toString();
  for (let end; (end = buffer.indexOf('\0')) >= 0; buffer = buffer.slice(end + 1)) {
    const message = JSON.parse(buffer.slice(0, end));
    if (waiting.has(message.id)) waiting.get(message.id)(message);
  }
});
const send = (method, params = {}, sessionId) => new Promise(resolve => {
  const id = ++nextId;
  waiting.set(id, resolve);
  browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
});

(async () => {
  let status = 0;
  try {
    const target = await send('Target.createTarget', { url: 'about:blank' });
    const session = (await send('Target.attachToTarget', { targetId: target.result.targetId, flatten: true })).result.sessionId;
    const answer = await send('Runtime.evaluate', { expression: draw, returnByValue: true }, session);
    const { png, advances } = JSON.parse(answer.result.result.value);
    fs.writeFileSync(atlasFile, Buffer.from(png.split(',')[1], 'base64'));
    const layout = fs.readFileSync(layoutFile, 'utf8');
    const line = /^var GLYPH_ADVANCES = \[.*\];$/m;
    if (!line.test(layout)) throw new Error(`no GLYPH_ADVANCES line in ${layoutFile}`);
    fs.writeFileSync(layoutFile, layout.replace(line, `var GLYPH_ADVANCES = [${advances.join(',')}];`));
    console.log(`wrote ${atlasFile} and the advances in ${layoutFile}`);
  } catch (error) {
    console.error(`make_font_atlas: ${error.message}`);
    status = 1;
  }
  browser.kill();
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(status);
})();
