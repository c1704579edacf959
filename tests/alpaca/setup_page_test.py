#!/usr/bin/env python3
"""The setup page in headless Chromium through Selenium: a move shows in the
live position and on the chart's axes, sync and set zero wait for their
confirmation, the links lead between the pages, a changed setting is still
there after a reload, and without the chart library the numbers stay.

Argument: the nbfocuser-alpaca binary. The server and the browser are
started here on free ports of 127.0.0.1 and stopped by their process ids.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

SERVER = sys.argv[1] if len(sys.argv) > 1 else None
WAIT_S = 30  # hang guard only


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SetupPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="nbfocuser-alpaca-browser-")
        cls.server = subprocess.Popen(
            [SERVER, "--simulate=lark", "--port", "0", "--discovery-port", str(free_udp_port()),
             "--config", os.path.join(cls.work, "alpaca.json")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = cls.server.stdout.readline()
        if not line.startswith("listening on "):
            cls.tearDownClass()
            raise RuntimeError("the server did not start: %r" % line)
        cls.base = line.split()[2].rstrip("/")
        cls.driver = None
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(cls.work, "chromium"),
                     "--crash-dumps-dir=" + os.path.join(cls.work, "crash-reports")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if browser:
            options.binary_location = browser
        try:
            # Chromium also writes under HOME and the XDG directories: the test's own.
            home = os.path.join(cls.work, "home")
            os.mkdir(home)
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_CACHE_HOME=os.path.join(home, ".cache"))
            cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver"), env=env), options=options)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        cls.server.send_signal(signal.SIGTERM)
        try:
            cls.server.wait(timeout=15)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait()
        shutil.rmtree(cls.work, ignore_errors=True)

    def focuser(self):
        return self.driver.find_element(By.CSS_SELECTOR, 'section[data-device="0"]')

    def field(self, name):
        return self.focuser().find_element(By.CSS_SELECTOR, '[data-field="%s"]' % name)

    def wait_for(self, condition, what):
        WebDriverWait(self.driver, WAIT_S).until(lambda _: condition(), message=what)

    def open(self, path):
        self.driver.get(self.base + path)
        self.wait_for(lambda: self.field("position").text != "", "the live position")

    def position(self):
        text = self.field("position").text
        self.assertTrue(text.endswith(" steps"), text)
        return int(text.split()[0])

    def button(self, name):
        return self.focuser().find_element(By.CSS_SELECTOR, '[data-button="%s"]' % name)

    def chart(self, script):
        return self.driver.execute_script(
            "const g = document.querySelector('section[data-device=\"0\"]').chartView;"
            "return g ? " + script + " : null;")

    def test_moves_show_in_the_position(self):
        self.open("/setup/v1/focuser/0/setup")
        self.assertEqual(self.position(), 0)
        self.assertIn("NBF-SIM-0001", self.field("serialNumber").text)
        target = self.focuser().find_element(By.CSS_SELECTOR, '[data-input="target"]')
        target.clear()
        target.send_keys("400")
        self.focuser().find_element(By.CSS_SELECTOR, '[data-button="moveTo"]').click()
        self.wait_for(lambda: self.field("moving").text == "yes" or self.position() == 400, "the move starting")
        self.wait_for(lambda: self.position() == 400, "the position reaching 400")
        self.assertEqual(self.field("moving").text, "no")

        distance = self.focuser().find_element(By.CSS_SELECTOR, '[data-input="distance"]')
        distance.clear()
        distance.send_keys("-150")
        self.focuser().find_element(By.CSS_SELECTOR, '[data-button="moveBy"]').click()
        self.wait_for(lambda: self.position() == 250, "the position reaching 250")

        target.clear()
        target.send_keys("4000")
        self.focuser().find_element(By.CSS_SELECTOR, '[data-button="moveTo"]').click()
        self.wait_for(lambda: self.field("moving").text == "yes", "the long move starting")
        self.focuser().find_element(By.CSS_SELECTOR, '[data-button="halt"]').click()
        self.wait_for(lambda: self.field("moveMessage").text == "Halted.", "the halt answered")
        self.wait_for(lambda: self.field("moving").text == "no", "the focuser standing")
        self.assertLess(self.position(), 4000)

    def test_the_chart_shows_both_series_on_their_axes(self):
        self.open("/setup/v1/focuser/0/setup")
        target = self.focuser().find_element(By.CSS_SELECTOR, '[data-input="target"]')
        target.clear()
        target.send_keys("1500")
        self.button("moveTo").click()
        self.wait_for(lambda: self.position() == 1500, "the position reaching 1500")
        # A sample a second: the chart holds the move once the next ones are in.
        self.wait_for(lambda: "max 1500 steps" in self.field("positionRange").text, "the move in the history")
        low, high = self.chart("g.yAxisRange(0)")
        self.assertTrue(low <= 0 and high >= 1500, (low, high))  # the whole move on the position axis
        self.assertEqual(self.chart("g.getLabels()"), ["Time", "Position", "Temperature"])
        labels = self.focuser()
        self.assertEqual(labels.find_element(By.CSS_SELECTOR, ".dygraph-ylabel").text, "Position (steps)")
        self.assertEqual(labels.find_element(By.CSS_SELECTOR, ".dygraph-y2label").text, "Temperature (°C)")
        self.assertEqual(labels.find_element(By.CSS_SELECTOR, ".dygraph-xlabel").text, "Time")
        low, high = self.chart("g.yAxisRange(1)")
        self.assertTrue(low <= 25.0 <= high, (low, high))  # the simulator's 25.00 °C on its own axis
        ticks = [e.text for e in labels.find_elements(By.CSS_SELECTOR, ".dygraph-axis-label-x")]
        self.assertTrue(ticks and all(":" in t for t in ticks), ticks)  # times of day
        start, end = self.chart("g.xAxisRange().map(Number)")
        self.assertAlmostEqual(end - start, 5 * 60 * 1000, delta=1000)
        self.assertIn("°C", self.field("temperatureRange").text)
        Select(self.focuser().find_element(By.CSS_SELECTOR, '[data-input="span"]')).select_by_value("3600000")
        start, end = self.chart("g.xAxisRange().map(Number)")
        self.assertAlmostEqual(end - start, 60 * 60 * 1000, delta=1000)

    def test_sync_and_set_zero_wait_for_a_confirmation(self):
        self.open("/setup/v1/focuser/0/setup")
        self.wait_for(lambda: self.field("moving").text == "no", "the focuser standing")
        before = self.position()
        sync = self.focuser().find_element(By.CSS_SELECTOR, '[data-input="syncPosition"]')
        sync.clear()
        sync.send_keys("777")
        self.button("sync").click()
        confirm = self.field("confirm")
        self.assertTrue(confirm.is_displayed())
        self.assertIn("777 steps", self.field("confirmText").text)
        self.button("cancel").click()
        self.assertFalse(confirm.is_displayed())
        self.wait_for(lambda: self.field("moveMessage").text == "Nothing changed.", "the cancel said")
        self.assertEqual(self.position(), before)

        self.button("sync").click()
        self.button("confirm").click()
        self.wait_for(lambda: self.position() == 777, "the position synced to 777")
        self.assertEqual(self.field("moving").text, "no")

        self.button("zero").click()
        self.assertIn("0 steps", self.field("confirmText").text)
        self.assertEqual(self.position(), 777)
        self.button("confirm").click()
        self.wait_for(lambda: self.position() == 0, "the position set to zero")

    def test_links_lead_between_the_pages(self):
        self.open("/setup")
        self.driver.find_element(By.CSS_SELECTOR, 'nav a[data-link="0"]').click()
        self.wait_for(lambda: self.driver.current_url.endswith("/setup/v1/focuser/0/setup"), "the focuser's page")
        self.open("/setup/v1/focuser/0/setup")
        self.driver.find_element(By.CSS_SELECTOR, 'nav a[data-link="all"]').click()
        self.wait_for(lambda: self.driver.current_url.endswith("/setup"), "the server's page")
        self.open("/setup")
        self.field("title").click()
        self.wait_for(lambda: self.driver.current_url.endswith("/setup/v1/focuser/0/setup"), "the title's link")

    def test_the_units_and_the_status_fields_are_labelled(self):
        self.open("/setup/v1/focuser/0/setup")
        for name in ("temperature", "thermistor", "sensor"):
            self.wait_for(lambda: self.field(name).text.endswith(" °C"), name + " in °C")
        self.assertEqual(self.field("secondThermistor").text.endswith(" °C"), True)  # a generation-2 focuser
        position = Select(self.focuser().find_element(By.CSS_SELECTOR, '[data-status-field="position"]'))
        self.wait_for(lambda: len(position.options) > 0, "the status fields")
        self.assertEqual(position.first_selected_option.text, "statusInt10 (32-bit value at offset 10)")
        self.assertIn("statusByte8 (byte at offset 8)", [o.text for o in position.options])

    def test_without_the_chart_library_the_numbers_stay(self):
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/dygraph.min.js"]})
        try:
            self.open("/setup/v1/focuser/0/setup")
            self.wait_for(lambda: self.field("chartUnavailable").is_displayed(), "the chart said unavailable")
            self.assertIn("libjs-dygraphs", self.field("chartUnavailable").text)
            self.assertTrue(self.field("position").text.endswith(" steps"))
            self.assertIn("steps", self.field("positionRange").text)
        finally:
            self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})

    def test_a_setting_is_kept_across_a_reload(self):
        self.open("/setup")
        max_step = self.focuser().find_element(By.CSS_SELECTOR, '[data-setting="maxStep"]')
        self.wait_for(lambda: max_step.get_attribute("value") != "", "the settings")
        max_step.clear()
        max_step.send_keys("4321")
        name = self.focuser().find_element(By.CSS_SELECTOR, '[data-setting="name"]')
        name.clear()
        name.send_keys("<b>Left</b> & right")  # shown as text, never as markup
        Select(self.focuser().find_element(By.CSS_SELECTOR, '[data-status-field="stalled"]')).select_by_value(
            "statusShort16")
        self.focuser().find_element(By.CSS_SELECTOR, '[data-button="save"]').click()
        self.wait_for(lambda: self.field("settingsMessage").text == "Saved.", "the settings saved")

        self.driver.refresh()
        self.open("/setup")
        max_step = self.focuser().find_element(By.CSS_SELECTOR, '[data-setting="maxStep"]')
        self.wait_for(lambda: max_step.get_attribute("value") == "4321", "MaxStep kept")
        self.assertEqual(self.focuser().find_element(By.CSS_SELECTOR, '[data-setting="maxIncrement"]')
                         .get_attribute("value"), "4321")
        self.assertEqual(Select(self.focuser().find_element(By.CSS_SELECTOR, '[data-status-field="stalled"]'))
                         .first_selected_option.get_attribute("value"), "statusShort16")
        self.assertEqual(self.field("title").text, "<b>Left</b> & right (device 0)")
        self.assertEqual(self.focuser().find_elements(By.CSS_SELECTOR, '[data-field="title"] b'), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
