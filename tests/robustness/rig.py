"""The robustness checks' common ground: the real server binary in a private
mount namespace whose home directory is a temporary one, a keep-alive HTTP
client that speaks the API, and the checks of a workspace's files on disk.

Only the standard library; every check script imports this module.
"""
import argparse
import base64
import http.client
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import uuid

TEST_IMAGES = os.path.normpath(
    os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "testdata", "images"))
IMAGE_DOCUMENT = "imageinfo.json"
STAGING_SUFFIX = ".importing"


class CheckFailed(Exception):
    """A promise the server did not keep."""


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def real_home():
    return pwd.getpwuid(os.geteuid()).pw_dir


class Server:
    """The server, started as `unshare -m` with `home` bound over the real
    home directory (the server finds its documents through the password
    database, never $HOME). `namespace_setup` is shell run inside the
    namespace before the server starts, e.g. to mount a small tmpfs.

    unshare and sh exec in turn, so the process started is the server."""

    def __init__(self, binary, home, port=None, namespace_setup="", e2e_mode=True, env=None):
        self.binary = binary
        self.home = home
        self.port = port or free_port()
        self.namespace_setup = namespace_setup
        self.e2e_mode = e2e_mode
        self.env = env
        self.process = None
        self.log_dir = tempfile.mkdtemp(prefix="tolva-server-log-")
        self.starts = 0

    def start(self, timeout=30):
        self.starts += 1
        self.stdout_path = os.path.join(self.log_dir, f"stdout.{self.starts}")
        self.stderr_path = os.path.join(self.log_dir, f"stderr.{self.starts}")
        script = 'mount --bind "$1" "$2" && shift 2 && ' + (
            self.namespace_setup + " && " if self.namespace_setup else "") + 'exec "$@"'
        args = ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                self.home, real_home(), self.binary, str(self.port)]
        if self.e2e_mode:
            args.append("run-under-qa-rig")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=err, env=self.env)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "http server started on" in self.stdout():
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        raise CheckFailed(f"the server did not start: {self.stdout()[-2000:]}"
                          f"{self.stderr()[-2000:]}")

    def _read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def stdout(self):
        return self._read(self.stdout_path)

    def stderr(self):
        return self._read(self.stderr_path)

    def console(self):
        """Both streams of every start so far."""
        text = ""
        for n in range(1, self.starts + 1):
            for name in ("stdout", "stderr"):
                text += self._read(os.path.join(self.log_dir, f"{name}.{n}"))
        return text

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def kill(self, sig=signal.SIGKILL):
        if self.alive():
            self.process.send_signal(sig)
        if self.process is not None:
            self.process.wait(timeout=30)

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def heap_in_use_kib(self):
        return heap_in_use_kib(self.process.pid, self.stderr)

    def close(self):
        self.kill()
        shutil.rmtree(self.log_dir, ignore_errors=True)


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"{self.status} {self.body[:300]!r}"


RETRYABLE = (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError,
             ConnectionAbortedError)


class Client:
    """One keep-alive connection. A connection the server closed while it was
    idle (it gives way to a waiting client when all ten slots are taken) is
    reopened and the request sent again: such a connection never had a byte
    of the new request read, so nothing was done twice."""

    def __init__(self, port, auth=None, timeout=120):
        self.port = port
        self.auth = auth
        self.timeout = timeout
        self.connection = None
        self.reconnects = 0

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None

    def request(self, method, path, body=None, headers=None):
        all_headers = dict(headers or {})
        if self.auth:
            all_headers.setdefault("Authorization", self.auth)
        for attempt in range(3):
            if self.connection is None:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port,
                                                             timeout=self.timeout)
            try:
                self.connection.request(method, path, body=body, headers=all_headers)
                response = self.connection.getresponse()
                data = response.read()
            except RETRYABLE:
                self.close()
                self.reconnects += 1
                if attempt == 2:
                    raise
                continue
            if response.getheader("Connection", "").lower() == "close":
                self.close()
            return Answer(response.status, response.getheaders(), data.decode("utf-8", "replace"))
        raise AssertionError("unreachable")

    def json(self, method, path, value=None):
        body = None if value is None else json.dumps(value)
        headers = {} if value is None else {"Content-Type": "application/json"}
        return self.request(method, path, body, headers)

    def upload(self, path, field, file_name, content, fields=()):
        body, content_type = multipart(field, file_name, content, fields)
        return self.request("POST", path, body, {"Content-Type": content_type})


