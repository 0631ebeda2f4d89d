"""Path safety, against the real server: ids and names that hold "../",
backslashes, NUL bytes (raw and %00), thousands of bytes or Unicode, in
every place a client supplies an id or a name, never make the server read or
write outside its workspace's images directory or the workspace directory.

Files planted outside (a sibling directory, the home directory, a decoy
image directory in the workspace beside images/) must never be served and
the whole tree outside what a request may change must be unchanged, byte
for byte and time for time. Every answer is a clean one (a status the
endpoint gives, a JSON body), and the server keeps serving.

Usage: path_safety.py --binary PATH [--short | --long [--minutes N]]
"""
import base64
import hashlib
import json
import os
import random
import shutil
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from raw_http import RawConnection  # noqa: E402
from rig import check  # noqa: E402

PICTURE = "pngsuite/basn2c08.png"
MARKER = b"PLANTED-OUTSIDE"
SERVER_TROUBLE = ("panic", "AddressSanitizer", "runtime error", "LeakSanitizer")
# Statuses the endpoints give; anything else (or no answer) is a fault.
CLEAN_STATUSES = {200, 201, 204, 400, 401, 404, 405, 415, 500}


def hostile_values(image_id, other_id):
    """Ids and names as an attacker or a careless client sends them."""
    return [
        "..", ".", "../..", "../decoy", "../../outside/decoy", "..\\decoy",
        "..\\..\\outside\\decoy", "/etc/passwd", "C:\\Windows\\win.ini", "\\\\host\\share\\x",
        "....//....//", "%2e%2e%2fdecoy", "%252e%252e%252f", "decoy", "~",
        "\0", "decoy\0", "..\0", image_id + "\0", image_id + "\0/../../outside/decoy",
        image_id + "%00", "%00", image_id + "/../" + other_id, image_id + "\\..", image_id + "/.",
        "x" * 5000, ("../" * 1700)[:5000], "\u00e9" * 2500,
        "\u65e5\u672c\u8a9e", "e\u0301", "\u202egpj.exe", "\ufeff" + image_id, "\uff0e\uff0e",
        "\U0001F600", "\r\nX-Injected: 1", " ", "a\tb",
    ]


def random_value(rng, ids):
    """Two or more pieces, so never a known id alone."""
    pieces = ["..", ".", "/", "\\", "\0", "%00", "%2f", "%2e", "%5c", "decoy", "outside",
              "\u00e9", "\u65e5", "\U0001F600", "\ufeff", ":", "C:", "~", "x" * 300] + ids
    value = "".join(rng.choice(pieces) for _ in range(rng.randint(2, 12)))
    return value * (rng.randint(1, 20) if rng.random() < 0.1 else 1)


# --- the tree outside what requests may change ----------------------------------------

def snapshot(root, allowed):
    """Every entry under `root` that `allowed` (a relative path -> bool)
    does not exempt, with its kind, size, mode, modification time and
    content digest."""
    entries = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if allowed(relative):
                continue
            info = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            entries[relative] = (info.st_mode, info.st_size, info.st_mtime_ns, digest)
    return entries


def check_unchanged(before, after, why):
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(p for p in set(before) & set(after) if before[p] != after[p])
    check(not (added or removed or changed),
          f"{why}: outside what it may change, added {added[:5]}, removed {removed[:5]}, "
          f"changed {changed[:5]}")


WORKSPACE_DOCUMENTS = ("workspace.json", "tags.json", "tag_groups.json")


def may_change_in_requests(relative):
    """What requests on ids and names may change: the workspace's images
    directory, its own documents and icon, and the settings in the home."""
    parts = relative.split(os.sep)
    if parts[0] == "home":
        return relative.startswith(os.path.join("home", ".tolva", "e2e-test"))
    if parts[0] != "workspace":
        return False
    if len(parts) == 1:
        return True  # its entries are what counts, not its time
    return parts[1] == "images" or (
        len(parts) == 2 and (parts[1] in WORKSPACE_DOCUMENTS or parts[1].startswith("icon")))


# --- requests at the socket level -----------------------------------------------------

