"""What the server lists must be what the disk holds: the listings a
workspace's image documents call for (unfiltered, per tag, per group),
compared with the server's listings before and after a rebuild of its cache.

Shared by the crash and disk-full checks; only the standard library.
"""
import datetime
import os
import re

import rig

SYSTEM_TAG = "_system_tag_uncategorized"

_INSTANT = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d{1,9}))?(Z|[+-]\d\d:\d\d)$")


def instant_ns(text):
    """An RFC 3339 time stamp with up to nine fraction digits, as nanoseconds
    since the epoch (datetime keeps only microseconds)."""
    match = _INSTANT.match(text)
    rig.check(match is not None, f"not an RFC 3339 time stamp: {text!r}")
    zone = "+00:00" if match.group(3) == "Z" else match.group(3)
    whole = datetime.datetime.fromisoformat(match.group(1) + zone)
    fraction = int((match.group(2) or "0").ljust(9, "0"))
    return int(whole.timestamp()) * 1_000_000_000 + fraction


def expected_listings(images):
    """From the image documents by id: the unfiltered listing's ids (newest
    first), each tag's ids and each group's ids, the last two as sets."""
    newest_first = sorted(images, key=lambda i: instant_ns(images[i]["created_at"]), reverse=True)
    unfiltered = [i for i in newest_first
                  if not images[i]["group_id"] or images[i]["is_group_thumb_nail"]]
    by_tag, by_group = {}, {}
    for image_id, record in images.items():
        for tag in record.get("tags") or []:
            by_tag.setdefault(tag, set()).add(image_id)
        if record["group_id"]:
            by_group.setdefault(record["group_id"], set()).add(image_id)
    return unfiltered, by_tag, by_group


def group_listing(client, group_id):
    """A group's member ids in the order listed; None when it has none."""
    answer = client.request("GET", f"/api/v1/images/group/{group_id}")
    if answer.status == 404:
        return None
    rig.check(answer.status == 200, f"group {group_id}: {answer}")
    return [image["image_id"] for image in answer.json()["images"]]


def server_listings(client, tag_ids, group_ids):
    """Every listing the server answers for these tags and groups."""
    result = rig.listings(client, sorted(tag_ids))
    for group_id in sorted(group_ids):
        result["group " + group_id] = group_listing(client, group_id)
    return result


def check_listings_match(listings, images):
    """The server's listings hold exactly what the documents call for, image
    listings newest first and group listings by position (records with equal
    instants or positions may come in either order)."""
    unfiltered, by_tag, by_group = expected_listings(images)
    for key, listed in listings.items():
        if key.startswith("group "):
            wanted = by_group.get(key[len("group "):], set())
            listed = listed or []
            order = [images[i]["sort_of_group"] for i in listed if i in images]
        else:
            wanted = set(unfiltered) if key == "" else by_tag.get(key, set())
            order = [-instant_ns(images[i]["created_at"]) for i in listed if i in images]
        rig.check(set(listed) == wanted and len(listed) == len(wanted),
                  f"listing {key or 'unfiltered'}: {sorted(listed)}, "
                  f"the documents call for {sorted(wanted)}")
        rig.check(order == sorted(order), f"listing {key or 'unfiltered'} out of order: {listed}")


def check_cache(client, path, extra_groups=()):
    """The workspace's files are whole, the server's listings match its
    documents, and so do they after a rebuild of the cache. Gives the image
    documents by id."""
    images = rig.check_workspace_files(path)
    tag_ids = set(rig.tags_on_disk(path)) | {SYSTEM_TAG}
    for record in images.values():
        tag_ids |= set(record.get("tags") or [])
    group_ids = {r["group_id"] for r in images.values() if r["group_id"]} | set(extra_groups)
    check_listings_match(server_listings(client, tag_ids, group_ids), images)
    rig.rebuild_cache(client)
    check_listings_match(server_listings(client, tag_ids, group_ids), images)
    return images


def tag_groups_on_disk(path):
    file = os.path.join(path, "tag_groups.json")
    if not os.path.exists(file):
        return {}
    return {g["tag_group_id"]: g for g in (rig.load_json(file).get("tag_groups") or [])}


def icons_on_disk(path):
    """The workspace's icon files: name to content."""
    icons = {}
    for name in sorted(os.listdir(path)):
        if name.startswith("icon."):
            with open(os.path.join(path, name), "rb") as f:
                icons[name] = f.read()
    return icons
