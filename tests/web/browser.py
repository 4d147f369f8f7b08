"""What the browser test and the measuring script share: headless Chromium
through chromedriver, a folder served on 127.0.0.1 (which also takes POSTs),
the canvas read back and compared with PNG frames, and the page's own record
of what it has shown."""

import base64
import http.server
import os
import shutil
import tempfile
import threading
import time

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


def capture_canvas(driver):
    """Keeps a copy of the canvas's pixels in the page, read from the canvas
    itself together with the number of the frame they show; returns that
    number and the canvas's size."""
    return driver.execute_script('''
        const root = document.getElementById("zarnreq");
        const canvas = root.querySelector("canvas");
        window.capturedFrame = canvas.getContext("2d").getImageData(0, 0, canvas.width,
                                                                    canvas.height);
        return [root.zarnreq.frame, canvas.width, canvas.height];''')


def captured_equals_png(driver, path):
    """True when the captured pixels equal the PNG file's, which the browser
    decodes as it is, without converting its colours."""
    with open(path, 'rb') as f:
        png = base64.b64encode(f.read()).decode()
    return driver.execute_async_script('''
        const done = arguments[arguments.length - 1];
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        createImageBitmap(new Blob([bytes], {type: "image/png"}),
                          {colorSpaceConversion: "none", premultiplyAlpha: "none"})
            .then((bitmap) => {
                const seen = window.capturedFrame;
                if (bitmap.width !== seen.width || bitmap.height !== seen.height) {
                    return done(false);
                }
                const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
                const context = canvas.getContext("2d");
                context.drawImage(bitmap, 0, 0);
                const want = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
                for (let i = 0; i < want.length; ++i) {
                    if (want[i] !== seen.data[i]) return done(false);
                }
                done(true);
            }, () => done(false));''', png)