class Sender:
    """Requests with targets and bodies exactly as given, on one keep-alive
    connection, opened again after the server closed it (after a malformed
    request). A fresh connection closed without an answer is a fault."""

    def __init__(self, port, auth):
        self.port = port
        self.auth = auth
        self.connection = None
        self.requests = 0

    def send(self, method, target, body=b"", content_type=None, auth=None):
        head = [f"{method} ".encode(), target, b" HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                f"Authorization: {auth or self.auth}\r\n".encode()]
        if content_type:
            head.append(f"Content-Type: {content_type}\r\n".encode())
        head.append(f"Content-Length: {len(body)}\r\n\r\n".encode())
        data = b"".join(head) + body
        for _ in range(2):  # once more if a kept connection had been closed
            fresh = self.connection is None
            if fresh:
                self.connection = RawConnection(self.port)
            if self.connection.send(data):
                answer = self.connection.read_answer(head_request=method == "HEAD")
                if answer is not None:
                    self.requests += 1
                    if (answer.header("connection") or "").lower() == "close":
                        self.close()
                    return answer
            self.close()
            if fresh:
                break
        raise rig.CheckFailed(f"no answer to {method} {target[:200]!r}")

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


def encoded(value):
    return value.encode("utf-8", "surrogateescape")


def path_forms(value):
    """The value as a path segment: as it is (raw bytes; a space or a control
    byte makes the request malformed) and percent-encoded."""
    return [("raw", encoded(value)),
            ("escaped", urllib.parse.quote(encoded(value), safe="").encode())]


def body(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8", "surrogateescape")


def check_clean(answer, where):
    """A status the endpoints give, never a planted file, and a JSON body
    unless it is a file, no body, or the HTTP layer's plain 400."""
    check(answer.status in CLEAN_STATUSES, f"{where}: status {answer}")
    check(MARKER not in answer.body, f"{where}: a planted file was served")
    if (answer.header("content-type") or "").startswith("application/json"):
        try:
            json.loads(answer.body)
        except ValueError:
            raise rig.CheckFailed(f"{where}: not a JSON answer: {answer}")
    else:
        check(answer.status in (200, 204) or answer.body in (b"", b"400 Bad Request"),
              f"{where}: not a JSON answer: {answer}")


# --- the setup --------------------------------------------------------------------------


class Rig:
    def __init__(self, binary, root):
        self.root = root
        self.home = os.path.join(root, "home")
        os.mkdir(self.home)
        self.plant()
        self.server = rig.Server(binary, self.home)
        self.server.start()
        self.port = self.server.port
        self.workspace = os.path.join(root, "workspace")
        self.workspace_id, self.auth = rig.create_workspace(self.port, self.workspace)
        # A decoy image directory in the workspace but beside images/.
        self.plant_image(os.path.join(self.workspace, "decoy.image"), "decoy")
        client = rig.Client(self.port, self.auth)
        self.picture = rig.read_picture(PICTURE)
        self.image_ids = [self.upload(client) for _ in range(3)]
        grouped = client.json("POST", "/api/v1/images/group",
                              {"images": ",".join(self.image_ids[:2])})
        check(grouped.status == 201, f"group: {grouped}")
        self.group_id = grouped.json()["images"][0]["group_id"]
        tag = client.json("POST", "/api/v1/tags", {"name": "t"})
        check(tag.status == 201, f"tag: {tag}")
        self.tag_id = tag.json()["tag"]["tag_id"]
        tag_group = client.json("POST", "/api/v1/tag_groups", {"name": "g"})
        check(tag_group.status == 201, f"tag group: {tag_group}")
        self.tag_group_id = tag_group.json()["tag_group"]["tag_group_id"]
        client.close()
        self.known_ids = set(self.image_ids) | {self.group_id, self.tag_id, self.tag_group_id}
        self.sender = Sender(self.port, self.auth)
        self.inputs = 0

    def plant(self):
        """Files that no request may read or change: a sibling directory
        with a decoy image directory and a decoy workspace, and a file in
        the home directory."""
        outside = os.path.join(self.root, "outside")
        os.makedirs(os.path.join(outside, "decoy-workspace"))
        with open(os.path.join(outside, "planted.txt"), "wb") as f:
            f.write(MARKER)
        self.plant_image(os.path.join(outside, "decoy.image"), "decoy")
        with open(os.path.join(outside, "decoy-workspace", "workspace.json"), "w") as f:
            json.dump({"workspace_id": "d0000000-0000-4000-8000-000000000000",
                       "name": MARKER.decode()}, f)
        with open(os.path.join(self.home, "planted.txt"), "wb") as f:
            f.write(MARKER)

    @staticmethod
    def plant_image(directory, image_id):
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "planted.txt"), "wb") as f:
            f.write(MARKER)
        with open(os.path.join(directory, "planted_thumb.jpg"), "wb") as f:
            f.write(MARKER)
        with open(os.path.join(directory, rig.IMAGE_DOCUMENT), "w") as f:
            json.dump({"image_id": image_id, "file_name": "planted", "ext": "txt",
                       "memo": MARKER.decode(), "tags": [], "group_id": "",
                       "created_at": "2024-01-01T00:00:00Z"}, f)

    def upload(self, client, file_name="p.png"):
        answer = client.upload("/api/v1/images", "image", file_name, self.picture)
        check(answer.status == 201, f"upload: {answer}")
        return answer.json()["image_id"]

    def snapshot(self):
        return snapshot(self.root, may_change_in_requests)

    def check_server(self):
        check(self.server.alive(), "the server ended")
        console = self.server.console()
        for trouble in SERVER_TROUBLE:
            check(trouble not in console,
                  f"the server printed {trouble}: {console[console.find(trouble) - 200:][:2000]}")
        images = rig.check_workspace_files(self.workspace)
        client = rig.Client(self.port, self.auth)
        listed = rig.listing_ids(client)
        client.close()
        check(set(self.image_ids) <= set(images), "an uploaded image is gone")
        check(set(listed) <= set(images), "a listed image has no document")
        check("decoy" not in listed, "a planted image was listed")


