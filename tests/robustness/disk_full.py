#!/usr/bin/env python3
"""Disk full: a workspace and the server's home on a small tmpfs that a
ballast file fills.

While the disk is full, every change (an upload, tag and tag-group changes,
author and memo, image tags, grouping, reordering, dissolving, the icon, a
login, the workspace's name) is answered with an error, never a success; with
a page or two of room a change may succeed, and then it is made. No refused
change truncates, empties or changes a document or leaves a temporary file,
the console names the cause, and the listings still match the documents
(also after a rebuild of the cache). Uploads are then tried with a few pages
of room, so that they fail at each step of the import: each either succeeds
whole or fails with an error and leaves no half image. Once the ballast is
removed, every change succeeds.

The script runs itself again in a private mount namespace and mounts the
tmpfs there; the server, started in a namespace of its own, inherits it.

    disk_full.py --binary PATH [--short | --long] [--seed N]
"""
import argparse
import errno
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from library_check import check_cache, icons_on_disk, tag_groups_on_disk  # noqa: E402

NO_SPACE = os.strerror(errno.ENOSPC)  # "No space left on device"
PAGE = 4096
SMALL_PICTURES = ["pngsuite/basn2c08.png", "giflib/treescap.gif", "bmpsuite/g/pal8.bmp"]
SWEEP_PICTURES = ["pngsuite/basn2c08.png", "bmpsuite/g/rgb24.bmp",
                  "gif-test-suite/animated_loop_interlaced.gif", "libtiff/minisblack-1c-8b.tiff",
                  "exif-orientation/Landscape_6.jpg"]


class Ballast:
    """A file that takes the tmpfs's free room."""

    def __init__(self, mount):
        self.mount = mount
        self.path = os.path.join(mount, "ballast")

    def fill(self, pages_left=0):
        """Grows the ballast until writes fail, then gives `pages_left`
        pages back."""
        fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        try:
            for chunk in (1 << 20, PAGE):
                block = b"\0" * chunk
                while True:
                    try:
                        if os.write(fd, block) < chunk:
                            break
                    except OSError as e:
                        rig.check(e.errno == errno.ENOSPC, f"ballast: {e}")
                        break
            size = os.fstat(fd).st_size // PAGE * PAGE
            os.ftruncate(fd, max(0, size - pages_left * PAGE))
        finally:
            os.close(fd)

    def remove(self):
        if os.path.exists(self.path):
            os.remove(self.path)

    def free_pages(self):
        stats = os.statvfs(self.mount)
        return stats.f_bavail * stats.f_frsize // PAGE


def documents(path):
    """Every document under `path` by path, with its bytes."""
    found = {}
    for root, _, files in os.walk(path):
        for name in files:
            if name.endswith(".json") and not name.startswith("."):
                with open(os.path.join(root, name), "rb") as f:
                    found[os.path.join(root, name)] = f.read()
    return found


def temporary_files(path):
    return [os.path.join(root, name) for root, _, files in os.walk(path)
            for name in files if ".tmp-" in name]


