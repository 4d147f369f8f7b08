"""What the browser test and the measuring script share: headless Chromium
through chromedriver, a folder served on 127.0.0.1 (which also takes POSTs),
PNG frames read back, and the page's own record of what it has shown."""

import http.server
import os
import shutil
import struct
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Server:
    """Serves `folder` on 127.0.0.1 and keeps the body of every POST it takes.
    `cors` answers preflights from any origin; without it a page of another
    origin is refused, as a server that never opted in refuses it."""

    def __init__(self, folder, cors=False):
        self.posts = []
        self.options = 0
        owner = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

            def end_headers(self):
                if cors:
                    self.send_header('Access-Control-Allow-Origin', '*')
                    self.send_header('Access-Control-Allow-Headers', 'Content-Type')
                super().end_headers()

            def do_OPTIONS(self):
                owner.options += 1
                self.send_response(204 if cors else 405)
                self.end_headers()

            def do_POST(self):
                owner.posts.append(self.rfile.read(int(self.headers['Content-Length'])))
                self.send_response(200)
                self.send_header('Content-Length', '0')
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.url = 'http://127.0.0.1:%d/' % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def site(web_dir, page_attributes='', without=()):
    """A copy of the built folder in a temporary folder, its page's element
    given `page_attributes`, the files in `without` left out."""
    folder = tempfile.mkdtemp(prefix='zarnreq-web-')
    for name in os.listdir(web_dir):
        if name not in without:
            shutil.copy(os.path.join(web_dir, name), folder)
    page = os.path.join(folder, 'index.html')
    with open(page) as f:
        text = f.read()
    with open(page, 'w') as f:
        f.write(text.replace('<div id="zarnreq">', '<div id="zarnreq"%s>' % page_attributes))
    return folder


def chromium(downloads=None):
    """Headless Chromium from Debian, with a profile of its own."""
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    arguments = ['--headless', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run',
                 '--window-size=1280,1024',
                 '--user-data-dir=' + tempfile.mkdtemp(prefix='zarnreq-chromium-')]
    # Chromium's sandbox refuses to start as root; anyone else keeps it.
    if os.geteuid() == 0:
        arguments.append('--no-sandbox')
    for argument in arguments:
        options.add_argument(argument)
    if downloads:
        options.add_experimental_option('prefs', {'download.default_directory': downloads,
                                                  'download.prompt_for_download': False})
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    if downloads:
        driver.execute_cdp_cmd('Page.setDownloadBehavior',
                               {'behavior': 'allow', 'downloadPath': downloads})
    return driver


def seen(driver):
    """The page's record: the frame on the canvas, the time of the first one,
    the status the run ended with."""
    return driver.execute_script('return document.getElementById("zarnreq").zarnreq')


def wait_for(what, condition, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + what)


def canvas_frame(driver):
    """The frame number the canvas shows and its pixels as RGB bytes, read
    from the canvas itself in one go, so that both belong together."""
    frame, width, height, data = driver.execute_script('''
        const root = document.getElementById("zarnreq");
        const canvas = root.querySelector("canvas");
        const rgba = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let i = 0; i < rgba.length; i += 4) {
            text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
        }
        return [root.zarnreq.frame, canvas.width, canvas.height, btoa(text)];''')
    import base64
    return frame, width, height, base64.b64decode(data)


def read_png(path):
    """Width, height and RGB bytes of an 8-bit RGB PNG (as the renderer writes)."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ' is no PNG'
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert (depth, colour) == (8, 2), path + ' is not 8-bit RGB'
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 3] if x >= 3 else 0
            up = previous[x]
            corner = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[x] = (line[x] + guess) & 0xFF
        out += line
        previous = line
    return width, height, bytes(out)