# --- the places where a client supplies an id or a name --------------------------------

def id_places(r):
    """(name, method, target with {} for the value's path form, body maker or
    None): every path parameter, with a known value in the others."""
    a, tag, group, tag_group = r.image_ids[0], r.tag_id, r.group_id, r.tag_group_id
    author = body({"author": "a", "memo": "m"})
    return [
        ("image file original", "GET", "/api/v1/images/{}/file?image_size=original", None),
        ("image file thumbnail", "GET", "/api/v1/images/{}/file?image_size=thumbnail", None),
        ("image file, HEAD", "HEAD", "/api/v1/images/{}/file?image_size=original", None),
        ("image change", "PATCH", "/api/v1/images/{}", author),
        ("image tag add", "PATCH", "/api/v1/images/{}/tags", body({"tag_id": tag})),
        ("image tag remove, image", "DELETE", "/api/v1/images/{}/tags/" + tag, None),
        ("image tag remove, tag", "DELETE", f"/api/v1/images/{a}/tags/{{}}", None),
        ("group images", "GET", "/api/v1/images/group/{}", None),
        ("group dissolve", "DELETE", "/api/v1/images/group/{}", None),
        ("tag rename", "PATCH", "/api/v1/tags/{}", body({"name": "n"})),
        ("tag delete", "DELETE", "/api/v1/tags/{}", None),
        ("tag favourite", "POST", "/api/v1/tags/{}/favorite", None),
        ("tag unfavourite", "DELETE", "/api/v1/tags/{}/favorite", None),
        ("tag group rename", "PATCH", "/api/v1/tag_groups/{}", body({"name": "n"})),
        ("tag group add tag", "POST", "/api/v1/tag_groups/{}", body({"tag_id": tag})),
        ("tag group delete", "DELETE", "/api/v1/tag_groups/{}", None),
        ("tag group, unknown", "POST", f"/api/v1/tag_groups/{tag_group}x{{}}", None),
        ("group id unknown", "GET", f"/api/v1/images/group/{group}{{}}", None),
    ]


def body_places(r):
    """(name, method, target, value -> body): ids and names in bodies and
    queries."""
    a, b = r.image_ids[0], r.image_ids[1]
    return [
        ("image tag id", "PATCH", f"/api/v1/images/{a}/tags", lambda v: body({"tag_id": v})),
        ("group of ids", "POST", "/api/v1/images/group", lambda v: body({"images": f"{a},{v}"})),
        ("group of one id", "POST", "/api/v1/images/group", lambda v: body({"images": v})),
        ("reorder, first", "PATCH", "/api/v1/images/group/sort",
         lambda v: body({"images": [v, a]})),
        ("reorder, second", "PATCH", "/api/v1/images/group/sort",
         lambda v: body({"images": [b, v, a]})),
        ("tag group tag id", "POST", f"/api/v1/tag_groups/{r.tag_group_id}",
         lambda v: body({"tag_id": v})),
        ("login workspace id", "POST", "/api/v1/workspaces/login",
         lambda v: body({"workspace_id": v})),
        ("tag name", "POST", "/api/v1/tags", lambda v: body({"name": v})),
        ("tag rename name", "PATCH", f"/api/v1/tags/{r.tag_id}", lambda v: body({"name": v})),
        ("tag group name", "POST", "/api/v1/tag_groups", lambda v: body({"name": v})),
        ("tag group rename name", "PATCH", f"/api/v1/tag_groups/{r.tag_group_id}",
         lambda v: body({"name": v})),
        ("image author and memo", "PATCH", f"/api/v1/images/{r.image_ids[2]}",
         lambda v: body({"author": v, "memo": v})),
        ("workspace name", "PATCH", "/api/v1/workspaces", lambda v: body({"name": v})),
    ]


