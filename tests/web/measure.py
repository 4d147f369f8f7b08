#!/usr/bin/python3
"""The browser budgets of zarnreq-web, measured in headless Chromium: the first
frame after the page has loaded; the CPU time of all the browser's processes
on the title, beside a bare page that redraws one 720 x 22 canvas strip at
70 Hz (strip.html), each over the same seconds; and the served files' size
compressed by gzip.

usage: measure.py WEB_DIR [SECONDS]"""

import gzip
import os
import sys
import time

sys.dont_write_bytecode = True  # leaves the source tree as it was

import browser


def process_tree(root):
    """The process `root` and all its descendants."""
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += parents.get(pid, [])
    return found


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open('/proc/%d/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / os.sysconf('SC_CLK_TCK')


def browser_cpu(url, ready, seconds):
    """The share of one core that the browser takes over `seconds` once `ready`."""
    driver = browser.chromium()
    try:
        driver.get(url)
        browser.wait_for('the page', lambda: ready(driver))
        pids = process_tree(driver.service.process.pid)[1:]  # without chromedriver
        before, start = cpu_seconds(pids), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(pids) - before) / (time.monotonic() - start)
    finally:
        driver.quit()


def main():
    web_dir = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    here = os.path.dirname(os.path.abspath(__file__))
    server = browser.Server(browser.site(web_dir))
    reference = browser.Server(here)

    firsts = []
    for _ in range(5):
        driver = browser.chromium()
        try:
            driver.get(server.url)
            browser.wait_for('the first frame',
                             lambda: browser.seen(driver)['firstFrameMs'] is not None)
            loaded = driver.execute_script(
                'return performance.getEntriesByType("navigation")[0].loadEventEnd')
            firsts.append(browser.seen(driver)['firstFrameMs'] - loaded)
        finally:
            driver.quit()
    firsts.sort()
    print('first frame after the page loaded: median %.1f ms, worst %.1f ms (budget 150 ms)' %
          (firsts[len(firsts) // 2], firsts[-1]))

    on_title = lambda d: browser.seen(d)['frame'] > 200
    title, strip = [], []
    for _ in range(2):  # side by side, in turn
        title.append(browser_cpu(server.url, on_title, seconds))
        strip.append(browser_cpu(reference.url + 'strip.html', lambda d: True, seconds))
    title_cpu, strip_cpu = sum(title) / len(title), sum(strip) / len(strip)
    print('browser CPU on the title: %.1f %% of a core; bare 720x22 strip page at 70 Hz: '
          '%.1f %%; ratio %.2f (budget 1.5)' % (100 * title_cpu, 100 * strip_cpu,
                                                 title_cpu / strip_cpu))

    total = 0
    for name in sorted(os.listdir(web_dir)):
        with open(os.path.join(web_dir, name), 'rb') as f:
            size = len(gzip.compress(f.read(), 9))
        total += size
        print('  %-18s %7d bytes gzip-compressed' % (name, size))
    print('files served: %d bytes gzip-compressed (budget 400 KB = 409600)' % total)
    server.close()
    reference.close()


if __name__ == '__main__':
    main()
