#!/usr/bin/env bash
# Plays FOLDER/VIDEO in a headless Chromium: a page served from FOLDER on 127.0.0.1 loads it in
# a <video> element (its duration noted as soon as its header is read: first=), seeks to
# SECONDS, draws that frame to a canvas at the video's own size and compares it with
# FOLDER/SNAPSHOT (each snapshot pixel a 2 x 2 block of the frame). The page reports back by a
# request; this prints the report's query, or nothing after 90 s.
# Usage: browser_check.sh FOLDER VIDEO SNAPSHOT SECONDS
set -u
folder=$1 video=$2 snapshot=$3 seconds=$4
cd "$folder" || exit 1
cat > page.html <<PAGE
<!doctype html><html><body>
<video id="v" src="$video" muted playsinline preload="auto"></video>
<script>
const v = document.getElementById('v');
const say = q => fetch('/report?' + q).catch(() => {});
v.addEventListener('error', () => say('error=' + (v.error ? v.error.code : 0)));
let first = -1; // the duration known from the header alone, before any frame is read
v.addEventListener('loadedmetadata', () => { first = v.duration; });
v.addEventListener('loadeddata', () => { v.currentTime = $seconds; });
v.addEventListener('seeked', () => {
  const shot = new Image();
  shot.onload = () => {
    const w = v.videoWidth, h = v.videoHeight;
    const f = document.createElement('canvas'); f.width = 1280; f.height = 700;
    const fg = f.getContext('2d'); fg.drawImage(v, 0, 0, 1280, 700);
    const frame = fg.getImageData(0, 0, 1280, 700).data;
    const s = document.createElement('canvas'); s.width = shot.width; s.height = shot.height;
    const sg = s.getContext('2d'); sg.drawImage(shot, 0, 0);
    const want = sg.getImageData(0, 0, shot.width, shot.height).data;
    let unlike = 0;
    for (let y = 0; y < 700; ++y)
      for (let x = 0; x < 1280; ++x) {
        const i = 4 * (y * 1280 + x), j = 4 * ((y >> 1) * shot.width + (x >> 1));
        for (let c = 0; c < 3; ++c)
          if (Math.abs(frame[i + c] - want[j + c]) > 28) { ++unlike; break; }
      }
    say('width=' + w + '&height=' + h + '&first=' + first + '&duration=' + v.duration +
        '&unlike=' + unlike);
  };
  shot.src = '$snapshot';
});
</script></body></html>
PAGE
# A file server that answers byte ranges, as a browser's media player asks for them.
cat > server.py <<'SERVER'
import http.server, os, re, sys
class ranges(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        m = re.match(r'bytes=(\d+)-(\d*)$', self.headers.get('Range', ''))
        path = self.translate_path(self.path)
        if not m or not os.path.isfile(path):
            return super().send_head()
        size = os.path.getsize(path)
        first = int(m.group(1))
        last = min(int(m.group(2)) if m.group(2) else size - 1, size - 1)
        if first >= size:
            self.send_error(416)
            return None
        f = open(path, 'rb')
        f.seek(first)
        self.send_response(206)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, last, size))
        self.send_header('Content-Length', str(last - first + 1))
        self.send_header('Accept-Ranges', 'bytes')
        self.end_headers()
        self.remaining = last - first + 1
        return f
    def copyfile(self, source, out):
        left = getattr(self, 'remaining', None)
        if left is None:
            return super().copyfile(source, out)
        while left > 0:
            chunk = source.read(min(65536, left))
            if not chunk:
                break
            out.write(chunk)
            left -= len(chunk)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), ranges)
print('port', server.server_address[1], 'ready', flush=True)
server.serve_forever()
SERVER
python3 -u server.py > server.out 2> server.log &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^port \([0-9]*\) ready/\1/p' server.out | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$folder/chromium-profile" \
  --autoplay-policy=no-user-gesture-required "http://127.0.0.1:$port/page.html" \
  > chromium.out 2>&1 &
browser=$!
report=
for _ in $(seq 900); do
  report=$(sed -n 's/.*GET \/report?\([^ ]*\) .*/\1/p' server.log | head -1)
  [ -n "$report" ] && break
  sleep 0.1
done
kill "$browser" 2>/dev/null
kill "$server" 2>/dev/null
wait "$browser" "$server" 2>/dev/null
echo "$report"
