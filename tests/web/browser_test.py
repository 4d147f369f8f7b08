#!/usr/bin/python3
"""zarnreq-web in headless Chromium: the built folder served on 127.0.0.1, the
canvas read back and compared with the headless runner's frames, a request
typed with real key events, downloaded and sent, and a page without its font.

usage: browser_test.py WEB_DIR ZARNREQ_HEADLESS
(Debian's python3-selenium runs under /usr/bin/python3.)"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # leaves the source tree as it was

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser

WEB_DIR = HEADLESS = None

# A whole request, as the headless runner's script and as keys in the browser.
REQUEST_SCRIPT = ('x|alice\\n|dark side\\n|sysop\\n|555-0142\\n|renegade\\n|\\n\\n\\n|'
                  '{enter}{down}{enter}|100\\n|anyone\\n')
REQUEST_KEYS = ['x', 'alice\n', 'dark side\n', 'sysop\n', '555-0142\n', 'renegade\n', '\n\n\n',
                Keys.ENTER, Keys.ARROW_DOWN, Keys.ENTER, '100\n', 'anyone\n']


def headless(*arguments):
    """Runs the headless runner in a folder of its own; `arguments` name the
    files it writes by {dir}."""
    folder = tempfile.mkdtemp(prefix='zarnreq-headless-')
    subprocess.run([HEADLESS, '--dir', folder] + [a.replace('{dir}', folder) for a in arguments],
                   check=True, stdout=subprocess.DEVNULL)
    return folder


def type_keys(driver, keys):
    actions = ActionChains(driver)
    for key in keys:
        actions.send_keys(key.replace('\n', Keys.ENTER))
    actions.perform()


def paste(driver, text):
    """A paste of `text` on the page, as the browser hands one to it."""
    driver.execute_script('''
        const data = new DataTransfer();
        data.setData("text/plain", arguments[0]);
        document.dispatchEvent(new ClipboardEvent("paste", {clipboardData: data}));''', text)


class Page(unittest.TestCase):
    def open(self, attributes='', without=(), downloads=None):
        self.server = browser.Server(browser.site(WEB_DIR, attributes, without))
        self.addCleanup(self.server.close)
        self.driver = browser.chromium(downloads)
        self.addCleanup(self.driver.quit)
        self.driver.get(self.server.url)

    def test_canvas_shows_the_headless_runners_frames_of_the_title(self):
        # The canvas shows frame N of the real clock. Where the browser held
        # the program back for a frame (a busy machine), the scroller is that
        # much behind the count from then on, so the canvas must equal one of
        # the runner's frames up to N, pixel for pixel; the lag is printed.
        for aspect, attributes, png_options in (('4:3', '', ['--aspect', '4:3']),
                                                ('one pixel per dot', ' data-aspect="none"', [])):
            with self.subTest(aspect):
                self.open(attributes)
                browser.wait_for('the title', lambda: browser.seen(self.driver)['frame'] > 200)
                frame, width, height = browser.capture_canvas(self.driver)
                self.assertEqual((width, height), (720, 540 if png_options else 400))
                candidates = range(frame, max(frame - 200, 0), -1)
                pngs = [a for n in candidates for a in ('--png', '%d:{dir}/%d.png' % (n, n))]
                folder = headless('--time-limit', str(frame * 15 + 1000), *png_options, *pngs)
                matched = next((n for n in candidates if browser.captured_equals_png(
                    self.driver, os.path.join(folder, '%d.png' % n))), None)
                self.assertIsNotNone(matched, 'frame %d equals none of the runner\'s frames %d '
                                     'to %d' % (frame, candidates[-1], frame))
                print('%s: frame %d equals the runner\'s frame %d' % (aspect, frame, matched),
                      file=sys.stderr)

    def type_request(self, attributes, pasted=None):
        """Types the request; the answer at index `pasted` of REQUEST_KEYS
        comes as a paste instead."""
        downloads = tempfile.mkdtemp(prefix='zarnreq-downloads-')
        self.open(attributes, downloads=downloads)
        browser.wait_for('the first frame', lambda: browser.seen(self.driver)['frame'] > 0)
        # A character code page 437 cannot hold flashes the canvas and types
        # nothing: the title still waits for the request's first key.
        self.driver.execute_script('''
            const canvas = document.querySelector("#zarnreq canvas");
            window.flashes = 0;
            new MutationObserver(() => { if (canvas.style.filter) ++window.flashes; })
                .observe(canvas, {attributes: true, attributeFilter: ["style"]});''')
        type_keys(self.driver, ['\u20ac'])
        browser.wait_for('the flash', lambda: self.driver.execute_script('return window.flashes'))
        for i, keys in enumerate(REQUEST_KEYS):
            if i == pasted:
                paste(self.driver, keys.replace('\n', '\r\n'))
            else:
                type_keys(self.driver, [keys])
        saved = os.path.join(downloads, 'zarn.req')
        browser.wait_for('the download', lambda: os.path.exists(saved) and
                         os.path.getsize(saved) > 0)
        with open(saved, 'rb') as f:
            downloaded = f.read()
        with open(os.path.join(headless('--keys', REQUEST_SCRIPT), 'zarn.req'), 'rb') as f:
            expected = f.read()
        return downloaded, expected

    def status(self):
        return self.driver.find_element(By.CLASS_NAME, 'zarnreq-status').text

    def test_a_typed_request_is_downloaded_and_sent_with_the_runners_bytes(self):
        downloaded, expected = self.type_request(' data-submit="submit"')
        self.assertEqual(downloaded, expected)
        browser.wait_for('the POST', lambda: self.server.posts)
        self.assertEqual(self.server.posts, [expected])
        browser.wait_for('arrival said', lambda: 'arrived' in self.status())
        link = self.driver.find_element(By.CSS_SELECTOR, '#zarnreq a[download]')
        self.assertEqual(link.get_attribute('download'), 'zarn.req')
        # Past the confirmation and the credits the run ends, and runs again.
        type_keys(self.driver, [' ', ' '])
        browser.wait_for('the end', lambda: browser.seen(self.driver)['ended'] == 0)
        again = self.driver.find_element(By.TAG_NAME, 'button')
        self.assertTrue(again.is_displayed())
        again.click()
        browser.wait_for('a new run', lambda: browser.seen(self.driver)['ended'] is None and
                         not again.is_displayed())

    def test_a_pasted_answer_is_typed_and_a_refusing_address_is_reported(self):
        refusing = browser.Server(tempfile.mkdtemp())  # another origin, no CORS
        self.addCleanup(refusing.close)
        # One answer pasted, with the line break a clipboard holds.
        downloaded, expected = self.type_request(' data-submit="%ssubmit"' % refusing.url,
                                                 pasted=REQUEST_KEYS.index('renegade\n'))
        self.assertEqual(downloaded, expected)
        browser.wait_for('refusal said', lambda: 'did not reach' in self.status())
        self.assertEqual(refusing.posts, [])

    def test_a_page_served_without_the_typeface_shows_report_002(self):
        self.open(without=('broadway.fnt',))
        browser.wait_for('the end', lambda: browser.seen(self.driver)['ended'] is not None)
        self.assertEqual(browser.seen(self.driver)['ended'], 2)
        report = self.driver.find_element(By.CLASS_NAME, 'zarnreq-report').text
        self.assertIn('Runtime error 002 at 0005:0001.', report)
        self.assertIn('cannot find broadway.fnt', report)


if __name__ == '__main__':
    WEB_DIR, HEADLESS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
