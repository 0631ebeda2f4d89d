// The tag-group endpoints: listing, creating, renaming and deleting groups,
// and putting a tag into a group. Every change holds the group list's
// document lock over its load-change-save, and the tag list's lock after it
// when the tags change too.
#ifndef TOLVA_API_TAG_GROUP_H_
#define TOLVA_API_TAG_GROUP_H_

#include "http/router.h"

namespace tolva::api {

// GET /api/v1/tag_groups: 200 {"tag_groups": [...]}, null when none.
http::Handler GetTagGroups();
// POST /api/v1/tag_groups {"name"}: 201 {"tag_group": {...}}.
http::Handler PostTagGroup();
// PATCH /api/v1/tag_groups/:id {"name"}: 204; 400 with a bare JSON string
// for an unknown id.
http::Handler PatchTagGroup();
// POST /api/v1/tag_groups/:id {"tag_id"}: puts the tag into the group, 201
// ""; 500 for an unknown group, 400 with a bare JSON string for an unknown
// tag.
http::Handler PostTagToTagGroup();
// DELETE /api/v1/tag_groups/:id: deletes the whole group and then takes its
// tags out of it; 204, also for an unknown id.
http::Handler DeleteTagToTagGroup();

}  // namespace tolva::api

#endif  // TOLVA_API_TAG_GROUP_H_
