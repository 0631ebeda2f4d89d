#!/usr/bin/env python3
"""Crash consistency: the server is killed (SIGKILL) at random moments while
several clients upload pictures, change tags, authors, memos and image tags,
group, reorder and dissolve images and change the workspace icon; it is
started again after every kill.

After each restart every document parses, every image directory has its
document and its whole files, no staging directory of an import is left, the
listings (unfiltered, per tag, per group) match the documents before and
after a rebuild of the cache, and every change the server acknowledged is
there. A change cut by the kill may be there or not; a change of several
documents (a group change) may be there in some of them and not in others,
each document whole.

Each client owns its images, tags, tag groups and groups, and keeps what the
server acknowledged; client 0 also owns the workspace icon.

    crash.py --binary PATH [--short | --long] [--kills N] [--seed N]
"""
import collections
import http.client
import os
import random
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from library_check import SYSTEM_TAG, check_cache, icons_on_disk, tag_groups_on_disk  # noqa: E402

# Real pictures of every format the importer takes, small and large.
PICTURES = ["pngsuite/basn2c08.png", "pngsuite/basn6a16.png", "pngsuite/basi0g01.png",
            "giflib/treescap.gif", "gif-test-suite/animated_loop_interlaced.gif",
            "bmpsuite/g/rgb24.bmp", "bmpsuite/g/pal8.bmp", "libtiff/minisblack-1c-8b.tiff",
            "exif-orientation/Landscape_6.jpg", "exif-orientation/Portrait_3.jpg"]

# What a request cut by the kill ends with. rig.Client sends a request again
# on a connection that was closed; after a kill that attempt is refused, since
# the server starts again only once every client has stopped.
CUT = (OSError, http.client.HTTPException)
NEW_GROUP = "<a new group id>"


class Cut(Exception):
    """A request the kill cut short: its outcome is unknown."""


# What a client can tell of an image's document; tags as a set, since a
# thumbnail's hand-over gives them in an order of the server's choosing.
ImageState = collections.namedtuple("ImageState", "tags author memo group_id sort thumb")


def image_state(record):
    return ImageState(frozenset(record.get("tags") or []), record["author"], record["memo"],
                      record["group_id"], record["sort_of_group"],
                      record["is_group_thumb_nail"])


def state_matches(disk, candidate):
    if candidate.group_id == NEW_GROUP:
        return disk.group_id != "" and disk._replace(group_id=NEW_GROUP) == candidate
    return disk == candidate


def random_text(rng, prefix):
    pieces = ["メモ", "<&>", "\"q\"", "tab\t", "a" * rng.randint(1, 40), "/\\", "é"]
    return prefix + "".join(rng.choice(pieces) for _ in range(rng.randint(0, 4)))


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.acknowledged = {}
        self.cut = {}
        self.partly_applied = 0

    def count(self, table, kind):
        with self.lock:
            table[kind] = table.get(kind, 0) + 1


