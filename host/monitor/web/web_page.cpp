// The page. The canvas holds the screen's own pixels and CSS scales it to 4:3 with nearest
// pixels; the screen stream's messages (web_screen.h) are inflated in order and drawn as
// they come; keys go back on the same stream; the readings fill a live region.
#include "monitor/web/web_page.h"

namespace {
// The template holds the whole client, and web_page puts the program's name into it. Its script
// draws binary messages through one promise chain, because inflating is asynchronous and a change
// is XORed onto the indices the frame before left. A change is drawn only if its number is one
// above the last drawn and the size is the same; when inflating fails, that number stays, so later
// changes are skipped until a whole picture comes. The palette starts at byte 27 (1 + 4 + 8 + 7 x
// 2), a layout shared with make_message. Ctrl+Shift+F1 is sent as "k3F1".
const char* const page_text = R"PAGE(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>@PROGRAM@</title>
<style>
html, body { margin: 0; height: 100%; background: #000; color: #ccc; font: 14px sans-serif; }
body { display: flex; flex-direction: column; }
#stage { flex: 1; min-height: 0; display: flex; align-items: center; justify-content: center; }
#screen { width: min(100vw, calc((100vh - 2.5em) * 4 / 3));
          height: min(75vw, calc(100vh - 2.5em));
          image-rendering: pixelated; image-rendering: crisp-edges; background: #000; }
#bar { height: 2.5em; display: flex; align-items: center; gap: 1em; padding: 0 0.5em;
       overflow: hidden; white-space: nowrap; }
#readings { flex: 1; overflow: hidden; text-overflow: ellipsis; }
#readings pre { display: none; }
button { font: inherit; }
</style></head>
<body>
<div id="stage"><canvas id="screen" width="640" height="350" role="img"
 aria-label="the screen of @PROGRAM@"></canvas></div>
<div id="bar"><button id="snapshot" type="button" tabindex="-1">Snapshot</button>
<span id="state" role="status">connecting</span>
<div id="readings" aria-live="polite" aria-atomic="true"></div></div>
<script>
'use strict';
const token = new URLSearchParams(location.search).get('token') || '';
const canvas = document.getElementById('screen');
const g = canvas.getContext('2d');
const state = document.getElementById('state');
const readings = document.getElementById('readings');
let width = 0, height = 0, frame = 0, indices = null, image = null;
window.screenState = { frame: 0, time: 0, drawn: 0, frames: 0, lag: 0, bytes: 0, lags: null };

async function inflate(bytes) {
  const s = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(s).arrayBuffer());
}

async function draw(buffer) {
  const v = new DataView(buffer);
  const kind = v.getUint8(0), f = v.getUint32(1, true), time = v.getFloat64(5, true);
  const W = v.getUint16(13, true), H = v.getUint16(15, true);
  const x = v.getUint16(17, true), y = v.getUint16(19, true);
  const w = v.getUint16(21, true), h = v.getUint16(23, true), n = v.getUint16(25, true);
  const palette = new Uint8Array(buffer, 27, 3 * n);
  const data = await inflate(new Uint8Array(buffer, 27 + 3 * n));
  if (kind === 2 && (f !== frame + 1 || W !== width || H !== height)) return;
  if (data.length !== w * h) return;
  if (W !== width || H !== height) {
    width = canvas.width = W; height = canvas.height = H;
    indices = new Uint8Array(W * H); image = g.createImageData(W, H);
  }
  const px = image.data;
  for (let c = 0, k = 0; c < w; ++c) {
    for (let r = 0, i = y * W + x + c; r < h; ++r, i += W, ++k) {
      const index = kind === 1 ? data[k] : indices[i] ^ data[k];
      indices[i] = index;
      const p = 3 * index, o = 4 * i;
      px[o] = palette[p]; px[o + 1] = palette[p + 1]; px[o + 2] = palette[p + 2]; px[o + 3] = 255;
    }
  }
  g.putImageData(image, 0, 0, x, y, w, h);
  frame = f;
  const s = window.screenState;
  s.frame = f; s.time = time; s.drawn = Date.now(); s.lag = s.drawn - time; ++s.frames;
  if (s.lags) s.lags.push(s.lag);
}

const socket = new WebSocket('ws://' + location.host + '/screen?token=' + encodeURIComponent(token));
socket.binaryType = 'arraybuffer';
let chain = Promise.resolve();
socket.onopen = () => { state.textContent = ''; };
socket.onclose = () => { state.textContent = 'the program has ended or is out of reach'; };
socket.onmessage = e => {
  if (typeof e.data === 'string') {
    if (e.data[0] === 'r' && readings.textContent !== e.data.slice(1))
      readings.textContent = e.data.slice(1);
    return;
  }
  window.screenState.bytes += e.data.byteLength;
  chain = chain.then(() => draw(e.data)).catch(() => {});
};

const modifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'NumLock',
                           'AltGraph', 'Dead', 'Unidentified', 'Process']);
document.addEventListener('keydown', e => {
  if (e.isComposing || modifiers.has(e.key)) return;
  e.preventDefault();
  if (e.repeat && e.key === 'F12') return; // a held F12 starts or stops once
  const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
  if (socket.readyState === WebSocket.OPEN) socket.send('k' + mods.toString(16) + e.key);
});

document.getElementById('snapshot').addEventListener('click', () => {
  canvas.toBlob(blob => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = document.title + '-screen.png';
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }, 'image/png');
});
</script></body></html>
)PAGE";
} // namespace

// Builds a fresh string on each call and leaves the template as it was. The name lands in two
// places, the document's title and the canvas's label for screen readers. The script reads the
// title again when it names a snapshot, so a program called "demo" saves "demo-screen.png".
std::string web_page(const char* program) {
    // The copy is what gets edited. A null name becomes an empty one, so the marks still vanish
    // from the page instead of showing up in the title.
    std::string page = page_text, name = program ? program : "";
    // Each round searches from the start and replaces the first mark left, until find reports
    // none; a further mark added to the template is therefore filled in with no change here. The 9
    // is the length of "@PROGRAM@" with both at signs, and has to follow if the mark is renamed,
    // or part of it would stay in the page or text after it be lost.
    for (size_t at; (at = page.find("@PROGRAM@")) != std::string::npos;)
        page.replace(at, 9, name);
    return page;
}
