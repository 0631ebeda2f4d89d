// SearchImages: a workspace's image listing, unfiltered or by tags, newest
// first, in pages of 100, from the image cache (model/image_cache.h).
#ifndef TOLVA_MODEL_IMAGE_SEARCH_H_
#define TOLVA_MODEL_IMAGE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/error.h"
#include "model/image.h"
#include "model/workspace.h"

namespace tolva::model {

inline constexpr size_t kImagesPerPage = 100;

inline constexpr std::string_view kUnknownSearchType = "Unknown search type.";
inline constexpr ErrorKind kNotASearchType{"the search type is neither or nor and"};

// One page: absent (null in an answer) or the cache's own records, shared.
using ImagePage = std::optional<std::vector<std::shared_ptr<Image>>>;

// Without tags, the unfiltered listing: each image outside a group and each
// group's thumbnail (`search_type` is not looked at). With tags, the images
// that carry at least one of them ("or") or all of them ("and"); any other
// type fails with kUnknownSearchType (kind kNotASearchType) before the cache
// is read. Newest first; page `page` (from 1) holds the records from
// (page - 1) * 100 on. The page is absent when a tag search matches nothing
// or the workspace's listing is absent, and empty past the end of a present
// result and for a workspace without images directory. Fails with the
// failure to build the cache.
// REQUIRES: ImageCacheLock held (model/image_lock.h); page >= 1.
[[nodiscard]] Result<ImagePage> SearchImages(const Workspace& workspace,
                                             const std::vector<std::string>& tag_list,
                                             std::string_view search_type, uint64_t page);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_SEARCH_H_
