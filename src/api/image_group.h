// The image group endpoints: grouping, listing a group, dissolving it and
// reordering it. Each change works on copies of the records and saves them
// one by one under the workspace's image lock; each save brings its record
// into the cache, so a save that fails leaves the cache equal to the disk.
#ifndef TOLVA_API_IMAGE_GROUP_H_
#define TOLVA_API_IMAGE_GROUP_H_

#include <string_view>

#include "http/router.h"

namespace tolva::api {

// Our answer to a reorder without ids.
inline constexpr std::string_view kNoImagesToSort = "images is empty";

// POST /api/v1/images/group {"images": "id,id,..."}: 201 {"images": [...]}.
http::Handler PostImagesGroup();
// GET /api/v1/images/group/:id: 200 {"images": [...]}; 404 "group_id Not Found".
http::Handler GetGroupImages();
// DELETE /api/v1/images/group/:id: 200 "".
http::Handler DeleteImagesGroup();
// PATCH /api/v1/images/group/sort {"images": [ids]}: 200 ""; 404 "group_id
// Not Found"; 400 "images is empty".
http::Handler PatchImagesGroupSort();

}  // namespace tolva::api

#endif  // TOLVA_API_IMAGE_GROUP_H_