class Workspace:
    """The workspace on the tmpfs, the server and the things the changes
    act on."""

    def __init__(self, server, path, rng):
        self.server = server
        self.path = path
        self.rng = rng
        self.serial = 0
        self.id, auth = rig.create_workspace(server.port, path)
        self.client = rig.Client(server.port, auth)

    def name(self, kind):
        self.serial += 1
        return f"{kind} {self.serial}"

    def ok(self, answer, status, what):
        rig.check(answer.status == status, f"{what}: {answer}")
        return answer

    def upload(self, picture, tags=()):
        return self.client.upload("/api/v1/images", "image", os.path.basename(picture),
                                  rig.read_picture(picture), [("tags", ",".join(tags))])

    def new_tag(self):
        answer = self.client.json("POST", "/api/v1/tags", {"name": self.name("tag")})
        return self.ok(answer, 201, "tag").json()["tag"]["tag_id"]

    def new_image(self, tags=()):
        answer = self.upload(self.rng.choice(SMALL_PICTURES), tags)
        return self.ok(answer, 201, "upload").json()["image_id"]

    def prepare(self):
        """Fresh things for one round of the changes: three tags, a tag
        group, four images (c carries t1) of which a and b form a group, an
        icon."""
        self.t1, self.t2, self.t3 = self.new_tag(), self.new_tag(), self.new_tag()
        answer = self.client.json("POST", "/api/v1/tag_groups", {"name": self.name("group")})
        self.tag_group = self.ok(answer, 201, "tag group").json()["tag_group"]["tag_group_id"]
        self.a, self.b, self.d = self.new_image(), self.new_image(), self.new_image()
        self.c = self.new_image([self.t1])
        answer = self.client.json("POST", "/api/v1/images/group", {"images": f"{self.a},{self.b}"})
        self.group = self.ok(answer, 201, "group").json()["images"][0]["group_id"]
        self.ok(self.client.upload("/api/v1/workspaces/icon", "icon", "small.png", b"i" * 100),
                201, "icon")

    def image(self, image_id):
        return rig.load_json(os.path.join(self.path, "images", image_id + ".image",
                                          rig.IMAGE_DOCUMENT))

    def tag(self, tag_id):
        return rig.tags_on_disk(self.path)[tag_id]

    def changes(self):
        """The changes, each with its success status and a check that it was
        made: (name, send, status, made)."""
        c = self.client
        icon = self.rng.randbytes(300_000)  # more than the old icon frees
        new_name = self.name("name")
        return [
            ("upload", lambda: self.upload(self.rng.choice(SMALL_PICTURES)), 201,
             lambda a: self.image(a.json()["image_id"])),
            ("tag create", lambda: c.json("POST", "/api/v1/tags", {"name": "new"}), 201,
             lambda a: self.tag(a.json()["tag"]["tag_id"])),
            ("tag rename", lambda: c.json("PATCH", f"/api/v1/tags/{self.t1}", {"name": new_name}),
             204, lambda a: rig.check(self.tag(self.t1)["name"] == new_name, "not renamed")),
            ("tag favorite", lambda: c.request("POST", f"/api/v1/tags/{self.t2}/favorite"), 201,
             lambda a: rig.check(self.tag(self.t2)["favorite"], "not a favourite")),
            ("tag group create", lambda: c.json("POST", "/api/v1/tag_groups", {"name": "new"}),
             201, lambda a: rig.check(a.json()["tag_group"]["tag_group_id"] in
                                      tag_groups_on_disk(self.path), "no tag group")),
            ("tag into tag group", lambda: c.json("POST", f"/api/v1/tag_groups/{self.tag_group}",
                                                  {"tag_id": self.t2}), 201,
             lambda a: rig.check(self.tag(self.t2)["tag_group_id"] == self.tag_group, "not in")),
            ("author/memo", lambda: c.json("PATCH", f"/api/v1/images/{self.a}",
                                           {"author": "x", "memo": new_name}), 200,
             lambda a: rig.check(self.image(self.a)["memo"] == new_name, "memo not set")),
            ("image tag add", lambda: c.json("PATCH", f"/api/v1/images/{self.c}/tags",
                                             {"tag_id": self.t3}), 204,
             lambda a: rig.check(self.t3 in (self.image(self.c)["tags"] or []), "tag not added")),
            ("image tag remove", lambda: c.request("DELETE",
                                                   f"/api/v1/images/{self.c}/tags/{self.t1}"), 204,
             lambda a: rig.check(self.t1 not in (self.image(self.c)["tags"] or []),
                                 "tag not removed")),
            ("group", lambda: c.json("POST", "/api/v1/images/group",
                                     {"images": f"{self.c},{self.d}"}), 201,
             lambda a: rig.check(self.image(self.d)["group_id"], "not grouped")),
            ("group reorder", lambda: c.json("PATCH", "/api/v1/images/group/sort",
                                             {"images": [self.b, self.a]}), 200,
             lambda a: rig.check(self.image(self.b)["is_group_thumb_nail"], "not reordered")),
            ("group dissolve", lambda: c.request("DELETE", f"/api/v1/images/group/{self.group}"),
             200, lambda a: rig.check(not self.image(self.a)["group_id"], "not dissolved")),
            ("icon upload", lambda: c.upload("/api/v1/workspaces/icon", "icon", "big.gif", icon),
             201, lambda a: rig.check(icons_on_disk(self.path) == {"icon.gif": icon}, "no icon")),
            ("login", lambda: c.json("POST", "/api/v1/workspaces/login", {"workspace_id": self.id}),
             200, lambda a: self.ok(rig.Client(self.server.port, rig.basic(
                 self.id, a.json()["access_token"])).request("GET", "/api/v1/tags"), 200,
                 "the new token")),
            ("workspace rename", lambda: c.json("PATCH", "/api/v1/workspaces", {"name": new_name}),
             204, lambda a: rig.check(rig.load_json(os.path.join(self.path, "workspace.json"))
                                      ["name"] == new_name, "not renamed")),
        ]