def multipart(field, file_name, content, fields=()):
    boundary = "tolvaRig" + uuid.uuid4().hex
    head = b""
    for name, value in fields:
        head += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                 f"{value}\r\n").encode()
    head += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; "
             f"filename=\"{file_name}\"\r\nContent-Type: application/octet-stream\r\n\r\n"
             ).encode()
    return head + content + f"\r\n--{boundary}--\r\n".encode(), \
        f"multipart/form-data; boundary={boundary}"


def basic(workspace_id, token):
    return "Basic " + base64.b64encode(f"{workspace_id}:{token}".encode()).decode()


def create_workspace(port, path, name="w"):
    """Creates and logs in to a workspace; its id and Authorization value."""
    client = Client(port)
    created = client.json("POST", "/api/v1/workspaces", {"name": name, "path": path})
    check(created.status == 201, f"create workspace: {created}")
    workspace_id = created.json()["workspace_id"]
    return workspace_id, login(port, workspace_id, client)


def login(port, workspace_id, client=None):
    client = client or Client(port)
    answer = client.json("POST", "/api/v1/workspaces/login", {"workspace_id": workspace_id})
    check(answer.status == 200, f"login: {answer}")
    client.close()
    return basic(workspace_id, answer.json()["access_token"])


def read_picture(relative):
    with open(os.path.join(TEST_IMAGES, relative), "rb") as f:
        return f.read()


# --- the library as the server sees it ---------------------------------------

def listing_ids(client, query=""):
    """Every image id of a listing, page by page, in order."""
    ids, page = [], 1
    while True:
        separator = "&" if query else ""
        answer = client.request("GET", f"/api/v1/images?{query}{separator}page={page}")
        check(answer.status == 200, f"listing {query} page {page}: {answer}")
        images = answer.json()["images"] or []
        ids += [image["image_id"] for image in images]
        if len(images) < 100:
            return ids
        page += 1


def listings(client, tag_ids=()):
    """The unfiltered listing and one listing per tag: what a rebuild of
    the cache must reproduce."""
    result = {"": listing_ids(client)}
    for tag in tag_ids:
        result[tag] = listing_ids(client, f"tags={tag}&tag_search_type=or")
    return result


def rebuild_cache(client):
    answer = client.request("POST", "/api/v1/workspaces/reflesh_cache")
    check(answer.status == 200, f"reflesh_cache: {answer}")


# --- the workspace on disk -----------------------------------------------------

def load_json(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return json.loads(data)
    except ValueError as e:
        raise CheckFailed(f"{path} does not parse ({len(data)} bytes): {e}")


def check_workspace_files(path):
    """Every document of the workspace parses, every image directory has its
    document, no import's staging directory is left. Gives the images'
    documents by id."""
    load_json(os.path.join(path, "workspace.json"))
    for name in ("tags.json", "tag_groups.json"):
        if os.path.exists(os.path.join(path, name)):
            load_json(os.path.join(path, name))
    images = {}
    images_dir = os.path.join(path, "images")
    if not os.path.isdir(images_dir):
        return images
    for entry in os.listdir(images_dir):
        check(not entry.endswith(STAGING_SUFFIX), f"staging remnant {entry}")
        if not entry.endswith(".image"):
            continue
        document = os.path.join(images_dir, entry, IMAGE_DOCUMENT)
        check(os.path.exists(document), f"{entry} has no {IMAGE_DOCUMENT}")
        record = load_json(document)
        check(record.get("image_id") + ".image" == entry, f"{entry}: id {record.get('image_id')}")
        images[record["image_id"]] = record
    return images


def tags_on_disk(path):
    file = os.path.join(path, "tags.json")
    if not os.path.exists(file):
        return {}
    return {tag["tag_id"]: tag for tag in (load_json(file).get("tags") or [])}


def percentile(samples, fraction):
    if not samples:
        return 0.0
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def median(samples):
    return percentile(samples, 0.5)


def heap_in_use_kib(pid, stderr_reader):
    """The heap's bytes in use of a running process, in KiB: glibc's
    malloc_stats called in it through gdb, read from its standard error."""
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (void)malloc_stats()"],
                   capture_output=True, check=True, timeout=120)
    for _ in range(100):
        text = stderr_reader()
        at = text.rfind("Total (incl. mmap):")
        found = re.search(r"in use bytes\s*=\s*(\d+)", text[at:]) if at >= 0 else None
        if found:
            return int(found.group(1)) // 1024
        time.sleep(0.05)
    raise CheckFailed("malloc_stats printed nothing")


def command_line(description, short_help, long_help):
    """The command line every check shares: the binary, and its short form
    (the test command's) or its long one; a check adds its own options."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--binary", required=True)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--short", action="store_true", help=short_help)
    mode.add_argument("--long", action="store_true", help=long_help)
    return parser
