// The image endpoints: upload, the paged listing and tag search, author and
// memo changes, the picture and thumbnail files, and attaching and
// detaching tags. Every change of an image holds the workspace's image lock
// over its load-change-save (model/image_change.h); listings are written
// from the cache's records under the cache serialisation.
#ifndef TOLVA_API_IMAGE_H_
#define TOLVA_API_IMAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "http/router.h"

namespace tolva::api {

inline constexpr std::string_view kInvalidOption = "invalid option.";

// The non-empty pieces of `text` between commas, in order, untrimmed.
std::vector<std::string> QueryParamToArray(std::string_view text);

// The page number of a listing: "page" as an optionally signed decimal
// integer; 1 when it does not parse or is below 1.
int64_t ListingPageNumber(std::string_view text);

// POST /api/v1/images (multipart: file "image", fields "author", "memo",
// "tags"): 201 {"image_id"}; 400 "invalid tag_id".
http::Handler PostImages();
// GET /api/v1/images[?tags=&tag_search_type=&page=]: 200 {"page", "images"};
// 400 "Unknown search type.".
http::Handler GetImages();
// PATCH /api/v1/images/:id {"author", "memo"}: 200 with the changed image.
http::Handler PatchImages();
// GET /api/v1/images/:id/file?image_size=original|thumbnail: the file;
// 400 "invalid option.".
http::Handler GetImageFile();
// PATCH /api/v1/images/:id/tags {"tag_id"}: 204; 400 for an unknown or
// already attached tag.
http::Handler PatchImageTag();
// DELETE /api/v1/images/:image_id/tags/:tag_id: 204.
http::Handler DeleteImageTag();

}  // namespace tolva::api

#endif  // TOLVA_API_IMAGE_H_