class Worker:
    """One client and what the server acknowledged to it. Each entry of a
    model holds the states allowed on disk: one after an acknowledged
    change, the old and the new one after a change the kill cut."""

    def __init__(self, index, path, stats, seed):
        self.index = index
        self.prefix = f"w{index}-"
        self.path = path
        self.stats = stats
        self.rng = random.Random(seed)
        self.images = {}         # id -> [image_state, ...]
        self.sources = {}        # id -> picture file uploaded
        self.verified = set()    # ids whose files were checked
        self.tags = {}           # id -> [(name, favorite, tag_group_id), ...]
        self.tag_groups = {}     # id -> [name, ...]
        self.icon = [{}]         # [{name: bytes}, ...] (client 0 only)
        self.icon_partial = None  # the icon being written when the kill came
        self.pending_upload = None   # (file name, source, tags, author, memo)
        self.pending_tag = None      # name of a tag being created
        self.pending_tag_group = None
        self.cut_change = None       # id -> (old, new) of a cut image change
        self.serial = 0
        self.failure = None
        self.client = None

    def name(self, kind):
        self.serial += 1
        return f"{self.prefix}{kind}{self.serial}"

    # --- requests ------------------------------------------------------------

    def call(self, kind, send, expected, on_cut=None):
        """Sends a request; an answer other than `expected` fails the check.
        A request cut by the kill runs `on_cut` and raises Cut."""
        try:
            answer = send()
        except CUT:
            if on_cut:
                on_cut()
            self.stats.count(self.stats.cut, kind)
            raise Cut()
        rig.check(answer.status == expected, f"client {self.index} {kind}: {answer}")
        self.stats.count(self.stats.acknowledged, kind)
        return answer

    def change_images(self, kind, changes, send, expected=200):
        """A change of the images' documents: `changes` maps ids to their
        new states."""
        def on_cut():
            self.cut_change = {i: (self.current(i), new) for i, new in changes.items()}
            for image_id, new in changes.items():
                self.images[image_id] = [self.images[image_id][0], new]
        answer = self.call(kind, send, expected, on_cut)
        for image_id, new in changes.items():
            self.images[image_id] = [new]
        return answer

    # --- the state as the model sees it ------------------------------------

    def current(self, image_id):
        return self.images[image_id][0]

    def groups(self):
        """Group id -> member ids, by the model."""
        groups = {}
        for image_id in self.images:
            group_id = self.current(image_id).group_id
            if group_id:
                groups.setdefault(group_id, []).append(image_id)
        return groups

    def healthy(self, members):
        """A group with exactly one thumbnail: a cut change may leave none or two."""
        return sum(1 for m in members if self.current(m).thumb) == 1

    # --- operations ------------------------------------------------------------

    def upload(self):
        source = self.rng.choice(PICTURES)
        file_name = self.name("u")
        own_tags = list(self.tags)
        tags = self.rng.sample(own_tags, self.rng.randint(0, min(2, len(own_tags))))
        author, memo = random_text(self.rng, "author "), random_text(self.rng, "memo ")
        content = rig.read_picture(source)
        fields = [("tags", ",".join(tags)), ("author", author), ("memo", memo)]
        self.pending_upload = (file_name, source, tags, author, memo)
        answer = self.call("upload", lambda: self.client.upload(
            "/api/v1/images", "image", file_name + os.path.splitext(source)[1], content, fields),
            201)
        self.pending_upload = None
        image_id = answer.json()["image_id"]
        self.images[image_id] = [ImageState(frozenset(tags or [SYSTEM_TAG]), author, memo, "", 0,
                                            False)]
        self.sources[image_id] = source

    def patch_author_memo(self):
        image_id = self.rng.choice(list(self.images))
        author, memo = random_text(self.rng, "a "), random_text(self.rng, "m ")
        self.change_images("author/memo",
                           {image_id: self.current(image_id)._replace(author=author, memo=memo)},
                           lambda: self.client.json("PATCH", f"/api/v1/images/{image_id}",
                                                    {"author": author, "memo": memo}))

    def add_image_tag(self):
        image_id = self.rng.choice(list(self.images))
        tags = self.current(image_id).tags
        free = [t for t in self.tags if t not in tags]
        if not free:
            return
        tag = self.rng.choice(free)
        new_tags = (tags - {SYSTEM_TAG}) | {tag}
        self.change_images("image tag add",
                           {image_id: self.current(image_id)._replace(tags=new_tags)},
                           lambda: self.client.json("PATCH", f"/api/v1/images/{image_id}/tags",
                                                    {"tag_id": tag}), 204)

    def remove_image_tag(self):
        image_id = self.rng.choice(list(self.images))
        tags = self.current(image_id).tags
        if not tags:
            return
        tag = self.rng.choice(sorted(tags))
        self.change_images("image tag remove",
                           {image_id: self.current(image_id)._replace(tags=tags - {tag})},
                           lambda: self.client.request(
                               "DELETE", f"/api/v1/images/{image_id}/tags/{tag}"), 204)

    def create_tag(self):
        name = self.name("t")
        self.pending_tag = name
        answer = self.call("tag create", lambda: self.client.json("POST", "/api/v1/tags",
                                                                  {"name": name}), 201)
        self.pending_tag = None
        self.tags[answer.json()["tag"]["tag_id"]] = [(name, False, "")]

    def change_tag(self, kind, tag_id, new, send, expected):
        def on_cut():
            self.tags[tag_id] = [self.tags[tag_id][0], new]
        self.call(kind, send, expected, on_cut)
        self.tags[tag_id] = [new]

    def rename_tag(self):
        tag_id = self.rng.choice(list(self.tags))
        name = self.name("t")
        _, favorite, group = self.tags[tag_id][0]
        self.change_tag("tag rename", tag_id, (name, favorite, group),
                        lambda: self.client.json("PATCH", f"/api/v1/tags/{tag_id}", {"name": name}),
                        204)

    def toggle_favorite(self):
        tag_id = self.rng.choice(list(self.tags))
        name, favorite, group = self.tags[tag_id][0]
        method, expected = ("DELETE", 200) if favorite else ("POST", 201)
        self.change_tag("tag favorite", tag_id, (name, not favorite, group),
                        lambda: self.client.request(method, f"/api/v1/tags/{tag_id}/favorite"),
                        expected)

    def create_tag_group(self):
        name = self.name("g")
        self.pending_tag_group = name
        answer = self.call("tag group create", lambda: self.client.json(
            "POST", "/api/v1/tag_groups", {"name": name}), 201)
        self.pending_tag_group = None
        self.tag_groups[answer.json()["tag_group"]["tag_group_id"]] = [name]

    def put_tag_in_group(self):
        tag_id = self.rng.choice(list(self.tags))
        group_id = self.rng.choice(list(self.tag_groups))
        name, favorite, _ = self.tags[tag_id][0]
        self.change_tag("tag into tag group", tag_id, (name, favorite, group_id),
                        lambda: self.client.json("POST", f"/api/v1/tag_groups/{group_id}",
                                                 {"tag_id": tag_id}), 201)

    def delete_tag_group(self):
        """Deletes a tag group: the group list is saved, then its tags are
        taken out of it."""
        group_id = self.rng.choice(list(self.tag_groups))
        members = [t for t, allowed in self.tags.items() if allowed[0][2] == group_id]

        def on_cut():
            self.tag_groups[group_id] = [self.tag_groups[group_id][0], None]
            for tag_id in members:
                name, favorite, _ = self.tags[tag_id][0]
                self.tags[tag_id] = [self.tags[tag_id][0], (name, favorite, "")]
        self.call("tag group delete", lambda: self.client.request(
            "DELETE", f"/api/v1/tag_groups/{group_id}"), 204, on_cut)
        del self.tag_groups[group_id]
        for tag_id in members:
            name, favorite, _ = self.tags[tag_id][0]
            self.tags[tag_id] = [(name, favorite, "")]

    def group_images(self):
        """Groups two to four ungrouped images, or adds some to a group."""
        loose = [i for i in self.images if not self.current(i).group_id]
        groups = {g: m for g, m in self.groups().items() if self.healthy(m)}
        chosen = self.rng.sample(loose, min(len(loose), self.rng.randint(1, 3)))
        if groups and self.rng.random() < 0.4:
            chosen.insert(self.rng.randint(0, len(chosen)), self.rng.choice(
                self.rng.choice(list(groups.values()))))
        if len(chosen) < 2:
            return
        group_id = next((self.current(i).group_id for i in chosen if self.current(i).group_id),
                        None)
        changes = {}
        for position, image_id in enumerate(chosen, 1):
            state = self.current(image_id)
            # A new group's first image is its thumbnail; joining one keeps the flags.
            changes[image_id] = state._replace(group_id=group_id or NEW_GROUP, sort=position,
                                               thumb=state.thumb if group_id else position == 1)
        answer = self.change_images("group", changes, lambda: self.client.json(
            "POST", "/api/v1/images/group", {"images": ",".join(chosen)}), 201)
        for record in answer.json()["images"]:
            rig.check(state_matches(image_state(record), changes[record["image_id"]]),
                      f"grouping answered {record}")
            self.images[record["image_id"]] = [image_state(record)]

    def reorder_group(self):
        groups = [m for m in self.groups().values() if self.healthy(m)]
        if not groups:
            return
        members = self.rng.choice(groups)
        order = self.rng.sample(members, self.rng.randint(1, len(members)))
        old_thumb = next(m for m in members if self.current(m).thumb)
        changes = {m: self.current(m)._replace(thumb=False) for m in members}
        for position, image_id in enumerate(order, 1):
            changes[image_id] = changes[image_id]._replace(sort=position, thumb=position == 1)
        # The new thumbnail takes the old one's tags too.
        first = order[0]
        changes[first] = changes[first]._replace(
            tags=self.current(first).tags | self.current(old_thumb).tags)
        self.change_images("group reorder", changes, lambda: self.client.json(
            "PATCH", "/api/v1/images/group/sort", {"images": order}))

    def dissolve_group(self):
        groups = self.groups()
        if not groups:
            return
        # Groups a cut change left without one thumbnail go first.
        broken = [g for g, m in groups.items() if not self.healthy(m)]
        group_id = self.rng.choice(broken or list(groups))
        changes = {m: self.current(m)._replace(group_id="", sort=0, thumb=False)
                   for m in groups[group_id]}
        self.change_images("group dissolve", changes, lambda: self.client.request(
            "DELETE", f"/api/v1/images/group/{group_id}"))

    def change_icon(self):
        if self.icon[0] and self.rng.random() < 0.3:
            def on_cut():
                self.icon = [self.icon[0], {}]
            self.call("icon delete", lambda: self.client.request(
                "DELETE", "/api/v1/workspaces/icon"), 201, on_cut)
            self.icon = [{}]
            return
        ext = self.rng.choice(["png", "jpg", "gif", "PNG", ""])
        content = self.rng.randbytes(self.rng.randint(1, 400_000))
        name = "icon." + ext

        def on_cut():
            # The old icon goes first, then the new one is written in place.
            self.icon = [self.icon[0], {}]
            self.icon_partial = (name, content)
        self.call("icon upload", lambda: self.client.upload(
            "/api/v1/workspaces/icon", "icon", "pic." + ext if ext else "pic", content), 201,
            on_cut)
        self.icon = [{name: content}]

    def read(self):
        """A listing, or a rebuild of the cache, which meets the imports under
        way: their staging directories must survive it."""
        if self.rng.random() < 0.3:
            self.call("cache rebuild", lambda: self.client.request(
                "POST", "/api/v1/workspaces/reflesh_cache"), 200)
        else:
            self.call("listing", lambda: self.client.request("GET", "/api/v1/images"), 200)

    def step(self):
        weights = [(self.upload, 3 if len(self.images) < 60 else 1), (self.read, 1),
                   (self.create_tag, 2 if len(self.tags) < 6 else 0),
                   (self.create_tag_group, 1 if len(self.tag_groups) < 2 else 0)]
        if self.images:
            weights += [(self.patch_author_memo, 3), (self.remove_image_tag, 2),
                        (self.group_images, 2), (self.reorder_group, 2),
                        (self.dissolve_group, 1)]
            if self.tags:
                weights.append((self.add_image_tag, 3))
        if self.tags:
            weights += [(self.rename_tag, 1), (self.toggle_favorite, 1)]
            if self.tag_groups:
                weights += [(self.put_tag_in_group, 1), (self.delete_tag_group, 0.3)]
        if self.index == 0:
            weights.append((self.change_icon, 4))
        operations, chances = zip(*weights)
        self.rng.choices(operations, chances)[0]()

    def run(self, port, auth, stop):
        self.client = rig.Client(port, auth, timeout=300)
        try:
            while not stop.is_set():
                self.step()
        except Cut:
            pass
        except Exception as e:  # noqa: BLE001 -- reported by the main thread
            self.failure = e
        finally:
            self.client.close()

    # --- after a restart ------------------------------------------------------

    def reconcile(self, images, tags, tag_groups, icons):
        """Checks the documents against what was acknowledged, then takes
        the disk's states as the model's."""
        for image_id, allowed in self.images.items():
            rig.check(image_id in images, f"client {self.index}: image {image_id} is lost")
            disk = image_state(images[image_id])
            rig.check(any(state_matches(disk, a) for a in allowed),
                      f"client {self.index}: image {image_id} holds {disk}, allowed {allowed}")
        self.count_partly_applied(images)
        for image_id in self.images:
            self.images[image_id] = [image_state(images[image_id])]
        self.adopt_cut_upload(images)
        for image_id in images:
            if image_id in self.images and image_id not in self.verified:
                check_image_files(self.path, images[image_id], self.sources[image_id])
                self.verified.add(image_id)
        self.reconcile_tags(tags, tag_groups)
        if self.index == 0:
            self.reconcile_icon(icons)

    def count_partly_applied(self, images):
        """A cut change of several documents found in some and not in others."""
        if self.cut_change:
            found = set()
            for image_id, (old, new) in self.cut_change.items():
                disk = image_state(images[image_id])
                # A member the change left as it was tells nothing.
                if not (state_matches(disk, old) and state_matches(disk, new)):
                    found.add("new" if state_matches(disk, new) else "old")
            if found == {"old", "new"}:
                self.stats.partly_applied += 1
        self.cut_change = None

    def adopt_cut_upload(self, images):
        mine = [i for i, r in images.items()
                if r["file_name"].startswith(self.prefix) and i not in self.images]
        if not mine:
            self.pending_upload = None
            return
        rig.check(self.pending_upload is not None and len(mine) == 1 and
                  images[mine[0]]["file_name"] == self.pending_upload[0],
                  f"client {self.index}: images {mine} that were never uploaded")
        file_name, source, tags, author, memo = self.pending_upload
        # The import saves the document bare, then with the tags, then with
        # memo and author, then with the system tag when no tag was asked for.
        steps = [(frozenset(), "", ""), (frozenset(tags), "", ""), (frozenset(tags), author, memo)]
        if not tags:
            steps.append((frozenset([SYSTEM_TAG]), author, memo))
        disk = image_state(images[mine[0]])
        rig.check((disk.tags, disk.author, disk.memo) in steps and
                  (disk.group_id, disk.sort, disk.thumb) == ("", 0, False),
                  f"client {self.index}: a cut upload left {disk}")
        self.images[mine[0]] = [disk]
        self.sources[mine[0]] = source
        self.pending_upload = None

    def reconcile_tags(self, tags, tag_groups):
        for tag_id, allowed in self.tags.items():
            rig.check(tag_id in tags, f"client {self.index}: tag {tag_id} is lost")
            tag = tags[tag_id]
            disk = (tag["name"], tag["favorite"], tag["tag_group_id"])
            rig.check(disk in allowed, f"client {self.index}: tag {disk}, allowed {allowed}")
            self.tags[tag_id] = [disk]
        for group_id, allowed in list(self.tag_groups.items()):
            name = tag_groups[group_id]["name"] if group_id in tag_groups else None
            rig.check(name in allowed, f"client {self.index}: tag group {group_id} is "
                      f"{name}, allowed {allowed}")
            if name is None:
                del self.tag_groups[group_id]
            else:
                self.tag_groups[group_id] = [name]
        for tag_id, tag in tags.items():
            if tag["name"].startswith(self.prefix) and tag_id not in self.tags:
                rig.check(tag["name"] == self.pending_tag and not tag["favorite"],
                          f"client {self.index}: a tag that was never made: {tag}")
                self.tags[tag_id] = [(tag["name"], False, "")]
        for group_id, group in tag_groups.items():
            if group["name"].startswith(self.prefix) and group_id not in self.tag_groups:
                rig.check(group["name"] == self.pending_tag_group,
                          f"client {self.index}: a tag group that was never made: {group}")
                self.tag_groups[group_id] = [group["name"]]
        self.pending_tag = self.pending_tag_group = None

    def reconcile_icon(self, icons):
        partial = False
        if self.icon_partial and icons not in self.icon:
            name, content = self.icon_partial
            partial = list(icons) == [name] and content.startswith(icons[name])
        rig.check(icons in self.icon or partial,
                  f"icon files {[(n, len(c)) for n, c in icons.items()]} were never sent")
        self.icon = [icons]
        self.icon_partial = None


