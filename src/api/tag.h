// The tag endpoints: listing (all or favourites), creating, renaming and
// deleting tags, and marking and unmarking favourites. Every change holds the
// tag list's document lock over its load-change-save.
#ifndef TOLVA_API_TAG_H_
#define TOLVA_API_TAG_H_

#include <string_view>

#include "http/router.h"

namespace tolva::api {

// The refusal that PatchTag and PostTagToTagGroup send, as a bare JSON
// string, for a tag id that no stored tag has.
inline constexpr std::string_view kNoSuchTagId = "指定されたtagIDは存在しません";

// GET /api/v1/tags[?type=favorite]: 200 {"tags": [...]}, null when none.
http::Handler GetTags();
// POST /api/v1/tags {"name"}: 201 {"tag": {...}}.
http::Handler PostTag();
// PATCH /api/v1/tags/:id {"name"}: 204; 400 with a bare JSON string for an
// unknown id.
http::Handler PatchTag();
// DELETE /api/v1/tags/:id: 204, also for an unknown id.
http::Handler DeleteTag();
// POST /api/v1/tags/:id/favorite: 201 ""; 500 for an unknown id.
http::Handler AddFavoriteTag();
// DELETE /api/v1/tags/:id/favorite: 200 ""; 500 for an unknown id.
http::Handler RemoveFavoriteTag();

}  // namespace tolva::api

#endif  // TOLVA_API_TAG_H_
