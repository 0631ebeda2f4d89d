"""Hostile clients over HTTP, against the real server.

Malformed, partial, slow and pipelined requests, connections dropped in
mid-request, mid-upload and mid-response, and clients that never read their
answer. Checks that:
  - each is answered as HTTP says (or its connection closed) and the server
    goes on;
  - with up to nine such clients stalled at once, other clients are served;
  - no connection's limiter slot is lost: afterwards ten fresh connections
    are served while all ten are held open at once;
  - idle keep-alive connections and a browser-like burst of parallel
    requests never keep a waiting client out;
and measures what ten clients stalled in mid-request do to an eleventh.

Usage: hostile.py --binary PATH [--short | --long [--minutes N]]
"""
import json
import os
import random
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from raw_http import HANG_GUARD, RawConnection, request_bytes  # noqa: E402
from rig import check  # noqa: E402

SMALL_PICTURE = "pngsuite/basn2c08.png"
LARGE_PICTURE = "exif-orientation/Landscape_5.jpg"
# Diagnostics the server prints only when something went wrong.
SERVER_TROUBLE = ("panic", "AddressSanitizer", "runtime error", "LeakSanitizer")


class Tally:
    """What a run did, for its summary; thread-safe."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {"requests": 0, "hostile inputs": 0, "stalls": 0}

    def add(self, name, n=1):
        with self.lock:
            self.counts[name] += n


class Rig:
    """The server, one workspace with a few pictures, and what clients were
    told succeeded."""

    def __init__(self, binary, root):
        self.root = root
        home = os.path.join(root, "home")
        os.mkdir(home)
        self.server = rig.Server(binary, home)
        self.server.start()
        self.port = self.server.port
        self.workspace = os.path.join(root, "workspace")
        _, self.auth = rig.create_workspace(self.port, self.workspace)
        self.tally = Tally()
        self.acknowledged = set()  # image ids answered 201
        self.lock = threading.Lock()
        client = self.client()
        self.large_id = self.upload(client, LARGE_PICTURE)
        self.large_size = len(rig.read_picture(LARGE_PICTURE))
        self.small_id = self.upload(client, SMALL_PICTURE)
        client.close()

    def client(self):
        return rig.Client(self.port, self.auth, timeout=HANG_GUARD)

    def upload(self, client, picture):
        answer = client.upload("/api/v1/images", "image", os.path.basename(picture),
                               rig.read_picture(picture))
        self.tally.add("requests")
        check(answer.status == 201, f"upload: {answer}")
        image_id = answer.json()["image_id"]
        with self.lock:
            self.acknowledged.add(image_id)
        return image_id

    def authorization(self):
        return ("Authorization", self.auth)

    def upload_bytes(self, picture=SMALL_PICTURE, name="p.png"):
        """A whole upload request on the wire."""
        body, content_type = rig.multipart("image", name, rig.read_picture(picture))
        return request_bytes("POST", "/api/v1/images",
                             [self.authorization(), ("Content-Type", content_type)], body)

    def file_request(self, image_id, size="original"):
        return request_bytes("GET", f"/api/v1/images/{image_id}/file?image_size={size}",
                             [self.authorization()])

    def serves(self, why):
        """The server still answers a fresh client."""
        connection = RawConnection(self.port)
        answer = connection.exchange(request_bytes("GET", "/api/version"))
        connection.close()
        self.tally.add("requests")
        check(answer is not None and answer.status == 200, f"not served after {why}: {answer}")

    def check_state(self):
        """The server is alive and untroubled, the workspace whole, every
        acknowledged upload listed."""
        check(self.server.alive(), "the server ended")
        console = self.server.console()
        for trouble in SERVER_TROUBLE:
            check(trouble not in console, f"the server printed {trouble}: "
                  f"{console[console.find(trouble) - 200:][:2000]}")
        on_disk = rig.check_workspace_files(self.workspace)
        client = self.client()
        listed = set(rig.listing_ids(client))
        client.close()
        missing = self.acknowledged - listed
        check(not missing, f"acknowledged uploads not listed: {sorted(missing)}")
        check(listed <= set(on_disk), "a listed image has no document")


# --- one hostile connection at a time --------------------------------------------

VERSION = request_bytes("GET", "/api/version")
NOTHING = request_bytes("GET", "/nothing")
BAD = "400 or end"  # answered 400, or closed before the answer could be read


def chunked(head_target, chunks):
    head = (f"POST {head_target} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n").encode()
    return head + chunks


LOGIN_HEAD = b"POST /api/v1/workspaces/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
LOGIN_UNKNOWN = request_bytes("POST", "/api/v1/workspaces/login",
                              [("Content-Type", "application/json")],
                              b'{"workspace_id":"none"}')

# (name, pieces sent one after another, answers expected in order, then)
# `then` is "open" (the connection serves another request), "closed" (the
# server ends it), "drop" (the client closes without reading) or "reset"
# (the client resets it without reading).
RAW_CASES = [
    ("whole request byte by byte", [b"SLOW", VERSION], [200], "open"),
    ("request in pieces at odd places",
     [b"GE", b"T /api/ve", b"rsion HTTP/1.1\r\nHo", b"st: 127.0.0.1\r", b"\n\r\n"], [200], "open"),
    ("three pipelined in one write", [VERSION + NOTHING + VERSION], [200, 404, 200], "open"),
    ("pipelined with a body between", [VERSION + LOGIN_UNKNOWN + VERSION], [200, 400, 200],
     "open"),
    ("fifty pipelined", [VERSION * 50], [200] * 50, "open"),
    ("pipelined past a Connection: close",
     [VERSION + request_bytes("GET", "/api/version", [("Connection", "close")]) + VERSION],
     [200, 200], "closed"),
    ("pipelined, the last cut off, then dropped", [VERSION + VERSION + b"GET /api/ver"],
     [200, 200], "drop"),
    ("pipelined then half-closed", [VERSION * 3, b"SHUT"], [200, 200, 200], "closed"),
    ("HTTP/1.0 without Host", [b"GET /api/version HTTP/1.0\r\n\r\n"], [200], "closed"),
    ("headers of 900 KiB",
     [request_bytes("GET", "/api/version", [(f"X-{i}", "a" * 30000) for i in range(30)])],
     [200], "open"),
    ("header value of 60 KiB", [request_bytes("GET", "/api/version", [("X", "a" * 61440)])],
     [200], "open"),
    ("header value over 64 KiB", [request_bytes("GET", "/api/version", [("X", "a" * 65536)])],
     [400], "closed"),
    ("header name over 64 KiB", [request_bytes("GET", "/api/version", [("X" * 65536, "a")])],
     [400], "closed"),
    ("target of 200 KiB", [request_bytes("GET", "/" + "a" * 200 * 1024)], [404], "open"),
    ("header of 2 MiB", [request_bytes("GET", "/api/version", [("X-Big", "a" * 2048 * 1024)])],
     [BAD], "closed"),
    ("40,000 small headers",
     [request_bytes("GET", "/api/version", [(f"X-{i}", "v" * 20) for i in range(40000)])],
     [BAD], "closed"),
    ("header never ended, 2 MiB", [b"GET /api/version HTTP/1.1\r\nX: " + b"a" * 2048 * 1024],
     [BAD], "closed"),
    ("garbage", [bytes(random.Random(7).randrange(256) for _ in range(65536))], [BAD], "closed"),
    ("TLS hello", [bytes.fromhex("16030100a5010000a10303") + b"\0" * 160], [BAD], "closed"),
    ("HTTP/0.9", [b"GET /\r\n\r\n"], [BAD], "closed"),
    ("NUL in the request line", [b"GET /api/ver\0sion HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"],
     [400], "closed"),
    ("NUL in a header", [b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX: a\0b\r\n\r\n"],
     [400], "closed"),
    ("control byte in the method",
     [b"G\x01T /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"], [400], "closed"),
    ("header without colon",
     [b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nNoColon\r\n\r\n"], [400], "closed"),
    ("bad percent escape", [request_bytes("GET", "/api/%zzversion")], [400], "closed"),
    ("chunk size not hex", [chunked("/api/v1/workspaces/login", b"zz\r\n{}\r\n0\r\n\r\n")],
     [400], "closed"),
    ("chunk size negative", [chunked("/api/v1/workspaces/login", b"-1\r\n{}\r\n0\r\n\r\n")],
     [400], "closed"),
    ("chunk size overflowing 64 bits",
     [chunked("/api/v1/workspaces/login", b"1ffffffffffffffff\r\n{}\r\n0\r\n\r\n")], [400],
     "closed"),
    ("chunk longer than its size",
     [chunked("/api/v1/workspaces/login", b"2\r\n{}}}\r\n0\r\n\r\n")], [400], "closed"),
    ("trailer value over 64 KiB",
     [chunked("/api/v1/workspaces/login", b"2\r\n{}\r\n0\r\nT: " + b"a" * 65536 + b"\r\n\r\n")],
     [400], "closed"),
    ("chunked body well formed",
     [chunked("/api/v1/workspaces/login", b"c\r\n{\"workspace_\r\nb;x=y\r\nid\":\"none\"}\r\n"
              b"0\r\nTrailer: t\r\n\r\n") + VERSION], [400, 200], "open"),
    ("chunk of 2^63 bytes claimed, then dropped",
     [chunked("/api/v1/workspaces/login", b"7fffffffffffffff\r\n" + b"x" * 3 * 1024 * 1024)],
     [], "drop"),
    ("chunked body dropped mid-chunk", [chunked("/api/v1/workspaces/login", b"100\r\n{\"wo")],
     [], "reset"),
    ("Content-Length and chunked together",
     [LOGIN_HEAD + b"Content-Length: 3\r\n"
      b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"], [400], "closed"),
    ("two different Content-Lengths",
     [LOGIN_HEAD + b"Content-Length: 3\r\n"
      b"Content-Length: 4\r\n\r\nabcd"], [400], "closed"),
    ("Content-Length not a number",
     [LOGIN_HEAD + b"Content-Length: -1\r\n\r\n"], [400], "closed"),
    ("body shorter than its length, dropped",
     [LOGIN_HEAD + b"Content-Type: application/json\r\n"
      b"Content-Length: 1000\r\n\r\n{\"workspace_id\""], [], "drop"),
    ("a petabyte claimed, 3 MiB sent, dropped",
     [LOGIN_HEAD + b"Content-Type: application/json\r\n"
      b"Content-Length: 1000000000000000\r\n\r\n" + b"x" * 3 * 1024 * 1024], [], "drop"),
    ("Expect: 100-continue, body never sent",
     [LOGIN_HEAD + b"Content-Type: application/json\r\n"
      b"Expect: 100-continue\r\nContent-Length: 20\r\n\r\n"], [], "drop"),
    ("Expect: 100-continue, then the body",
     [LOGIN_HEAD + b"Content-Type: application/json\r\n"
      b"Expect: 100-continue\r\nContent-Length: 23\r\n\r\n", b'{"workspace_id":"none"}'],
     [400], "open"),
    ("request line only, dropped", [b"GET /api/version HTTP/1.1\r\n"], [], "drop"),
    ("half a request line, reset", [b"GET /api/ver"], [], "reset"),
]


def send_pieces(connection, pieces):
    slow = False
    for piece in pieces:
        if piece == b"SLOW":
            slow = True
        elif piece == b"SHUT":
            connection.shut_write()
        elif slow:
            connection.send_slowly(piece)
        else:
            connection.send(piece)
            time.sleep(0.01)


def run_raw_case(r, case):
    name, pieces, answers, then = case
    connection = RawConnection(r.port)
    try:
        send_pieces(connection, pieces)
        r.tally.add("hostile inputs")
        for n, expected in enumerate(answers):
            answer = connection.read_answer()
            r.tally.add("requests")
            if expected == BAD:
                check(answer is None or answer.status == 400,
                      f"{name}: answer {n}: {answer} for a malformed request")
                if answer is None:
                    return  # closed with input unread: a reset may hide the 400
            else:
                check(answer is not None and answer.status == expected,
                      f"{name}: answer {n}: {answer}, expected {expected}")
        if then == "open":
            answer = connection.exchange(VERSION)
            r.tally.add("requests")
            check(answer is not None and answer.status == 200, f"{name}: then {answer}")
        elif then == "closed":
            check(connection.is_closed_by_server(), f"{name}: the connection stayed open")
    finally:
        if then == "reset":
            connection.reset()
        else:
            connection.close()
    r.serves(name)


def run_upload_drops(r):
    """Uploads dropped at several points of the body: none is stored, none
    leaves a staging directory; a whole one answered is listed."""
    whole = r.upload_bytes()
    for fraction in (0.05, 0.3, 0.9, 0.999):
        for ending in ("drop", "reset"):
            connection = RawConnection(r.port)
            connection.send(whole[:int(len(whole) * fraction)])
            time.sleep(0.02)
            connection.reset() if ending == "reset" else connection.close()
            r.tally.add("hostile inputs")
    # A whole upload whose answer is never read: it may be stored; nothing
    # is promised to that client.
    connection = RawConnection(r.port)
    connection.send(whole)
    connection.reset()
    r.tally.add("hostile inputs")
    # A body that ends without its closing boundary is refused whole.
    body, content_type = rig.multipart("image", "p.png", rig.read_picture(SMALL_PICTURE))
    connection = RawConnection(r.port)
    cut = body[:body.rfind(b"--tolvaRig")]
    answer = connection.exchange(request_bytes(
        "POST", "/api/v1/images", [r.authorization(), ("Content-Type", content_type)], cut))
    connection.close()
    r.tally.add("hostile inputs")
    check(answer is not None and answer.status == 500, f"upload without its end: {answer}")
    r.serves("dropped uploads")


def run_response_drops(r):
    """Answers dropped by the client: after a few bytes, by a reset, by an
    orderly close, and pipelined answers left unread."""
    for size in ("original", "thumbnail"):
        for ending in ("close", "reset"):
            connection = RawConnection(r.port, receive_buffer=4096)
            connection.send(r.file_request(r.large_id, size) * 3)
            connection.socket.recv(100)
            connection.reset() if ending == "reset" else connection.close()
            r.tally.add("hostile inputs")
    connection = RawConnection(r.port)
    connection.send(r.file_request(r.large_id))
    answer = connection.read_answer()
    check(answer is not None and len(answer.body) == r.large_size, f"whole file: {answer}")
    connection.close()
    r.serves("dropped answers")


# --- stalled clients ------------------------------------------------------------------


class Stall:
    """A client stalled in one way; it holds its connection's slot until
    released. `finish` is what completes its request, if it can."""

    def __init__(self, r, kind):
        self.kind = kind
        self.connection = RawConnection(r.port, receive_buffer=4096 if kind == "unread" else None)
        self.finish = None
        self.expected = None
        whole = r.upload_bytes()
        if kind == "silent":  # connected, sends nothing
            self.finish, self.expected = VERSION, 200
        elif kind == "request line":
            self.connection.send(b"GET /api/ver")
            self.finish, self.expected = b"sion HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200
        elif kind == "headers":
            self.connection.send(b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ab")
            self.finish, self.expected = b"c\r\n\r\n", 200
        elif kind == "upload body":
            half = len(whole) // 2
            self.connection.send(whole[:half])
            self.finish, self.expected = whole[half:], 201
        elif kind == "chunked body":
            self.connection.send(chunked("/api/v1/workspaces/login", b"17\r\n{\"workspace"))
            self.finish, self.expected = b"_id\":\"none\"}\r\n0\r\n\r\n", 400
        elif kind == "expect":
            self.connection.send(
                LOGIN_HEAD + b"Content-Type: application/json\r\nExpect: 100-continue\r\n"
                b"Content-Length: 23\r\n\r\n")
            self.finish, self.expected = b'{"workspace_id":"none"}', 400
        elif kind == "unread":  # asks for far more than the socket buffers hold
            self.connection.send(r.file_request(r.large_id) * 40)
        else:
            raise ValueError(kind)
        r.tally.add("stalls")
        r.tally.add("hostile inputs")

    def release(self, how):
        """Ends the stall: "finish" completes the request and checks its
        answer (where it can), "close" and "reset" drop the connection."""
        if how == "finish" and self.finish is not None:
            self.connection.send(self.finish)
            answer = self.connection.read_answer()
            check(answer is not None and answer.status == self.expected,
                  f"stalled {self.kind} finished: {answer}, expected {self.expected}")
            self.connection.close()
            return answer
        if how == "reset":
            self.connection.reset()
        else:
            self.connection.close()
        return None


STALL_KINDS = ["request line", "headers", "upload body", "chunked body", "expect", "unread",
               "silent"]


def stall_many(r, count, rng=None):
    kinds = STALL_KINDS if rng is None else rng.sample(STALL_KINDS, len(STALL_KINDS))
    stalls = [Stall(r, kinds[i % len(kinds)]) for i in range(count)]
    time.sleep(0.2)  # every stall has reached the server and holds a slot
    return stalls


def release_all(r, stalls, rng=None):
    for n, stall in enumerate(stalls):
        how = ("finish", "close", "reset")[n % 3] if rng is None else rng.choice(
            ["finish", "close", "reset"])
        answer = stall.release(how)
        if answer is not None and stall.kind == "upload body":
            with r.lock:
                r.acknowledged.add(json.loads(answer.body)["image_id"])


def api_worker(r, worker, operations, errors):
    """A well-behaved keep-alive client going through the API; each answer
    checked. Its connection may be closed for a waiting client while idle
    (the client then reconnects)."""
    client = r.client()
    try:
        tag_ids = []
        for n in range(operations):
            step = n % 6
            if step == 0:
                answer = client.request("GET", "/api/v1/images?page=1")
                expected = 200
            elif step == 1:
                answer = client.json("POST", "/api/v1/tags", {"name": f"w{worker}-{n}"})
                expected = 201
                if answer.status == 201:
                    tag_ids.append(answer.json()["tag"]["tag_id"])
            elif step == 2:
                answer = client.json("PATCH", f"/api/v1/images/{r.small_id}",
                                     {"author": f"w{worker}", "memo": str(n)})
                expected = 200
            elif step == 3:
                answer = client.request("GET", f"/api/v1/images/{r.small_id}/file"
                                        "?image_size=thumbnail")
                expected = 200
            elif step == 4:
                r.upload(client, SMALL_PICTURE)
                continue
            else:
                answer = client.request("GET", "/api/v1/tags")
                expected = 200
            r.tally.add("requests")
            if answer.status != expected:
                errors.append(f"worker {worker} step {n}: {answer}")
                return
        tags = rig.tags_on_disk(r.workspace)
        for tag_id in tag_ids:
            if tag_id not in tags:
                errors.append(f"worker {worker}: acknowledged tag {tag_id} missing")
    except Exception as e:  # a failure of this worker is reported, not raised in a thread
        errors.append(f"worker {worker}: {type(e).__name__}: {e}")
    finally:
        client.close()


def run_workers(r, workers, operations):
    errors = []
    threads = [threading.Thread(target=api_worker, args=(r, w, operations, errors))
               for w in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(not errors, "; ".join(errors))


def check_ten_fresh(r):
    """Ten fresh connections all hold a slot at once: each starts a request
    (a connection with a request under way is never closed for another),
    then all complete theirs and a second one. With a slot lost, the tenth
    is never accepted and its answer never comes."""
    connections = [RawConnection(r.port) for _ in range(10)]
    try:
        for c in connections:
            c.send(b"GET /api/ver")
        time.sleep(0.1)
        for c in connections:
            c.send(b"sion HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        for round_ in range(2):
            for n, c in enumerate(connections):
                if round_ == 1:
                    c.send(VERSION)
                answer = c.read_answer()
                r.tally.add("requests")
                check(answer is not None and answer.status == 200,
                      f"fresh connection {n} of ten, request {round_ + 1}: {answer}")
    finally:
        for c in connections:
            c.close()


def check_nine_stalled(r, workers, operations, rng=None, alongside=None):
    """With nine clients stalled, others are served (API clients, and
    `alongside` if given, on a thread of its own); afterwards no slot is
    lost."""
    stalls = stall_many(r, 9, rng)
    errors = []

    def guarded():
        try:
            alongside()
        except Exception as e:  # reported by the main thread
            errors.append(f"{type(e).__name__}: {e}")

    beside = threading.Thread(target=guarded) if alongside else None
    try:
        if beside:
            beside.start()
        run_workers(r, workers, operations)
        if beside:
            beside.join()
        check(not errors, "; ".join(errors))
        r.serves("nine stalls")
    finally:
        release_all(r, stalls, rng)
    check_ten_fresh(r)


def check_idle_and_burst(r, stalled, idle, burst):
    """`idle` keep-alive connections that sit idle, `stalled` clients in
    mid-request, and a burst of `burst` parallel requests on fresh
    connections that stay open after their answer, as a browser's do: every
    request of the burst is answered (a fresh connection is never closed
    before its answer), and every connection closed for room ends in order."""
    stalls = stall_many(r, stalled)
    idlers = []
    try:
        for _ in range(idle):
            c = RawConnection(r.port)
            answer = c.exchange(VERSION)
            r.tally.add("requests")
            check(answer is not None and answer.status == 200, f"idle connection: {answer}")
            idlers.append(c)
        targets = [f"/api/v1/images/{r.small_id}/file?image_size=thumbnail", "/api/v1/tags",
                   "/api/v1/images?page=1", f"/api/v1/images/{r.large_id}/file?image_size=original"]
        results = [None] * burst
        opened = []

        def one(n):
            c = RawConnection(r.port)
            opened.append(c)
            results[n] = c.exchange(request_bytes("GET", targets[n % len(targets)],
                                                  [r.authorization()]))

        threads = [threading.Thread(target=one, args=(n,)) for n in range(burst)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        r.tally.add("requests", burst)
        for n, answer in enumerate(results):
            check(answer is not None and answer.status == 200, f"burst request {n}: {answer}")
        # Ten slots: all but (10 - stalled) of the idle and burst connections
        # were closed to make room, each with an orderly end.
        closed = [c for c in idlers + opened if c.ends_in_order(timeout=0.2)]
        check(len(closed) >= idle + burst - (10 - stalled),
              f"{len(closed)} of {idle + burst} idle connections ended in order")
        for c in opened:
            c.close()
    finally:
        for c in idlers:
            c.close()
        release_all(r, stalls)
    check_ten_fresh(r)


def measure_ten_stalled(r, observe, kinds=("request line", "upload body")):
    """Ten clients stalled in mid-request and an eleventh with a whole
    request: the eleventh has no answer while the ten stall (the limit of
    ten, no time-outs), and is served once one of them finishes and goes
    idle. Gives (seconds observed without an answer, seconds from the
    release to the answer)."""
    stalls = [Stall(r, kinds[n % len(kinds)]) for n in range(10)]
    time.sleep(0.2)
    eleventh = RawConnection(r.port)  # completed by the listen queue
    eleventh.send(VERSION)
    r.tally.add("requests")
    early = eleventh.read_answer(timeout=observe)
    check(early is None, f"answered while ten requests stalled: {early}")
    # One stalled request completes; its connection is then idle and gives
    # way to the waiting client.
    first = stalls[0]
    first.connection.send(first.finish)
    released = time.monotonic()
    answer = first.connection.read_answer()
    check(answer is not None and answer.status == first.expected, f"released: {answer}")
    late = eleventh.read_answer()
    waited = time.monotonic() - released
    check(late is not None and late.status == 200, f"the eleventh after a release: {late}")
    check(first.connection.ends_in_order(), "the released connection, idle, made room in order")
    eleventh.close()
    release_all(r, stalls[1:])
    check_ten_fresh(r)
    return observe, waited


# --- the runs -------------------------------------------------------------------------


def short_run(r):
    for case in RAW_CASES:
        run_raw_case(r, case)
    run_upload_drops(r)
    run_response_drops(r)
    check_ten_fresh(r)
    check_nine_stalled(r, workers=3, operations=12)
    check_idle_and_burst(r, stalled=4, idle=5, burst=16)
    return {"ten stalled": measure_ten_stalled(r, observe=2),
            "ten silent": measure_ten_stalled(r, observe=1, kinds=("silent",))}


def long_run(r, minutes, seed):
    rng = random.Random(seed)
    deadline = time.monotonic() + minutes * 60
    rounds = 0
    measures = {"ten stalled": measure_ten_stalled(r, observe=30),
                "ten silent": measure_ten_stalled(r, observe=10, kinds=("silent",))}
    while time.monotonic() < deadline:
        rounds += 1
        for case in rng.sample(RAW_CASES, len(RAW_CASES)):
            run_raw_case(r, case)
        # Drops of uploads and answers meet the stalls and the API clients.
        check_nine_stalled(r, workers=rng.randint(1, 4), operations=rng.randint(6, 30), rng=rng,
                           alongside=lambda: (run_upload_drops(r), run_response_drops(r)))
        check_idle_and_burst(r, stalled=rng.randint(0, 8), idle=rng.randint(0, 10),
                             burst=rng.randint(6, 40))
        r.check_state()
    measures["rounds"] = rounds
    return measures


def main():
    parser = rig.command_line(__doc__.splitlines()[0],
                              short_help="the quick run of the test command",
                              long_help="rounds of everything, randomised")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="tolva-hostile-")
    started = time.monotonic()
    r = None
    try:
        r = Rig(args.binary, root)
        measures = long_run(r, args.minutes, args.seed) if args.long else short_run(r)
        r.check_state()
    except rig.CheckFailed as e:
        print(f"FAILED: {e}")
        if r is not None:
            print(r.server.console()[-3000:])
        return 1
    finally:
        if r is not None:
            r.server.close()
        shutil.rmtree(root, ignore_errors=True)
    counts = r.tally.counts
    print(f"hostile clients: {counts['requests']} requests, {counts['hostile inputs']} hostile "
          f"inputs, {counts['stalls']} stalls, no failure, {time.monotonic() - started:.0f} s"
          + (f", {measures['rounds']} rounds" if "rounds" in measures else ""))
    for name in ("ten stalled", "ten silent"):
        if name in measures:
            observed, waited = measures[name]
            print(f"{name}: an eleventh client had no answer for the {observed:.0f} s observed; "
                  f"served {waited * 1000:.0f} ms after one of the ten finished its request")
    return 0


if __name__ == "__main__":
    sys.exit(main())
