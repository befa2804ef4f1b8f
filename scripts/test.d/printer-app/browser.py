#!/usr/bin/env python3
"""Drives headless Chromium through its DevTools protocol (a small WebSocket client of our
own, the standard library only): opens pages, takes screenshots, changes a printer default
through the web interface's own form, presses a button, and walks every page of a site.

  browser.py CHROMIUM PROFILE_DIR screenshot URL FILE
  browser.py CHROMIUM PROFILE_DIR set-defaults URL NAME=VALUE... (checkboxes take on/off)
  browser.py CHROMIUM PROFILE_DIR press URL BUTTON_LABEL      (prints the page it leads to)
  browser.py CHROMIUM PROFILE_DIR text URL                    (prints the page's text)
  browser.py CHROMIUM PROFILE_DIR html URL                    (prints the page's HTML)
  browser.py CHROMIUM PROFILE_DIR crawl URL [--forbidden-ok]
      opens every page of URL's site reachable by links from URL, and after each one asks URL
      again; fails on a page that does not load with a status of 2xx (or 403, with
      --forbidden-ok: a page the user may not see) and when the server stops answering. Prints
      each page with its status and title.

--language=LANG anywhere among the arguments makes every request ask for LANG
(Accept-Language), as a browser set to that language does.
"""
import base64
import collections
import json
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


class DevTools:
    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            reply += chunk
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise RuntimeError("DevTools refused the WebSocket: " + reply[:200].decode(errors="replace"))
        self.buffer = reply.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _frame(self):
        first, second = self._read(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return first & 0x0F, self._read(length)

    def _message(self):
        parts = b""
        while True:
            opcode, payload = self._frame()
            if opcode in (0x1, 0x0):
                parts += payload
                if True:  # the protocol's messages come unfragmented or end with FIN
                    return json.loads(parts)
            # pings and others are ignored

    def call(self, method, **params):
        self.next_id += 1
        text = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        header = bytes([0x81])
        if len(text) < 126:
            header += bytes([0x80 | len(text)])
        elif len(text) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(text))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(text))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(text)))
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"script failed: {result['exceptionDetails']}")
        return result.get("result", {}).get("value")

    def load(self, url):
        self.call("Page.navigate", url=url)
        self.wait_loaded()

    def wait_loaded(self):
        for _ in range(300):
            time.sleep(0.1)
            try:
                if self.evaluate("document.readyState") == "complete":
                    return
            except RuntimeError:
                pass  # between two documents
        raise RuntimeError("the page did not load")


def start(chromium, profile):
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
             "--remote-debugging-port=0", "--window-size=1100,1400", "about:blank"]
    if os.geteuid() == 0:
        flags.insert(0, "--no-sandbox")  # Chromium's sandbox cannot run as root
    port_file = os.path.join(profile, "DevToolsActivePort")
    if os.path.exists(port_file):
        os.remove(port_file)  # a previous run's
    process = subprocess.Popen([chromium] + flags, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(profile, "chromium.log"), "w"))
    try:
        return process, connect(process, profile, port_file)
    except BaseException:
        process.terminate()  # never leave a browser behind
        process.wait(timeout=30)
        raise


def connect(process, profile, port_file):
    for _ in range(300):
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) >= 2:
                break
        if process.poll() is not None:
            raise RuntimeError("Chromium exited; see " + os.path.join(profile, "chromium.log"))
        time.sleep(0.1)
    else:
        raise RuntimeError("Chromium did not open its DevTools port")
    port = int(lines[0])
    targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json"))
    page = next(t for t in targets if t.get("type") == "page")
    path = page["webSocketDebuggerUrl"].split(str(port), 1)[1]
    return DevTools(port, path)


def answers(url, headers):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=30) as r:
            return r.status == 200
    except (urllib.error.URLError, OSError):
        return False


def crawl(tools, start_url, forbidden_ok):
    headers = {}
    site = urllib.parse.urlsplit(start_url)
    queue, seen, broken = collections.deque([start_url]), {start_url}, []
    while queue:
        url = queue.popleft()
        tools.load(url)
        status = tools.evaluate("performance.getEntriesByType('navigation')[0].responseStatus")
        title = tools.evaluate("document.title")
        print(f"{status} {url} {title}")
        if not (200 <= status < 300 or (forbidden_ok and status == 403)):
            broken.append(f"{url}: status {status}")
        if not answers(start_url, headers):
            sys.exit(f"the server stopped answering after {url}")
        links = tools.evaluate("Array.from(document.querySelectorAll('a[href]'), a => a.href)")
        for link in links or []:
            link = urllib.parse.urldefrag(link)[0]
            parts = urllib.parse.urlsplit(link)
            if parts.scheme == site.scheme and parts.netloc == site.netloc and link not in seen:
                seen.add(link)
                queue.append(link)
    if broken:
        sys.exit("pages that do not load: " + "; ".join(broken))


def main():
    languages = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--language=")]
    sys.argv = [a for a in sys.argv if not a.startswith("--language=")]
    chromium, profile, command, url = sys.argv[1:5]
    process, tools = start(chromium, profile)
    try:
        tools.call("Page.enable")
        if languages:
            tools.call("Network.enable")
            tools.call("Network.setExtraHTTPHeaders", headers={"Accept-Language": languages[-1]})
        if command == "crawl":
            crawl(tools, url, "--forbidden-ok" in sys.argv[5:])
            return
        tools.load(url)
        if command == "press":
            label = json.dumps(sys.argv[5])
            found = tools.evaluate(f"""(() => {{
              const b = Array.from(document.querySelectorAll('input[type=submit],button'))
                .find(e => (e.value || e.textContent).trim() === {label});
              if (!b) return false;
              b.click();
              return true; }})()""")
            if not found:
                raise RuntimeError(f"the page has no button {sys.argv[5]}")
            time.sleep(0.5)
            tools.wait_loaded()
            print(tools.evaluate("document.body.innerText"))
        elif command == "text":
            print(tools.evaluate("document.body.innerText"))
        elif command == "html":
            print(tools.evaluate("document.documentElement.outerHTML"))
        elif command == "screenshot":
            shot = tools.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)
            open(sys.argv[5], "wb").write(base64.b64decode(shot["data"]))
            print(tools.evaluate("document.title"))
        elif command == "set-defaults":
            for pair in sys.argv[5:]:
                name, value = pair.split("=", 1)
                found = tools.evaluate(f"""(() => {{
                  const e = document.querySelector('[name="{name}"]');
                  if (!e) return false;
                  if (e.type === 'checkbox') e.checked = {json.dumps(value)} === 'on';
                  else e.value = {json.dumps(value)};
                  return true; }})()""")
                if not found:
                    raise RuntimeError(f"the form has no field {name}")
            tools.evaluate("document.querySelector('input[type=submit]').click(); true")
            time.sleep(0.5)
            tools.wait_loaded()
            print(tools.evaluate("document.body.innerText"))
    finally:
        process.terminate()
        process.wait(timeout=30)


if __name__ == "__main__":
    main()