class Run:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.base = tempfile.mkdtemp(prefix="tolva-disk-full-")
        self.mount = os.path.join(self.base, "disk")
        os.mkdir(self.mount)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={args.size_mib}m", "tolva-full",
                        self.mount], check=True)
        self.ballast = Ballast(self.mount)
        # The home's documents (settings, tokens) share the small disk.
        self.home = os.path.join(self.mount, "home")
        os.mkdir(self.home)
        self.server = rig.Server(args.binary, self.home)
        self.failed = {}
        self.served_after = 0
        self.made_with_little_room = 0
        self.sweep = {"whole": 0, "refused": 0, "refused after the import": 0}

    def close(self):
        self.server.close()
        subprocess.run(["umount", self.mount], check=False)
        shutil.rmtree(self.base, ignore_errors=True)

    def check_refused(self, workspace, what, answer, console_before):
        """A change the full disk stopped: an error answer, documents as they
        were, no temporary file, the cause on the console."""
        rig.check(answer.status == 500, f"{what} on a full disk: {answer}")
        self.failed[what] = self.failed.get(what, 0) + 1
        rig.check(not temporary_files(self.mount),
                  f"{what}: temporary files {temporary_files(self.mount)}")
        # The cause is written before the answer; the wait only guards the check.
        deadline = time.monotonic() + 30
        while NO_SPACE not in self.server.console()[console_before:]:
            rig.check(time.monotonic() < deadline, f"{what}: the console does not name the "
                      f"cause: {self.server.console()[console_before:][-500:]!r}")
            time.sleep(0.05)

    def full_disk(self, workspace, room):
        """Every change fails while the ballast takes all the room. With
        `room`, each change gets a page or two at random, so some succeed:
        those must be made."""
        for what, send, status, made in workspace.changes():
            self.ballast.fill(self.rng.choice([0, 1, 2]) if room else 0)
            before = documents(self.mount), icons_on_disk(workspace.path)
            console = len(self.server.console())
            answer = send()
            if room and answer.status == status:
                made(answer)
                self.made_with_little_room += 1
            else:
                self.check_refused(workspace, what, answer, console)
                rig.check(documents(self.mount) == before[0], f"{what} changed a document")
                rig.check(icons_on_disk(workspace.path) == before[1], f"{what} changed the icon")
            check_cache(workspace.client, workspace.path, [workspace.group])

    def tight_disk(self, workspace, picture):
        """Uploads with a few pages of room: each fails at some step of the
        import, or succeeds whole."""
        # From no room at all up to the room an upload needs: picture,
        # thumbnail and documents.
        step = max(1, len(rig.read_picture(picture)) // PAGE // 12)
        pages, whole_in_a_row = 0, 0
        while whole_in_a_row < 2:
            rig.check(pages * PAGE < self.args.size_mib << 20, f"{picture} never fits")
            self.ballast.fill(pages)
            pages += step
            before = set(rig.check_workspace_files(workspace.path))
            console = len(self.server.console())
            answer = workspace.upload(picture)
            after = rig.check_workspace_files(workspace.path)
            new = set(after) - before
            if answer.status == 201:
                rig.check(new == {answer.json()["image_id"]}, f"upload answered {answer}")
                self.sweep["whole"] += 1
                whole_in_a_row += 1
            else:
                whole_in_a_row = 0
                self.check_refused(workspace, "upload with little room", answer, console)
                # The import may be whole and a later save of its tags fail.
                self.sweep["refused after the import" if new else "refused"] += 1
            for image_id in new:
                record = after[image_id]
                directory = os.path.join(workspace.path, "images", image_id + ".image")
                with open(os.path.join(directory, f"{record['file_name']}.{record['ext']}"),
                          "rb") as f:
                    rig.check(f.read() == rig.read_picture(picture), "the picture differs")
            check_cache(workspace.client, workspace.path)

    def free_disk(self, workspace):
        """With the ballast gone every change is made."""
        self.ballast.remove()
        for what, send, status, made in workspace.changes():
            made(workspace.ok(send(), status, f"{what} once there is room"))
            self.served_after += 1
        check_cache(workspace.client, workspace.path, [workspace.group])

    def main(self):
        self.server.start()
        workspace = Workspace(self.server, os.path.join(self.mount, "workspace"), self.rng)
        started = time.monotonic()
        for round_number in range(self.args.rounds):
            workspace.prepare()
            self.full_disk(workspace, room=round_number % 2 == 1)
            # Fresh things to change, since some changes may have been made.
            self.ballast.remove()
            workspace.prepare()
            self.free_disk(workspace)
        pictures = SWEEP_PICTURES if self.args.long else SWEEP_PICTURES[:2]
        for picture in pictures:
            self.tight_disk(workspace, picture)
            self.ballast.remove()
        workspace.prepare()
        self.free_disk(workspace)
        self.summary(time.monotonic() - started)

    def summary(self, seconds):
        print(f"disk full: {self.args.rounds} rounds in {seconds:.0f} s on a "
              f"{self.args.size_mib} MiB tmpfs, seed {self.args.seed}")
        print(f"  requests refused for want of room (faults injected): "
              f"{sum(self.failed.values())} "
              f"({', '.join(f'{k} {v}' for k, v in sorted(self.failed.items()))})")
        print(f"  uploads with little room: {self.sweep['whole']} whole, {self.sweep['refused']} "
              f"refused with nothing left, {self.sweep['refused after the import']} refused "
              f"after the import (the image stays, untagged, as specified)")
        print(f"  changes made with a page or two of room: {self.made_with_little_room}; "
              f"once the room was back: {self.served_after}")
        print("  documents truncated, emptied or changed by a refused request: none")


def main():
    parser = rig.command_line(__doc__.split("\n\n")[0],
                              short_help="two rounds, for the test command",
                              long_help="many rounds, every sweep picture")
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--size-mib", type=int, default=32)
    parser.add_argument("--seed", type=int, default=random.randrange(1 << 32))
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.rounds is None:
        args.rounds = 20 if args.long else 2
    if not args.in_namespace:
        # Again, in a mount namespace of its own, where the tmpfs is mounted.
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__)] + sys.argv[1:] +
                  ["--in-namespace", "--seed", str(args.seed)])
    run = Run(args)
    try:
        run.main()
    except rig.CheckFailed as e:
        print(f"disk full FAILED (seed {args.seed}): {e}")
        print(run.server.console()[-3000:])
        return 1
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
