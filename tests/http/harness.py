"""A gateway with a real mosquitto, simulated scales on TCP (kolvar sim, whose
load the tests change) and one simulated inside the gateway, for the HTTP
tests. Paths come from the environment that CTest sets."""

import json
import os
import queue
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

PROGRAM = os.environ["KOLVAR_PROGRAM"]
MOSQUITTO = os.environ["KOLVAR_MOSQUITTO"]
TOKEN = "test-token-5f0c2b9e41d7a3c8"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, seconds, check, interval=0.02):
    """check() until it gives a true value, or fail saying what did not come."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        try:
            value = check()
            if value:
                return value
        except Exception as e:  # the thing may not be there yet
            last = e
        if time.monotonic() > deadline:
            raise AssertionError(
                f"{what} did not happen within {seconds} s"
                + (f" (last error: {last})" if last else ""))
        time.sleep(interval)


class Lines:
    """The lines a child writes, read on a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self._queue = queue.Queue()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.rstrip("\n"))
            self._queue.put(line.rstrip("\n"))

    def wait(self, pattern, seconds=10):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line matching {pattern!r} within {seconds} s; "
                                     f"got {self.lines[-5:]}")
            try:
                line = self._queue.get(timeout=left)
            except queue.Empty:
                continue
            match = re.search(pattern, line)
            if match:
                return match

    def text(self):
        return "\n".join(self.lines)


class Sim:
    """kolvar sim on a TCP port, its load changed through its standard input."""

    def __init__(self, load_kg):
        self.process = subprocess.Popen(
            [PROGRAM, "sim", "--tcp-server", "0", "--settle", "0", "--load", str(load_kg)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, env=dict(os.environ, LC_ALL="C"))
        self.output = Lines(self.process.stdout)
        self.port = int(self.output.wait(r"on TCP 127\.0\.0\.1:(\d+)").group(1))

    def type(self, line):
        """Types a line; gives what the scale now shows ("6.61 lb")."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        match = self.output.wait(r"^scale: .* showing (\S+ [^,\s]+)")
        return match.group(1), match.group(0)

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(10)
        self.output.thread.join(5)
        self.process.stdout.close()


class Broker:
    def __init__(self, folder):
        self.port = free_port()
        conf = os.path.join(folder, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n")
        self.process = subprocess.Popen([MOSQUITTO, "-c", conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("mosquitto listening", 10,
                 lambda: socket.create_connection(("127.0.0.1", self.port), 0.2).close() or True)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Gateway:
    """kolvar gateway with an [http] table, on ports that stay the same across
    restarts."""

    def __init__(self, folder, broker_port, scales, http_extra="", token=TOKEN):
        self.folder = folder
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.config = os.path.join(folder, "gateway.toml")
        self.token_file = os.path.join(folder, "http.token")
        self.token = token
        if token is not None:
            self.write_token(token)
        self.scales = scales
        self.broker_port = broker_port
        self.http_extra = http_extra
        self.write_config()
        self.process = None
        self.log = None

    def write_token(self, token):
        fd = os.open(self.token_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(token + "\n")
        self.token = token

    def write_config(self):
        text = (f'[broker]\nhost = "127.0.0.1"\nport = {self.broker_port}\n'
                f'client_id = "http-test-{self.port}"\n\n'
                f'[http]\nport = {self.port}\n')
        if self.token is not None:
            text += 'token_file = "http.token"\n'
        text += self.http_extra + "\n"
        for name, link in self.scales.items():
            text += f"[scale.{name}]\n{link}\n\n"
        with open(self.config, "w") as f:
            f.write(text)

    def start(self, wait_online=True):
        self.process = subprocess.Popen([PROGRAM, "gateway", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True, env=dict(os.environ, LC_ALL="C"))
        self.log = Lines(self.process.stderr)
        self.log.wait(r"http: serving")
        if wait_online:
            wait_for("every scale online with a reading", 15, self.all_online)

    def all_online(self):
        scales = get_json(self.url + "/api/scales", token=self.token)[1]["scales"]
        return all(s["state"] == "online" and s["reading"] for s in scales)

    def reload(self):
        self.process.send_signal(signal.SIGHUP)
        self.log.wait(r"reloaded")

    def stop(self):
        if not self.process:
            return
        running = self.process.poll() is None
        if running:
            self.process.terminate()
            self.process.wait(15)
        self.log.thread.join(5)
        self.process.stderr.close()
        # SIGTERM ends it with status 0 (a sanitizer's report would not).
        if running and self.process.returncode != 0:
            raise AssertionError(f"the gateway ended with status {self.process.returncode}:\n"
                                 + "\n".join(self.log.lines[-30:]))


def request(url, method="GET", body=None, headers=None, token=None, timeout=15):
    """(status, headers, body text) of one request; HTTP errors are answers too."""
    headers = dict(headers or {})
    if token:
        headers["Authorization"] = "Bearer " + token
    data = body.encode() if isinstance(body, str) else body
    req = urllib.request.Request(url, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.headers, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode()


def get_json(url, token=None):
    status, _, text = request(url, token=token)
    return status, json.loads(text)


def post_json(url, body="", token=None, headers=None):
    status, _, text = request(url, method="POST", body=body, token=token, headers=headers)
    return status, json.loads(text)


class Folder:
    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="kolvar-http-")
        self.path = self._dir.name

    def cleanup(self):
        self._dir.cleanup()