QUERY_PLACES = [
    ("search or", "/api/v1/images?tag_search_type=or&tags={}"),
    ("search and", "/api/v1/images?tag_search_type=and&tags={}"),
    ("image size", "/api/v1/images/{image}/file?image_size={}"),
]


def multipart_file(field, file_name_param, content, fields=()):
    boundary = "pathSafety" + os.urandom(8).hex()
    out = b""
    for name, value in fields:
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                ).encode() + encoded(value) + b"\r\n"
    out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; ").encode()
    out += file_name_param + b"\r\nContent-Type: application/octet-stream\r\n\r\n"
    return out + content + f"\r\n--{boundary}--\r\n".encode(), \
        f"multipart/form-data; boundary={boundary}"


def file_name_forms(value):
    """A client file name as a quoted parameter (raw bytes) and as an RFC
    2231 extended one (percent-encoded UTF-8)."""
    return [("quoted", b'filename="' + encoded(value) + b'"'),
            ("extended", b"filename*=UTF-8''" +
             urllib.parse.quote(encoded(value), safe="").encode())]


def try_ids_and_names(r, values):
    """Every value in every place; gives the number of requests."""
    image = r.image_ids[2]
    for value in values:
        for name, method, template, make_body in id_places(r):
            for form, text in path_forms(value):
                target = template.encode().replace(b"{}", text)
                answer = r.sender.send(method, target, make_body or b"",
                                       "application/json" if make_body else None)
                where = f"{name} ({form}) {value[:60]!r}"
                check_clean(answer, where)
                # As it is, "<id>/" is the id: a trailing slash is removed.
                if (name.startswith("image file") or name == "group images") and not (
                        form == "raw" and value.rstrip("/") in r.known_ids):
                    check(answer.status not in (200, 206), f"{where}: answered {answer}")
                r.inputs += 1
        for name, method, target, make_body in body_places(r):
            answer = r.sender.send(method, target.encode(), make_body(value), "application/json")
            check_clean(answer, f"{name} {value[:60]!r}")
            r.inputs += 1
        for name, template in QUERY_PLACES:
            target = template.replace("{image}", image).replace(
                "{}", urllib.parse.quote(encoded(value), safe=""))
            answer = r.sender.send("GET", target.encode())
            check_clean(answer, f"{name} {value[:60]!r}")
            r.inputs += 1
        user = base64.b64encode(encoded(value) + b":" + r.auth.split(":")[-1].encode())
        answer = r.sender.send("GET", b"/api/v1/tags", auth="Basic " + user.decode())
        check_clean(answer, f"credentials' user name {value[:60]!r}")
        r.inputs += 1


def try_file_names(r, values):
    """Upload and icon file names, and the upload's other fields: a picture
    or icon stored is stored in its own place, under a name of its own, and
    served back whole."""
    for value in values:
        data, content_type = multipart_file(
            "image", b'filename="p.png"', r.picture,
            [("tags", value), ("author", value), ("memo", value)])
        answer = r.sender.send("POST", b"/api/v1/images", data, content_type)
        check_clean(answer, f"upload fields {value[:60]!r}")
        r.inputs += 1
        for form, parameter in file_name_forms(value):
            data, content_type = multipart_file("image", parameter, r.picture)
            answer = r.sender.send("POST", b"/api/v1/images", data, content_type)
            where = f"upload name ({form}) {value[:60]!r}"
            check_clean(answer, where)
            r.inputs += 1
            if answer.status == 201:
                check_stored_upload(r, json.loads(answer.body)["image_id"], where)
            data, content_type = multipart_file("icon", parameter, r.picture)
            answer = r.sender.send("POST", b"/api/v1/workspaces/icon", data, content_type)
            where = f"icon name ({form}) {value[:60]!r}"
            check_clean(answer, where)
            r.inputs += 1
            if answer.status == 201:
                icon = r.sender.send("GET", b"/api/v1/workspaces/icon")
                check(icon.status == 200 and icon.body == r.picture, f"{where}: icon {icon}")
                icons = [n for n in os.listdir(r.workspace) if n.startswith("icon")]
                check(len(icons) == 1, f"{where}: icon files {icons}")


