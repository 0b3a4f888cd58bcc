"""The gateway's HTTP API with a plain HTTP client: every route, bad input
and the token rules, against a real mosquitto and simulated scales."""

import http.client
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import TOKEN, get_json, post_json, request, wait_for  # noqa: E402

world = {}


def setUpModule():
    world["folder"] = harness.Folder()
    try:
        world["broker"] = harness.Broker(world["folder"].path)
        world["sim"] = harness.Sim(1)
        world["gw"] = harness.Gateway(world["folder"].path, world["broker"].port, {
            "lane-a": f'link = "tcp-client"\nhost = "127.0.0.1"\nport = {world["sim"].port}',
            "lane-b": 'link = "simulated"\nload = 2.5',
        })
        world["gw"].start()
    except BaseException:
        # unittest skips tearDownModule when this fails.
        tearDownModule()
        raise


def tearDownModule():
    try:
        for key in ("gw", "sim", "broker"):
            if key in world:
                world.pop(key).stop()
    finally:
        world["folder"].cleanup()


def url(path):
    return world["gw"].url + path


class EventStream:
    """/api/events read as the server-sent events it is."""

    def __init__(self, path="/api/events", headers=None):
        gw = world["gw"]
        self.connection = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=10)
        self.connection.request("GET", path, headers=headers or {})
        self.response = self.connection.getresponse()

    def next_event(self):
        kind, data = None, None
        while True:
            line = self.response.readline().decode()
            if line == "":
                raise AssertionError("the event stream ended")
            line = line.rstrip("\n")
            if line.startswith("event: "):
                kind = line[len("event: "):]
            elif line.startswith("data: "):
                data = json.loads(line[len("data: "):])
            elif line == "" and kind:
                return kind, data

    def close(self):
        self.connection.close()


