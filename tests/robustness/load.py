#!/usr/bin/env python3
"""Load: ten clients mixing every endpoint against one server, then the proof
that nothing was lost.

Each client logs in to one of two workspaces and owns what it creates there
(images, tags, tag groups, image groups; the first client of a workspace
owns its icon), keeping a ledger of every change the server acknowledged.
Afterwards, with the server still running:
  - every document parses, no image directory lacks its document, no
    staging directory is left;
  - every acknowledged change is on disk: each owned image's author, memo,
    tags, group, position and thumbnail flag, each owned tag's name,
    favorite flag and tag group, each tag group's name, each icon;
  - the cache equals a fresh rebuild: the unfiltered listing and one listing
    per tag are the same before and after reflesh_cache, and hold what the
    ledgers say;
  - with --memory-check: the heap in use (malloc_stats, called in the
    server through gdb), measured with no request under way once the mix
    has warmed up and again at the end, grew by less than 1 KiB per image
    added in between, and the resident size by that plus a fixed allowance
    for freed memory the allocator keeps (the sanitizers' own bookkeeping
    makes this meaningless on their builds).
Prints throughput and latency per endpoint class.

  load.py --binary PATH [--seconds 300] [--clients 10] [--memory-check]
"""
import argparse
import os
import random
import shutil
import sys
import tempfile
import threading
import time

import rig

PICTURES = ["pngsuite/basn2c08.png", "pngsuite/basn6a08.png", "pngsuite/basi2c08.png",
            "bmpsuite/g/pal8.bmp", "bmpsuite/g/rgb24.bmp", "exif-orientation/Landscape_3.jpg"]
ICONS = ["pngsuite/basn0g08.png", "pngsuite/basn3p04.png"]
MEMORY_ALLOWANCE_KIB = 16 * 1024


class Stats:
    """Latencies per endpoint class, shared by the clients."""

    def __init__(self):
        self.lock = threading.Lock()
        self.samples = {}
        self.saves_running = 0
        self.reads_during_saves = []

    def add(self, kind, seconds):
        with self.lock:
            self.samples.setdefault(kind, []).append(seconds)
            if kind == "read" and self.saves_running > 0:
                self.reads_during_saves.append(seconds)

    def saving(self, delta):
        with self.lock:
            self.saves_running += delta


class Ledger:
    """What one client was told succeeded, as it must now be on disk."""

    def __init__(self):
        self.images = {}      # id -> {"author", "memo", "tags": set, "group", "sort", "thumb"}
        self.tags = {}        # id -> {"name", "favorite", "tag_group_id"}
        self.tag_groups = {}  # id -> name
        self.groups = {}      # group id -> [image ids in position order]
        self.icon = None      # (extension, bytes) of the last icon set; "" when removed
        self.workspace_name = None
        self.deleted_tags = set()