def check_stored_upload(r, image_id, where):
    directory = os.path.join(r.workspace, "images", image_id + ".image")
    files = sorted(os.listdir(directory))
    check(len(files) == 3 and rig.IMAGE_DOCUMENT in files,
          f"{where}: the image directory holds {files}")
    served = r.sender.send("GET", f"/api/v1/images/{image_id}/file?image_size=original".encode())
    check(served.status == 200 and served.body == r.picture, f"{where}: served {served}")
    record = rig.load_json(os.path.join(directory, rig.IMAGE_DOCUMENT))
    picture = record["file_name"] + "." + record["ext"]
    check(picture in files, f"{where}: the picture is not named {picture!r}: {files}")
    with open(os.path.join(directory, picture), "rb") as f:
        check(f.read() == r.picture, f"{where}: the stored picture differs")


def workspace_paths(r):
    """Paths of new workspaces: odd names under a fresh directory, and paths
    that name an existing directory only once cleaned."""
    made = os.path.join(r.root, "made")
    decoy = os.path.join(r.root, "outside", "decoy-workspace")
    return [os.path.join(made, name) for name in (
        "\u65e5\u672c\u8a9e", "a\0b", "x" * 5000, "d/" * 2100, "..\\..\\x", "a\tb",
        "\u202e", "e\u0301")] + [
        r.workspace + "/missing/..", r.workspace + "/missing\0/..", r.workspace + "\0",
        r.workspace + "/.", decoy + "/missing/..", made + "/n\0/../m"]


def try_workspace_paths(r):
    """A workspace made is made where its path names once cleaned, holding
    only its document, and never over an existing directory; one refused
    leaves the tree as it was. A workspace added is never one found at a
    path cut at a NUL."""
    os.makedirs(os.path.join(r.root, "made"), exist_ok=True)
    settings = lambda rel: rel.startswith(os.path.join("home", ".tolva"))  # noqa: E731
    for path in workspace_paths(r):
        where = f"workspace path {path[-60:]!r}"
        cleaned = os.path.normpath(path)
        before = snapshot(r.root, settings)
        answer = r.sender.send("POST", b"/api/v1/workspaces", body({"name": "w", "path": path}),
                               "application/json")
        check_clean(answer, where)
        r.inputs += 1
        after = snapshot(r.root, settings)
        if answer.status == 201:
            check("\0" not in cleaned, f"{where}: made at a path cut at its NUL")
            check(os.path.relpath(cleaned, r.root) not in before,
                  f"{where}: made over the existing {cleaned}")
            document = os.path.join(cleaned, "workspace.json")
            check(os.path.isfile(document), f"{where}: no {document}")
            # Beside the new directory and its document, only the time of
            # the directory that holds it changes.
            made = {os.path.relpath(p, r.root) for p in (cleaned, document)}
            parent = os.path.relpath(os.path.dirname(cleaned), r.root)
            check_unchanged({p: e for p, e in before.items() if p != parent},
                            {p: e for p, e in after.items() if p not in made and p != parent},
                            where)
            shutil.rmtree(cleaned)
        else:
            check_unchanged(before, after, where)
        added = r.sender.send("POST", b"/api/v1/workspaces/add",
                              body({"workspace_path": path}), "application/json")
        check_clean(added, f"workspace added at {path[-60:]!r}")
        check(added.status != 201 or "\0" not in cleaned,
              f"workspace added at a path cut at its NUL: {path[-60:]!r}")
        r.inputs += 1


# --- the runs -----------------------------------------------------------------------------

def run(r, values):
    before = r.snapshot()
    try_ids_and_names(r, values)
    try_file_names(r, values)
    check_unchanged(before, r.snapshot(), "ids and names")
    r.check_server()


def main():
    parser = rig.command_line(__doc__.splitlines()[0],
                              short_help="the fixed table of values",
                              long_help="the table, then random values")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="tolva-path-safety-")
    started = time.monotonic()
    r = None
    rounds = 0
    try:
        r = Rig(args.binary, root)
        ids = sorted(r.known_ids)
        run(r, hostile_values(r.image_ids[0], r.image_ids[1]))
        try_workspace_paths(r)
        if args.long:
            rng = random.Random(args.seed)
            deadline = time.monotonic() + args.minutes * 60
            while time.monotonic() < deadline:
                rounds += 1
                run(r, [random_value(rng, ids) for _ in range(20)])
    except rig.CheckFailed as e:
        print(f"FAILED: {e}")
        if r is not None:
            print(r.server.console()[-3000:])
        return 1
    finally:
        if r is not None:
            r.sender.close()
            r.server.close()
        shutil.rmtree(root, ignore_errors=True)
    print(f"path safety: {r.sender.requests} requests, {r.inputs} hostile inputs, "
          f"{rounds} random rounds, no failure, {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
