#!/usr/bin/python3
"""The README's picture of the page: zarnreq-web in headless Chromium, the
form with two answers typed, as the browser shows it.

usage: screenshot.py WEB_DIR OUT.png"""

import sys
import time

sys.dont_write_bytecode = True  # leaves the source tree as it was

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import browser

server = browser.Server(browser.site(sys.argv[1]))
driver = browser.chromium()
try:
    driver.set_window_size(900, 760)
    driver.get(server.url)
    browser.wait_for('the title', lambda: browser.seen(driver)['frame'] > 200)
    ActionChains(driver).send_keys('x', 'alice', Keys.ENTER, 'dark side', Keys.ENTER).perform()
    time.sleep(3)
    driver.save_screenshot(sys.argv[2])
finally:
    driver.quit()
    server.close()