class LoadClient:
    """One client's state and ledger; `work` runs its mix on a thread of
    its own until a deadline, and may run again in a later phase."""

    def __init__(self, number, port, workspace_id, stats, pictures, icons, owns_icon):
        self.name = f"client-{number}"
        self.number = number
        self.port = port
        self.workspace_id = workspace_id
        self.stats = stats
        self.pictures = pictures
        self.icons = icons
        self.owns_icon = owns_icon
        self.random = random.Random(number * 7919 + 1)
        self.ledger = Ledger()
        self.failure = None
        self.requests = 0
        self.client = None

    # --- plumbing ------------------------------------------------------------

    def call(self, kind, method, path, value=None, expect=(200, 201, 204), raw=None,
             content_type=None):
        started = time.monotonic()
        saving = kind in ("save", "upload", "group", "icon")
        if saving:
            self.stats.saving(1)
        try:
            if raw is not None:
                answer = self.client.request(method, path, raw, {"Content-Type": content_type})
            else:
                answer = self.client.json(method, path, value)
        finally:
            if saving:
                self.stats.saving(-1)
        self.stats.add(kind, time.monotonic() - started)
        self.requests += 1
        rig.check(answer.status in expect, f"{method} {path}: {answer}")
        return answer

    def own_ungrouped(self):
        return [i for i, image in self.ledger.images.items() if image["group"] == ""]

    # --- the operations --------------------------------------------------------

    def upload(self):
        name = self.random.choice(list(self.pictures))
        tags = self.random.sample(list(self.ledger.tags), min(2, len(self.ledger.tags)))
        memo = f"memo {self.number}/{self.requests}"
        body, content_type = rig.multipart("image", os.path.basename(name), self.pictures[name],
                                           [("memo", memo), ("author", f"client {self.number}"),
                                            ("tags", ",".join(tags))])
        answer = self.call("upload", "POST", "/api/v1/images", raw=body,
                           content_type=content_type, expect=(201,))
        image_id = answer.json()["image_id"]
        self.ledger.images[image_id] = {
            "author": f"client {self.number}", "memo": memo,
            "tags": set(tags) or {"_system_tag_uncategorized"}, "group": "", "sort": 0,
            "thumb": False}

    def change_image(self):
        if not self.ledger.images:
            return self.upload()
        image_id = self.random.choice(list(self.ledger.images))
        memo = f"changed {self.requests}"
        self.call("save", "PATCH", f"/api/v1/images/{image_id}",
                  {"author": f"client {self.number}", "memo": memo})
        self.ledger.images[image_id]["memo"] = memo

    def tag_image(self):
        if not self.ledger.images or not self.ledger.tags:
            return self.new_tag()
        image_id = self.random.choice(list(self.ledger.images))
        image = self.ledger.images[image_id]
        tag_id = self.random.choice(list(self.ledger.tags))
        if tag_id in image["tags"]:
            self.call("save", "DELETE", f"/api/v1/images/{image_id}/tags/{tag_id}")
            image["tags"].discard(tag_id)  # the last one gone leaves no tag at all
        else:
            self.call("save", "PATCH", f"/api/v1/images/{image_id}/tags", {"tag_id": tag_id})
            image["tags"].add(tag_id)
            image["tags"].discard("_system_tag_uncategorized")  # a real tag replaces it

    def new_tag(self):
        name = f"tag {self.number}-{self.requests}"
        answer = self.call("save", "POST", "/api/v1/tags", {"name": name}, expect=(201,))
        tag = answer.json()["tag"]
        self.ledger.tags[tag["tag_id"]] = {"name": name, "favorite": False, "tag_group_id": ""}

    def change_tag(self):
        if not self.ledger.tags:
            return self.new_tag()
        tag_id = self.random.choice(list(self.ledger.tags))
        tag = self.ledger.tags[tag_id]
        choice = self.random.random()
        if choice < 0.4:
            name = f"renamed {self.number}-{self.requests}"
            self.call("save", "PATCH", f"/api/v1/tags/{tag_id}", {"name": name})
            tag["name"] = name
        elif choice < 0.7:
            method = "DELETE" if tag["favorite"] else "POST"
            self.call("save", method, f"/api/v1/tags/{tag_id}/favorite")
            tag["favorite"] = not tag["favorite"]
        elif self.ledger.tag_groups:
            group_id = self.random.choice(list(self.ledger.tag_groups))
            self.call("save", "POST", f"/api/v1/tag_groups/{group_id}", {"tag_id": tag_id})
            tag["tag_group_id"] = group_id
        else:
            self.change_tag_group()

    def delete_tag(self):
        carried = {t for image in self.ledger.images.values() for t in image["tags"]}
        free = [t for t in self.ledger.tags if t not in carried]
        if not free:
            return self.new_tag()
        tag_id = self.random.choice(free)
        self.call("save", "DELETE", f"/api/v1/tags/{tag_id}")
        del self.ledger.tags[tag_id]
        self.ledger.deleted_tags.add(tag_id)

    def change_tag_group(self):
        if self.ledger.tag_groups and self.random.random() < 0.6:
            group_id = self.random.choice(list(self.ledger.tag_groups))
            name = f"tag group {self.number}-{self.requests}"
            self.call("save", "PATCH", f"/api/v1/tag_groups/{group_id}", {"name": name})
            self.ledger.tag_groups[group_id] = name
            return
        name = f"tag group {self.number}-{self.requests}"
        answer = self.call("save", "POST", "/api/v1/tag_groups", {"name": name}, expect=(201,))
        self.ledger.tag_groups[answer.json()["tag_group"]["tag_group_id"]] = name

    def group_images(self):
        ungrouped = self.own_ungrouped()
        if self.ledger.groups and (len(ungrouped) < 2 or self.random.random() < 0.5):
            return self.change_group()
        if len(ungrouped) < 2:
            return self.upload()
        members = self.random.sample(ungrouped, self.random.randint(2, min(5, len(ungrouped))))
        answer = self.call("group", "POST", "/api/v1/images/group",
                           {"images": ",".join(members)}, expect=(201,))
        group_id = answer.json()["images"][0]["group_id"]
        self.ledger.groups[group_id] = members
        for position, image_id in enumerate(members, 1):
            self.ledger.images[image_id].update(group=group_id, sort=position,
                                                thumb=position == 1)

    def change_group(self):
        group_id = self.random.choice(list(self.ledger.groups))
        members = self.ledger.groups[group_id]
        if self.random.random() < 0.4:
            self.call("group", "DELETE", f"/api/v1/images/group/{group_id}")
            for image_id in members:
                self.ledger.images[image_id].update(group="", sort=0, thumb=False)
            del self.ledger.groups[group_id]
            return
        order = members[:]
        self.random.shuffle(order)
        old_thumb = next(i for i in members if self.ledger.images[i]["thumb"])
        self.call("group", "PATCH", "/api/v1/images/group/sort", {"images": order})
        new_thumb = self.ledger.images[order[0]]
        new_thumb["tags"] |= self.ledger.images[old_thumb]["tags"]  # the system tag too
        for position, image_id in enumerate(order, 1):
            self.ledger.images[image_id].update(sort=position, thumb=position == 1)
        self.ledger.groups[group_id] = order

    def read(self):
        choice = self.random.random()
        if choice < 0.35:
            page = self.random.randint(1, 3)
            self.call("read", "GET", f"/api/v1/images?page={page}")
        elif choice < 0.6 and self.ledger.tags:
            tags = self.random.sample(list(self.ledger.tags), min(2, len(self.ledger.tags)))
            kind = self.random.choice(["or", "and"])
            self.call("read", "GET", f"/api/v1/images?tags={','.join(tags)}&tag_search_type={kind}")
        elif choice < 0.7:
            self.call("read", "GET", "/api/v1/tags")
        elif choice < 0.78:
            self.call("read", "GET", "/api/v1/tag_groups")
        elif choice < 0.86 and self.ledger.groups:
            group_id = self.random.choice(list(self.ledger.groups))
            self.call("read", "GET", f"/api/v1/images/group/{group_id}")
        elif self.ledger.images:
            image_id = self.random.choice(list(self.ledger.images))
            self.call("read", "GET", f"/api/v1/images/{image_id}/file?image_size=thumbnail")
        else:
            self.call("read", "GET", "/api/v1/workspaces")

    def change_icon(self):
        if not self.owns_icon:
            return self.read()
        if isinstance(self.ledger.icon, tuple) and self.random.random() < 0.5:
            self.call("read", "GET", "/api/v1/workspaces/icon")
            return
        choice = self.random.random()
        if choice < 0.15:
            self.call("icon", "DELETE", "/api/v1/workspaces/icon")
            self.ledger.icon = ""
            return
        if choice < 0.3:
            name = f"workspace {self.number}-{self.requests}"
            self.call("save", "PATCH", "/api/v1/workspaces", {"name": name})
            self.ledger.workspace_name = name
            return
        name = self.random.choice(list(self.icons))
        body, content_type = rig.multipart("icon", os.path.basename(name), self.icons[name])
        self.call("icon", "POST", "/api/v1/workspaces/icon", raw=body, content_type=content_type)
        self.ledger.icon = (os.path.splitext(name)[1], self.icons[name])

    def log_in_again(self):
        started = time.monotonic()
        self.client.auth = rig.login(self.port, self.workspace_id)
        self.stats.add("login", time.monotonic() - started)
        self.requests += 1

    def rebuild(self):
        self.call("rebuild", "POST", "/api/v1/workspaces/reflesh_cache")

    # Weights: mostly reads, tagging and uploads, as a user sorting a
    # library does; new tags rarer, so that a long run ends with a few
    # hundred per workspace (the tag list is one document, read by every
    # tagging), and a rebuild rarer still.
    OPERATIONS = [(upload, 10), (change_image, 10), (tag_image, 14), (new_tag, 0.6),
                  (change_tag, 6), (delete_tag, 0.3), (change_tag_group, 1), (group_images, 8),
                  (read, 40), (change_icon, 3), (log_in_again, 2), (rebuild, 0.05)]

    def work(self, deadline):
        try:
            if self.client is None:
                self.client = rig.Client(self.port, rig.login(self.port, self.workspace_id))
            operations = [op for op, _ in self.OPERATIONS]
            weights = [w for _, w in self.OPERATIONS]
            while time.monotonic() < deadline and self.failure is None:
                self.random.choices(operations, weights)[0](self)
        except Exception as e:  # reported by the main thread
            self.failure = f"{self.name}: {type(e).__name__}: {e}"
        finally:
            if self.client is not None:
                self.client.close()


