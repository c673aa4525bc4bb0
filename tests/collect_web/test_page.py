# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The status page in a real browser: Debian's Chromium, headless, driven by
Selenium, against `dirir collect` on simulated terminals."""

import os
import shutil
import tempfile
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import BUILD, TOKEN, Collector, Sim, request, stock_file, wait_for, wait_line_state

HOSTILE = "<img src=x onerror=alert(1)>"
SCREENSHOT = BUILD / "collect-web-page.png"


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=1200,1400"]:
        options.add_argument(flag)
    # Chromium's sandbox cannot start as root; as any other user it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return options


@pytest.fixture(scope="module")
def sim():
    s = Sim(lines=2, terminals=4)
    s.command("file 0 4 5 " + stock_file(25).hex())
    yield s
    s.close()


@pytest.fixture(scope="module")
def collector(sim, tmp_path_factory):
    job = ('[[line.job]]\nfetch_file = 5\nterminals = [4]\nevery = "1d"\n'
           'save = "files/{line}/{terminal}/stock-{time}.dat"\nconvert = ["csv", "dbf"]\n')
    c = Collector(tmp_path_factory.mktemp("page"), [("dock", sim.ports[0], [1, 2, 3, 4])],
                  extra=job + f'[[line]]\nname = "yard"\ntcp = "127.0.0.1:{sim.ports[1]}"\n'
                  "terminals = [1, 2]\npoll_interval_ms = 10\ntimeout_ms = 100\ntries = 1\n")
    c.wait_listening()
    wait_line_state(c, "dock", "open")
    yield c
    c.stop()


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="dirir-chromium-")
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    driver = webdriver.Chrome(service=Service(executable_path=driver_path),
                              options=chromium_options(profile))
    driver.set_page_load_timeout(30)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture(scope="module")
def page(browser, collector):
    browser.get(collector.url + "/")
    WebDriverWait(browser, 20).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, "article.line[data-line='yard'] .state"))
    return browser


def text_of(driver, css):
    try:
        return [e.text for e in driver.find_elements(By.CSS_SELECTOR, css)]
    except StaleElementReferenceException:  # the page redrew it meanwhile
        return []


def line_state(driver, name):
    states = text_of(driver, f"article.line[data-line='{name}'] .state")
    return states[0] if states else ""


def test_lines_and_terminals_are_shown(page):
    WebDriverWait(page, 20).until(lambda d: line_state(d, "dock") == "open" and line_state(d, "yard") == "open")
    terminals = WebDriverWait(page, 20).until(
        lambda d: text_of(d, "article.line[data-line='dock'] tr[data-terminal] td:first-child"))
    assert terminals == ["1", "2", "3", "4"]
    WebDriverWait(page, 20).until(
        lambda d: "s ago" in " ".join(text_of(d, "article.line[data-line='dock'] tr[data-terminal='1'] td.when")))
    assert page.find_elements(By.CSS_SELECTOR, "article.line[data-line='dock'] svg.plot")


def test_a_message_appears_without_a_reload(page, sim, collector):
    page.execute_script("window.__notReloaded = true;")
    sim.queue(0, 1, "pallet 42 scanned")
    wait_for(lambda: any(m["text"] == "pallet 42 scanned" for m in
                         request(collector.url + "/api/messages?limit=20").json()["messages"]),
             what="the message in the store")
    # Once stored, the page shows it within 2 s (it asks every second).
    WebDriverWait(page, 2, poll_frequency=0.05).until(
        lambda d: "pallet 42 scanned" in text_of(d, "#messages tbody td.text"))
    assert page.execute_script("return window.__notReloaded === true;")


def test_a_hostile_text_is_shown_as_text(page, sim):
    sim.queue(0, 2, HOSTILE)
    WebDriverWait(page, 10).until(lambda d: HOSTILE in text_of(d, "#messages tbody td.text"))
    assert page.find_elements(By.CSS_SELECTOR, "#messages img") == []
    try:
        alert = page.switch_to.alert
        pytest.fail(f"a script ran: alert {alert.text!r}")
    except NoAlertPresentException:
        pass


def test_the_form_sends_a_message_to_the_terminal(page, sim):
    Select(page.find_element(By.ID, "send-line")).select_by_value("dock")
    WebDriverWait(page, 10).until(lambda d: "3" in [o.get_attribute("value") for o in
                                                   d.find_elements(By.CSS_SELECTOR, "#send-terminal option")])
    Select(page.find_element(By.ID, "send-terminal")).select_by_value("3")
    page.find_element(By.ID, "send-text").send_keys("DISP \"from the page\"")
    page.find_element(By.CSS_SELECTOR, "#send-form button").click()
    # The first change asks for the token, once.
    WebDriverWait(page, 10).until(lambda d: d.find_element(By.ID, "token-form").is_displayed())
    page.find_element(By.ID, "token").send_keys(TOKEN)
    page.find_element(By.CSS_SELECTOR, "#token-form button").click()
    WebDriverWait(page, 10).until(
        lambda d: "Queued as outbox row" in d.find_element(By.ID, "send-result").text)
    wait_for(lambda: b'DISP "from the page"' in sim.messages(0, 3), what="the message at terminal 3")
    assert page.execute_script("return sessionStorage.getItem('dirir-collect-token');") == TOKEN
    assert page.get_cookies() == []

    # A second change goes through with the kept token: no question asked.
    page.find_element(By.ID, "send-text").send_keys("DISP \"again\"")
    page.find_element(By.CSS_SELECTOR, "#send-form button").click()
    wait_for(lambda: b'DISP "again"' in sim.messages(0, 3), what="the second message")
    assert not page.find_element(By.ID, "token-form").is_displayed()


def test_the_buttons_run_a_job_and_set_the_clocks(page, sim):
    page.find_element(By.CSS_SELECTOR, "article.line[data-line='dock'] button[data-job='1']").click()
    WebDriverWait(page, 30).until(
        lambda d: any("stock-" in t for t in text_of(d, "#files tbody td.text")))
    links = WebDriverWait(page, 10).until(
        lambda d: [a.text for a in d.find_elements(By.CSS_SELECTOR, "#files tbody a")])
    assert "raw" in links and "dbf" in links
    clocks = page.find_element(By.CSS_SELECTOR, "article.line[data-line='yard'] button.small")
    assert clocks.text == "Set clocks"
    clocks.click()
    wait_for(lambda: any(m.startswith(b"CLOCK") for m in sim.messages(1, 2)),
             what="the clock command at yard's terminal 2")
    assert page.find_element(By.ID, "problem").is_displayed() is False


def test_a_line_fails_when_its_simulator_stops_and_comes_back(page, sim):
    sim.stop(1)
    WebDriverWait(page, 20).until(lambda d: line_state(d, "yard") == "failed")
    reason = text_of(page, "article.line[data-line='yard'] .reason")
    assert reason and reason[0], "a failed line shows its reason"
    assert line_state(page, "dock") == "open"
    sim.start(1)
    WebDriverWait(page, 90).until(lambda d: line_state(d, "yard") == "open")


def test_screenshot(page, sim):
    for i, text in enumerate(["bay 3 door open", "temp 4.2 C", "pallet 43 scanned"]):
        sim.queue(0, 1 + i, text)
    WebDriverWait(page, 10).until(lambda d: "pallet 43 scanned" in text_of(d, "#messages tbody td.text"))
    time.sleep(3.5)  # the new rows' highlight fades
    page.set_window_size(1200, 1350)
    SCREENSHOT.parent.mkdir(parents=True, exist_ok=True)
    assert page.save_screenshot(str(SCREENSHOT))
    assert Path(SCREENSHOT).stat().st_size > 10000