class Routes(unittest.TestCase):
    def test_the_page_and_its_files_come_from_the_gateway(self):
        for path, kind in [("/", "text/html"), ("/app.js", "text/javascript"),
                           ("/style.css", "text/css")]:
            status, headers, body = request(url(path))
            self.assertEqual(status, 200, path)
            self.assertTrue(headers["Content-Type"].startswith(kind), headers["Content-Type"])
            self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
            self.assertNotIn("http://", body.replace("http://127", ""), path)
        self.assertIn('<script src="/app.js"', request(url("/"))[2])

    def test_scales_lists_every_scale_with_its_reading_and_counters(self):
        status, body = get_json(url("/api/scales"))
        self.assertEqual(status, 200)
        self.assertIn("time", body)
        scales = {s["name"]: s for s in body["scales"]}
        self.assertEqual(sorted(scales), ["lane-a", "lane-b"])
        for s in scales.values():
            self.assertEqual(s["state"], "online")
            self.assertTrue(s["serving"])
            for key in ("weight", "units", "weight_text", "status", "flags", "resolution",
                        "time", "sequence"):
                self.assertIn(key, s["reading"], key)
            self.assertGreaterEqual(s["counters"]["readings"], 1)
            self.assertEqual(s["last_event"]["event"], "opened")
        self.assertEqual(scales["lane-a"]["link"], f"tcp-client 127.0.0.1:{world['sim'].port}")
        self.assertEqual(scales["lane-b"]["link"], "simulated")

    def test_one_scale_and_an_unknown_one(self):
        status, body = get_json(url("/api/scales/lane-b"))
        self.assertEqual(status, 200)
        self.assertEqual(body["name"], "lane-b")
        self.assertEqual(body["link"], "simulated")
        self.assertTrue(body["reading"]["weight_text"].strip())
        for path in ("/api/scales/nope", "/api/scales/nope/zero"):
            status, body = (get_json(url(path)) if path.count("/") == 3
                            else post_json(url(path), token=TOKEN))
            self.assertEqual(status, 404, path)
            self.assertIn('no scale named "nope"', body["error"])
            self.assertIn("lane-a, lane-b", body["error"])

    def test_every_command_answers_as_over_mqtt(self):
        cases = [
            ("zero", "", {"command": "zero", "ok": True}),
            ("tare", "", {"command": "tare", "ok": True}),
            ("units", "", {"command": "units", "ok": True}),
            ("units", "", {"command": "units", "ok": True}),  # back to the first units
            ("weigh", '{"resolution": "high"}', {"command": "weigh", "ok": True,
                                                 "resolution": "high"}),
            ("weigh", "{}", {"command": "weigh", "ok": True, "resolution": "standard"}),
        ]
        for command, body, expected in cases:
            with self.subTest(command=command, body=body):
                status, reply = post_json(url("/api/scales/lane-b/" + command), body,
                                          token=TOKEN)
                self.assertEqual(status, 200, reply)
                for key, value in expected.items():
                    self.assertEqual(reply[key], value, reply)
        # The id comes back first, byte for byte.
        status, _, text = request(url("/api/scales/lane-b/weigh"), method="POST",
                                  body='{"id": 12345678901234567890123}', token=TOKEN)
        self.assertEqual(status, 200, text)
        self.assertTrue(text.startswith('{"id":12345678901234567890123,"command":"weigh"'), text)

    def test_bad_input_is_refused_with_a_reason(self):
        huge = "{" + '"id": "' + "x" * (1 << 20) + '"}'
        cases = [
            ("POST", "/api/scales/lane-b/zero", huge, {}, 413, "larger than 4096 bytes"),
            ("POST", "/api/scales/lane-b/zero", "{not json", {}, 400, "not a JSON object"),
            ("POST", "/api/scales/lane-b/zero", "[1, 2]", {}, 400, "not a JSON object"),
            ("POST", "/api/scales/lane-b/zero", '{"command": "tare"}', {}, 400,
             "the path says zero"),
            ("POST", "/api/scales/lane-b/zero", '{"colour": "red"}', {}, 400,
             'unknown key "colour"'),
            ("POST", "/api/scales/lane-b/zero", '{"resolution": "high"}', {}, 400,
             "goes with weigh only"),
            ("POST", "/api/scales/lane-b/weigh", '{"resolution": "fine"}', {}, 400,
             '"resolution" must be'),
            ("POST", "/api/scales/lane-b/weigh", '{"id": 1, "id": 2}', {}, 400,
             "names a key twice"),
            ("POST", "/api/scales/lane-b/explode", "", {}, 404, "the commands are zero"),
            ("GET", "/api/scales/lane-b/zero", None, {}, 405, "a command is a POST"),
            ("GET", "/api/nothing", None, {}, 404, "no such page"),
            ("GET", "/api/scales", None, {f"X-Filler-{i}": "1" for i in range(100)}, 431,
             "more than 64 headers"),
            ("GET", "/api/scales/" + "a" * 10000, None, {}, 414, "too long"),
        ]
        for method, path, body, headers, status, words in cases:
            with self.subTest(method=method, path=path[:40], body=(body or "")[:30]):
                got, _, text = request(url(path), method=method, body=body, token=TOKEN,
                                       headers=headers)
                self.assertEqual(got, status, text[:200])
                self.assertIn(words, json.loads(text)["error"])
        # The gateway serves on after all of that.
        self.assertEqual(get_json(url("/api/scales"))[0], 200)

    def test_header_lines_without_end_cost_the_gateway_no_memory(self):
        def rss_kib():
            with open(f"/proc/{world['gw'].process.pid}/status") as f:
                return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
        before = rss_kib()
        flood = socket.create_connection(("127.0.0.1", world["gw"].port), timeout=20)
        flood.sendall(b"GET /api/scales HTTP/1.1\r\nHost: x\r\n")
        lines = b"X-Filler: 1\r\n" * 8192
        sent = 0
        try:
            while sent < 64 << 20:
                flood.sendall(lines)
                sent += len(lines)
        except OSError:
            pass
        # The connection ends (the library gives up on the head it has),
        # and the gateway kept none of the rest.
        flood.settimeout(20)
        try:
            while flood.recv(65536):
                pass
        except OSError:
            pass
        flood.close()
        self.assertLess(rss_kib() - before, 32 << 10, f"after {sent} bytes of headers")
        self.assertEqual(get_json(url("/api/scales"))[0], 200)

    def test_commands_need_the_token_and_reads_do_not(self):
        path = url("/api/scales/lane-b/zero")
        cases = [
            ({}, 401, "commands need the gateway's token"),
            ({"Authorization": "Bearer wrong-token-0000000000"}, 401, "not the gateway's"),
            ({"Authorization": "Bearer " + TOKEN[:-1]}, 401, "not the gateway's"),
            ({"Authorization": "Bearer " + TOKEN + "x"}, 401, "not the gateway's"),
            ({"Authorization": "Basic " + TOKEN}, 401, "need the gateway's token"),
            ({"Authorization": "Bearer "}, 401, "need the gateway's token"),
            ({"Authorization": "bearer " + TOKEN}, 200, None),
        ]
        for headers, status, words in cases:
            with self.subTest(headers=headers):
                got, answer_headers, text = request(path, method="POST", body="",
                                                    headers=headers)
                self.assertEqual(got, status, text)
                if words:
                    self.assertIn(words, json.loads(text)["error"])
                    self.assertTrue(answer_headers["WWW-Authenticate"].startswith("Bearer"))
        # A token in the address is not taken for a command.
        self.assertEqual(request(path + "?token=" + TOKEN, method="POST", body="")[0], 401)
        self.assertEqual(request(url("/api/token"), token=TOKEN)[0], 204)
        self.assertEqual(request(url("/api/token"), token="wrong-token-0000000000")[0], 401)
        self.assertEqual(get_json(url("/api/scales"))[0], 200)
        # Refusals are logged, and the token never.
        time.sleep(0.1)
        self.assertIn("wrong token", world["gw"].log.text())
        self.assertNotIn(TOKEN, world["gw"].log.text())

    def test_events_carry_readings_as_they_happen(self):
        stream = EventStream()
        try:
            kind, snapshot = stream.next_event()
            self.assertEqual(kind, "snapshot")
            self.assertEqual([s["name"] for s in snapshot["scales"]], ["lane-a", "lane-b"])
            shown, _ = world["sim"].type("load 4")
            digits = shown.split()[0]

            def reading_of_lane_a():
                kind, data = stream.next_event()
                return (kind == "reading" and data["scale"] == "lane-a"
                        and data["reading"]["weight_text"].strip().startswith(digits))
            wait_for("a reading of " + shown + " on the stream", 10, reading_of_lane_a)
        finally:
            stream.close()
            world["sim"].type("load 1")

    def test_a_client_that_does_not_read_holds_up_no_one(self):
        # Streams that never read, and more than the gateway serves: the
        # last are refused, and readings reach a client that does read.
        idle = []
        try:
            refused = None
            for _ in range(40):
                s = EventStream()
                if s.response.status == 503:
                    refused = json.loads(s.response.read().decode())
                    s.close()
                    break
                idle.append(s)
            self.assertIsNotNone(refused, "every stream was taken")
            self.assertIn("event streams are open", refused["error"])
            idle.pop().close()

            def free_stream():
                s = EventStream()
                if s.response.status == 200:
                    return s
                s.close()
            # The gateway notices the closed one at its next keep-alive.
            reader = wait_for("a stream freed", 15, free_stream, interval=0.5)
            idle.append(reader)
            self.assertEqual(reader.next_event()[0], "snapshot")
            shown, _ = world["sim"].type("load 6")
            digits = shown.split()[0]

            def arrived():
                kind, data = reader.next_event()
                return kind == "reading" and data["reading"]["weight_text"].strip().startswith(
                    digits)
            wait_for("a reading for the client that reads", 10, arrived)
            self.assertEqual(get_json(url("/api/scales"))[0], 200)
        finally:
            for s in idle:
                s.close()
            world["sim"].type("load 1")