def run_phase(clients, seconds):
    deadline = time.monotonic() + seconds
    threads = [threading.Thread(target=c.work, args=(deadline,), name=c.name) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failures = [c.failure for c in clients if c.failure]
    rig.check(not failures, "; ".join(failures))


# --- the proof -------------------------------------------------------------------

def check_ledgers(path, clients):
    images = rig.check_workspace_files(path)
    tags = rig.tags_on_disk(path)
    tag_groups_file = os.path.join(path, "tag_groups.json")
    tag_groups = {}
    if os.path.exists(tag_groups_file):
        tag_groups = {g["tag_group_id"]: g["name"]
                      for g in (rig.load_json(tag_groups_file).get("tag_groups") or [])}
    checked = 0
    for client in clients:
        ledger = client.ledger
        for image_id, want in ledger.images.items():
            rig.check(image_id in images, f"acknowledged image {image_id} is missing")
            have = images[image_id]
            got = {"author": have["author"], "memo": have["memo"], "tags": set(have["tags"] or []),
                   "group": have["group_id"], "sort": have["sort_of_group"],
                   "thumb": have["is_group_thumb_nail"]}
            rig.check(got == want, f"image {image_id}: on disk {got}, acknowledged {want}")
            checked += 1
        for tag_id, want in ledger.tags.items():
            rig.check(tag_id in tags, f"acknowledged tag {tag_id} is missing")
            have = tags[tag_id]
            got = {"name": have["name"], "favorite": have["favorite"],
                   "tag_group_id": have["tag_group_id"]}
            rig.check(got == want, f"tag {tag_id}: on disk {got}, acknowledged {want}")
            checked += 1
        for group_id, name in ledger.tag_groups.items():
            rig.check(tag_groups.get(group_id) == name,
                      f"tag group {group_id}: {tag_groups.get(group_id)!r}, acknowledged {name!r}")
            checked += 1
        for tag_id in ledger.deleted_tags:
            rig.check(tag_id not in tags, f"deleted tag {tag_id} is back")
        if ledger.workspace_name is not None:
            name = rig.load_json(os.path.join(path, "workspace.json"))["name"]
            rig.check(name == ledger.workspace_name,
                      f"workspace name {name!r}, acknowledged {ledger.workspace_name!r}")
        icons = [e for e in os.listdir(path) if e.startswith("icon.")]
        if ledger.icon == "":
            rig.check(not icons, f"removed icon is back: {icons}")
        elif ledger.icon is not None:
            extension, content = ledger.icon
            rig.check(icons == ["icon" + extension], f"icon files {icons}")
            icon = os.path.join(path, "icon" + extension)
            rig.check(os.path.exists(icon), f"icon{extension} is missing")
            with open(icon, "rb") as f:
                rig.check(f.read() == content, f"icon{extension} differs")
            checked += 1
    return images, checked


def check_listings(port, auth, images, clients):
    """The listings before and after a rebuild, and against the records."""
    client = rig.Client(port, auth)
    tag_ids = sorted({t for record in images.values() for t in (record["tags"] or [])})
    before = rig.listings(client, tag_ids)
    rig.rebuild_cache(client)
    after = rig.listings(client, tag_ids)
    rig.check(before == after, "the cache differed from a fresh rebuild")
    listed = set(after[""])
    for image_id, record in images.items():
        shown = record["group_id"] == "" or record["is_group_thumb_nail"]
        rig.check((image_id in listed) == shown, f"image {image_id} listed: {image_id in listed}")
        for tag in record["tags"] or []:
            rig.check(image_id in after[tag], f"image {image_id} missing from tag {tag}'s listing")
    for c in clients:
        for group_id, members in c.ledger.groups.items():
            answer = client.request("GET", f"/api/v1/images/group/{group_id}")
            rig.check(answer.status == 200, f"group {group_id}: {answer}")
            rig.check([i["image_id"] for i in answer.json()["images"]] == members,
                      f"group {group_id} out of order")
    client.close()
    return len(tag_ids) + 1


def memory(server, with_heap):
    """Resident size and, when asked, the heap's bytes in use (KiB)."""
    return server.rss_kib(), server.heap_in_use_kib() if with_heap else None


def check_memory(start, end, images_added, strict):
    """The heap in use may grow by the cache's share of the images added,
    under 1 KiB each, and by nothing else; the resident size also holds
    what the allocator keeps of freed memory for reuse, bounded by a fixed
    allowance."""
    (rss_start, heap_start), (rss_end, heap_end) = start, end
    rss_growth = rss_end - rss_start
    per_image = 1024 / max(1, images_added)
    print(f"resident size {rss_start} -> {rss_end} KiB: {rss_growth:+} KiB for {images_added} "
          f"images added ({rss_growth * per_image:.0f} bytes each)")
    if heap_start is not None:
        heap_growth = heap_end - heap_start
        print(f"heap in use {heap_start} -> {heap_end} KiB: {heap_growth:+} KiB "
              f"({heap_growth * per_image:.0f} bytes an image)")
    if strict:
        rig.check(heap_growth < images_added, f"the heap grew by {heap_growth} KiB")
        rig.check(rss_growth < images_added + MEMORY_ALLOWANCE_KIB,
                  f"resident size grew by {rss_growth} KiB")


def report(stats, elapsed, clients):
    print(f"\n{sum(c.requests for c in clients)} requests in {elapsed:.0f} s by {len(clients)} "
          f"clients ({sum(c.client.reconnects for c in clients if c.client)} reconnections)")
    print(f"  {'class':<22}{'requests':>9}{'per s':>9}{'median ms':>11}{'p99 ms':>9}")
    for kind, samples in sorted(stats.samples.items()):
        print(f"  {kind:<22}{len(samples):>9}{len(samples) / elapsed:>9.1f}"
              f"{rig.median(samples) * 1000:>11.2f}{rig.percentile(samples, 0.99) * 1000:>9.2f}")
    during = stats.reads_during_saves
    print(f"  authenticated reads while a save, upload, group or icon change was under way: "
          f"{len(during)} of {len(stats.samples.get('read', []))}, "
          f"p99 {rig.percentile(during, 0.99) * 1000:.2f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--clients", type=int, default=10)
    parser.add_argument("--memory-check", action="store_true")
    args = parser.parse_args()

    pictures = {name: rig.read_picture(name) for name in PICTURES}
    icons = {name: rig.read_picture(name) for name in ICONS}
    home = tempfile.mkdtemp(prefix="tolva-load-home-")
    disk = tempfile.mkdtemp(prefix="tolva-load-disk-")
    server = rig.Server(args.binary, home)
    try:
        server.start()
        workspaces = [rig.create_workspace(server.port, os.path.join(disk, f"ws{n}"), f"w{n}")
                      for n in range(2)]
        stats = Stats()
        started = time.monotonic()
        clients = [LoadClient(n, server.port, workspaces[n % 2][0], stats, pictures, icons,
                              owns_icon=n < 2) for n in range(args.clients)]
        # A fifth of the run warms the server up; its memory is measured
        # then, with no request under way, and again at the end.
        run_phase(clients, args.seconds / 5)
        memory_start = memory(server, args.memory_check)
        images_start = sum(len(c.ledger.images) for c in clients)
        run_phase(clients, args.seconds * 4 / 5)
        elapsed = time.monotonic() - started
        memory_end = memory(server, args.memory_check)
        report(stats, elapsed, clients)

        checked = lists = 0
        for n, (workspace_id, auth) in enumerate(workspaces):
            owners = clients[n::2]
            images, count = check_ledgers(os.path.join(disk, f"ws{n}"), owners)
            checked += count
            lists += check_listings(server.port, auth, images, owners)
        print(f"\nchecked {checked} acknowledged records and {lists} listings against a rebuild: "
              f"nothing lost")
        check_memory(memory_start, memory_end,
                     sum(len(c.ledger.images) for c in clients) - images_start, args.memory_check)
        rig.check(server.alive(), "the server ended")
    except rig.CheckFailed as e:
        print(f"FAILED: {e}\n--- console ---\n{server.console()[-3000:]}", file=sys.stderr)
        return 1
    finally:
        server.close()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(disk, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