def check_image_files(path, record, source):
    """The picture is the upload byte for byte and the thumbnail a whole JPEG."""
    directory = os.path.join(path, "images", record["image_id"] + ".image")
    with open(os.path.join(directory, f"{record['file_name']}.{record['ext']}"), "rb") as f:
        rig.check(f.read() == rig.read_picture(source), f"{directory}: the picture differs")
    with open(os.path.join(directory, record["file_name"] + "_thumb.jpg"), "rb") as f:
        thumbnail = f.read()
    rig.check(thumbnail.startswith(b"\xff\xd8") and thumbnail.endswith(b"\xff\xd9"),
              f"{directory}: the thumbnail is not a whole JPEG")


def leftovers(path):
    """The staging directories and temporary documents on disk."""
    staging, temporary = set(), set()
    for root, dirs, files in os.walk(path):
        staging |= {os.path.join(root, d) for d in dirs if d.endswith(rig.STAGING_SUFFIX)}
        temporary |= {os.path.join(root, f) for f in files if ".tmp-" in f}
    return staging, temporary


class Run:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.stats = Stats()
        self.base = tempfile.mkdtemp(prefix="tolva-crash-")
        self.home = os.path.join(self.base, "home")
        self.path = os.path.join(self.base, "workspace")
        os.mkdir(self.home)
        self.server = rig.Server(args.binary, self.home)
        self.workers = [Worker(i, self.path, self.stats, self.rng.random())
                        for i in range(args.clients)]
        self.kills = 0
        self.staging_left = self.temporary_left = 0
        self.temporary_seen = set()
        self.checks = 0

    def close(self):
        self.server.close()
        shutil.rmtree(self.base, ignore_errors=True)

    def traffic(self, seconds, kill):
        """The clients run for `seconds`; then the server is killed, or the
        clients are stopped after their current request."""
        stop = threading.Event()
        threads = [threading.Thread(target=w.run, args=(self.server.port, self.auth, stop))
                   for w in self.workers]
        for thread in threads:
            thread.start()
        time.sleep(seconds)
        if kill:
            rig.check(self.server.alive(), "the server ended by itself:\n" +
                      self.server.console()[-3000:])
            self.server.kill()
            self.kills += 1
        # Set at once after the kill, so that hardly a request is sent to a
        # dead server: those count as cut too.
        stop.set()
        for thread in threads:
            thread.join(timeout=600)
            rig.check(not thread.is_alive(), "a client hangs")
        for worker in self.workers:
            if worker.failure:
                raise worker.failure

    def check(self):
        """Every promise, on the running server."""
        client = rig.Client(self.server.port, self.auth)
        images = check_cache(client, self.path)
        client.close()
        tags, tag_groups = rig.tags_on_disk(self.path), tag_groups_on_disk(self.path)
        icons = icons_on_disk(self.path)
        for worker in self.workers:
            worker.reconcile(images, tags, tag_groups, icons)
        self.checks += 1

    def restart(self):
        staging, temporary = leftovers(self.path)
        self.staging_left += len(staging)
        # Nothing reads or removes them (see docs/decisions.md), so only
        # those of this kill are counted.
        self.temporary_left += len(temporary - self.temporary_seen)
        self.temporary_seen = temporary
        self.server.start()
        self.check()

    def main(self):
        args = self.args
        self.server.start()
        _, self.auth = rig.create_workspace(self.server.port, self.path)
        started = time.monotonic()
        for round_number in range(1, args.kills + 1):
            # Now and then the clients stop on their own first, so that a
            # cache changed by many saves is compared with a rebuild too.
            if round_number % 10 == 5:
                self.traffic(self.rng.uniform(0.2, args.longest), kill=False)
                self.check()
            self.traffic(self.rng.uniform(0.02, args.longest), kill=True)
            self.restart()
        self.traffic(self.rng.uniform(0.2, args.longest), kill=False)
        self.check()
        self.summary(time.monotonic() - started)

    def summary(self, seconds):
        stats = self.stats
        images = sum(len(w.images) for w in self.workers)
        print(f"crash consistency: {self.kills} kills (SIGKILL) in {seconds:.0f} s, "
              f"{len(self.workers)} clients, seed {self.args.seed}")
        print(f"  requests acknowledged: {sum(stats.acknowledged.values())} "
              f"({', '.join(f'{k} {v}' for k, v in sorted(stats.acknowledged.items()))})")
        print(f"  requests cut by a kill: {sum(stats.cut.values())} "
              f"({', '.join(f'{k} {v}' for k, v in sorted(stats.cut.items()))})")
        print(f"  left by the kills: {self.staging_left} import staging directories (all gone "
              f"after start-up), {self.temporary_left} temporary documents")
        print(f"  group changes found partly applied after a kill (each document whole): "
              f"{stats.partly_applied}")
        print(f"  checks passed: {self.checks}; images at the end: {images}")
        print("  acknowledged changes lost: none")


def main():
    parser = rig.command_line(__doc__.split("\n\n")[0],
                              short_help="a few kills, for the test command",
                              long_help="many kills")
    parser.add_argument("--kills", type=int)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--longest", type=float, default=1.5,
                        help="the longest time in seconds between a start and its kill")
    parser.add_argument("--seed", type=int, default=random.randrange(1 << 32))
    args = parser.parse_args()
    if args.kills is None:
        args.kills = 250 if args.long else 12 if args.short else 40
    run = Run(args)
    try:
        run.main()
    except rig.CheckFailed as e:
        print(f"crash consistency FAILED (seed {args.seed}): {e}")
        print("the last start's console:\n" + run.server.stdout()[-3000:] +
              run.server.stderr()[-3000:])
        return 1
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