class Configurations(unittest.TestCase):
    """Gateways of their own, for the rules that the configuration sets."""

    def gateway(self, http_extra="", token=TOKEN):
        folder = harness.Folder()
        self.addCleanup(folder.cleanup)
        gw = harness.Gateway(folder.path, world["broker"].port,
                             {"solo": 'link = "simulated"\nload = 1'}, http_extra, token)
        return gw

    def test_reads_can_need_the_token_too(self):
        gw = self.gateway('reads = "token"')
        gw.start()
        self.addCleanup(gw.stop)
        self.assertEqual(request(gw.url + "/api/scales")[0], 401)
        self.assertEqual(request(gw.url + "/api/scales/solo")[0], 401)
        self.assertEqual(request(gw.url + "/api/events")[0], 401)
        self.assertEqual(request(gw.url + "/api/scales", token=TOKEN)[0], 200)
        # An EventSource cannot send a header: the stream takes the token in
        # its address.
        stream = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=10)
        stream.request("GET", "/api/events?token=" + TOKEN)
        response = stream.getresponse()
        self.assertEqual(response.status, 200)
        self.assertEqual(response.readline().decode(), "retry: 2000\n")
        stream.close()
        # The page is open: it asks for the token.
        self.assertEqual(request(gw.url + "/")[0], 200)

    def test_without_a_token_file_commands_are_off(self):
        gw = self.gateway(token=None)
        gw.start()
        self.addCleanup(gw.stop)
        status, body = post_json(gw.url + "/api/scales/solo/zero", token=TOKEN)
        self.assertEqual(status, 403)
        self.assertIn("names no token_file", body["error"])

    def test_a_reload_takes_a_new_token(self):
        gw = self.gateway()
        gw.start()
        self.addCleanup(gw.stop)
        self.assertEqual(request(gw.url + "/api/token", token=TOKEN)[0], 204)
        gw.write_token("the-next-token-a1b2c3d4e5")
        gw.reload()
        wait_for("the new token taken", 10,
                 lambda: request(gw.url + "/api/token", token="the-next-token-a1b2c3d4e5")[0]
                 == 204)
        self.assertEqual(request(gw.url + "/api/token", token=TOKEN)[0], 401)

    def test_files_and_settings_the_gateway_refuses(self):
        folder = harness.Folder()
        self.addCleanup(folder.cleanup)
        token = os.path.join(folder.path, "open.token")
        with open(token, "w") as f:
            f.write(TOKEN + "\n")
        os.chmod(token, 0o644)
        short = os.path.join(folder.path, "short.token")
        fd = os.open(short, os.O_WRONLY | os.O_CREAT, 0o600)
        os.write(fd, b"abc\n")
        os.close(fd)
        cases = [
            ('token_file = "open.token"', "chmod 600"),
            ('token_file = "short.token"', "shorter than 16 characters"),
            ('token_file = "missing.token"', "cannot read the token file"),
            ('reads = "token"', 'reads = "token" needs a token_file'),
            ('reads = "maybe"', 'reads must be "open"'),
            ('cert_file = "open.token"', "cert_file and key_file go together"),
            ("port = 0", "port must be a whole number from 1 to 65535"),
            ("colour = 1", 'unknown key "colour"'),
        ]
        config = os.path.join(folder.path, "gateway.toml")
        for line, words in cases:
            with self.subTest(line=line):
                with open(config, "w") as f:
                    f.write(f'[http]\n{line}\n\n[scale.solo]\nlink = "simulated"\n')
                run = subprocess.run([harness.PROGRAM, "gateway", "--check", config],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(words, run.stderr)
                self.assertRegex(run.stderr, r"gateway\.toml:[12]: \[http\]: ")

    def test_https_with_a_certificate_and_key(self):
        gw = self.gateway('cert_file = "http.crt"\nkey_file = "http.key"')
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", os.path.join(gw.folder, "http.key"),
                        "-out", os.path.join(gw.folder, "http.crt")],
                       check=True, capture_output=True, timeout=60)
        os.chmod(os.path.join(gw.folder, "http.key"), 0o600)
        gw.start(wait_online=False)
        self.addCleanup(gw.stop)
        self.assertIn("https://127.0.0.1:", gw.log.text())
        context = ssl.create_default_context(cafile=os.path.join(gw.folder, "http.crt"))
        https = f"https://127.0.0.1:{gw.port}"

        def fetch(path, **kw):
            req = urllib.request.Request(https + path, **kw)
            try:
                with urllib.request.urlopen(req, context=context, timeout=15) as r:
                    return r.status, r.read().decode()
            except urllib.error.HTTPError as e:
                return e.code, e.read().decode()
        self.assertEqual(fetch("/")[0], 200)
        status, body = fetch("/api/scales/solo")
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["name"], "solo")
        self.assertEqual(fetch("/api/token", headers={"Authorization": "Bearer " + TOKEN})[0],
                         204)
        # Plain HTTP on the TLS port gets no page.
        self.assertRaises(Exception, lambda: request(f"http://127.0.0.1:{gw.port}/", timeout=5))

    def test_a_port_that_is_taken_stops_the_gateway_with_a_reason(self):
        gw = self.gateway()
        other = gw_first = self.gateway()
        gw_first.start()
        self.addCleanup(gw_first.stop)
        gw.port = other.port
        gw.write_config()
        run = subprocess.run([harness.PROGRAM, "gateway", gw.config], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertIn(f"cannot listen on 127.0.0.1 port {other.port}", run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
