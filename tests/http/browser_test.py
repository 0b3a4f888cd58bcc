"""The live page in Debian's headless Chromium, driven by Selenium, against a
gateway with simulated scales: the weights show, a load change reaches its
tile, zero from the page reaches the scale, a wrong token is refused, and
the page comes back when the gateway restarts. Leaves screenshots in
KOLVAR_SCREENSHOT_DIR."""

import os
import re
import sys
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import TOKEN, wait_for  # noqa: E402

CHROMIUM = os.environ.get("KOLVAR_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("KOLVAR_CHROMEDRIVER", "/usr/bin/chromedriver")
SHOTS = os.environ.get("KOLVAR_SCREENSHOT_DIR", os.getcwd())


def digits(shown):
    """ "6.61 lb" -> "6.61" """
    return shown.split()[0]


class LivePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = harness.Folder()
        cls.broker = cls.sims = cls.gw = cls.driver = None
        try:
            cls.start()
        except BaseException:
            # unittest skips tearDownClass when this fails.
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls):
        cls.broker = harness.Broker(cls.folder.path)
        cls.sims = {"dock-1": harness.Sim(12.5), "dock-2": harness.Sim(0.4)}
        scales = {name: f'link = "tcp-client"\nhost = "127.0.0.1"\nport = {sim.port}'
                  for name, sim in cls.sims.items()}
        scales["returns"] = 'link = "simulated"\nload = 2.5'
        cls.gw = harness.Gateway(cls.folder.path, cls.broker.port, scales)
        cls.gw.start()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu",
                    "--disable-dev-shm-usage", "--window-size=1280,900",
                    "--user-data-dir=" + os.path.join(cls.folder.path, "chromium")):
            options.add_argument(arg)
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        cls.driver.get(cls.gw.url + "/")

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.driver:
                cls.driver.quit()
            if cls.gw:
                cls.gw.stop()
        finally:
            for sim in (cls.sims or {}).values():
                sim.stop()
            if cls.broker:
                cls.broker.stop()
            cls.folder.cleanup()

    def tile(self, name):
        return self.driver.find_element(By.ID, "tile-" + name)

    def text(self, name, part):
        return self.tile(name).find_element(By.CSS_SELECTOR, "." + part).text

    def wait_weight(self, name, value, seconds):
        wait_for(f"{name}'s tile showing {value}", seconds,
                 lambda: self.text(name, "value") == value)

    def enter_token(self, token):
        field = self.driver.find_element(By.ID, "token")
        field.clear()
        field.send_keys(token, Keys.ENTER)

    def test_1_every_scale_shows_its_weight_units_status_and_link(self):
        for name, sim in self.sims.items():
            shown, _ = sim.type("show")
            self.wait_weight(name, digits(shown), 10)
            self.assertEqual(self.text(name, "units"), shown.split()[1])
            self.assertEqual(self.text(name, "link"), "Link up")
        self.wait_weight("returns", "5.51", 10)
        self.assertIn("Stable", self.text("returns", "status"))
        self.assertIn("updated", self.text("returns", "meta"))
        self.assertIn("simulated", self.text("returns", "meta"))
        self.assertFalse(self.driver.find_element(By.ID, "banner").is_displayed())

    def test_2_a_load_change_reaches_its_tile_within_a_second(self):
        for load in ("20", "7.25"):
            shown, _ = self.sims["dock-1"].type("load " + load)
            self.wait_weight("dock-1", digits(shown), 1.0)
        # Over capacity the scale shows no number, and the tile says why.
        self.sims["dock-1"].type("over")
        self.wait_weight("dock-1", "Over capacity", 1.0)
        self.assertIn("Over capacity", self.text("dock-1", "status"))
        shown, _ = self.sims["dock-1"].type("load 7.25")
        self.wait_weight("dock-1", digits(shown), 1.0)

    def test_3_a_wrong_token_is_refused_plainly(self):
        self.enter_token("not-the-token-0123456789")
        wait_for("the refusal", 10, lambda: "Wrong token" in
                 self.driver.find_element(By.ID, "message").text)
        self.assertIn("bad", self.driver.find_element(By.ID, "message").get_attribute("class"))
        zero = self.tile("dock-2").find_element(By.CSS_SELECTOR, "button[data-command=zero]")
        self.assertFalse(zero.is_displayed())

    def test_4_zero_from_the_keyboard_reaches_the_scale(self):
        self.enter_token(TOKEN)
        wait_for("the token accepted", 10, lambda: "Token accepted" in
                 self.driver.find_element(By.ID, "message").text)
        _, before = self.sims["dock-2"].type("show")
        self.assertTrue(before.startswith("scale: 0.4 kg gross"), before)
        # Tab to dock-2's Zero button and press Enter, as a keyboard user.
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.click()

        def focus_on_zero():
            active = self.driver.switch_to.active_element
            if (active.get_attribute("data-command") == "zero"
                    and "dock-2" in (active.get_attribute("aria-label") or "")):
                return active
            active.send_keys(Keys.TAB)
        zero = wait_for("keyboard focus on dock-2's Zero", 10, focus_on_zero, interval=0)
        zero.send_keys(Keys.ENTER)
        wait_for("the page saying it zeroed", 10,
                 lambda: self.text("dock-2", "reply") == "Zeroed")
        seen = []

        def scale_at_zero():
            seen.append(self.sims["dock-2"].type("show")[1])
            return seen[-1].startswith("scale: 0 kg gross")
        try:
            wait_for("the scale at zero", 10, scale_at_zero, interval=0.2)
        except AssertionError as e:
            raise AssertionError(f"{e}; it said {seen[-1:]}") from None
        wait_for("the tile at zero", 10, lambda: "At zero" in self.text("dock-2", "status"))
        self.wait_weight("dock-2", "0.00", 10)
        self.screenshots()

    def screenshots(self):
        os.makedirs(SHOTS, exist_ok=True)
        self.sims["dock-1"].type("load 48.6")
        self.wait_weight("dock-1", "107.14", 10)
        self.driver.execute_script("document.activeElement.blur()")
        self.driver.set_window_size(1280, 720)
        self.driver.save_screenshot(os.path.join(SHOTS, "kolvar-page.png"))
        self.driver.set_window_size(400, 900)
        self.driver.save_screenshot(os.path.join(SHOTS, "kolvar-page-phone.png"))
        self.driver.set_window_size(1280, 900)

    def test_5_the_page_says_so_when_the_gateway_is_gone_and_comes_back(self):
        banner = self.driver.find_element(By.ID, "banner")
        self.gw.stop()
        wait_for("the unreachable banner", 15, lambda: banner.is_displayed()
                 and "cannot be reached" in banner.text)
        self.driver.save_screenshot(os.path.join(SHOTS, "kolvar-page-unreachable.png"))
        shown, _ = self.sims["dock-1"].type("load 3")
        self.gw.start()
        wait_for("the banner gone", 15, lambda: not banner.is_displayed())
        self.wait_weight("dock-1", digits(shown), 15)
        self.assertEqual(self.text("dock-1", "link"), "Link up")
        self.assertTrue(re.search(r"Live", self.driver.find_element(By.ID, "connection").text))


if __name__ == "__main__":
    unittest.main(verbosity=2)
