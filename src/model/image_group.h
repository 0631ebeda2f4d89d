// Image groups: ordered collections of a workspace's images. A group has no
// record of its own; it is the group id its members carry, their positions
// (`sort_of_group`, from 1) and the thumbnail flag of the member that stands
// for the group in the unfiltered listing.
//
// GetGroupImages and FindGroupThumbImage hand out the cache's own records
// and REQUIRE the workspace's cache serialisation (ImageCacheLock). The
// operations that save take the locks they need themselves, and change
// copies of the records: each save brings its record into the cache, so a
// save that fails leaves the cache equal to the disk.
#ifndef TOLVA_MODEL_IMAGE_GROUP_H_
#define TOLVA_MODEL_IMAGE_GROUP_H_

#include <string_view>
#include <vector>

#include "helper/error.h"
#include "model/image.h"
#include "model/workspace.h"

namespace tolva::model {

inline constexpr std::string_view kGroupingNeedsTwo = "グループ化には最低2枚必要です";
inline constexpr std::string_view kSeveralGroupIds = "複数のグループIDが含まれています";
inline constexpr std::string_view kGroupIdNotFound = "group_id Not Found";
inline constexpr ErrorKind kNoSuchGroup{"the group has no member"};

// Puts the records of `image_list` (the client's order; a record listed
// twice counts twice) into one group in memory: the group id the first of
// them carries, else a new one whose first record becomes the thumbnail;
// positions 1..n in list order. Fails with kGroupingNeedsTwo for fewer
// than two entries, with kSeveralGroupIds when they carry two group ids, or
// with the random source's failure; then no record is changed. Does not
// save.
[[nodiscard]] Status GroupingImages(const std::vector<Image*>& image_list);

// The cache's list of the group's members, sorted in place by position
// (equal positions keep their order). Fails with kGroupIdNotFound (kind
// kNoSuchGroup) when the group has no member, or with the cache's build
// failure. REQUIRES: ImageCacheLock of the workspace.
[[nodiscard]] Result<std::vector<Image*>*> GetGroupImages(const Workspace& workspace,
                                                          std::string_view group_id);

// The first member, in the list's current order, flagged as thumbnail.
// Fails with "group_idのthumbが見つかりませんでした[<id>]" when there is none
// (an unknown group too), or with the cache's build failure.
// REQUIRES: ImageCacheLock of the workspace.
[[nodiscard]] Result<Image*> FindGroupThumbImage(const Workspace& workspace,
                                                 std::string_view group_id);

// Takes every member out of the group (no group, position 0, no thumbnail
// flag) and saves it, walking on over the members taken at the start when
// a save fails; gives the first failure (the members whose save failed
// keep the group, on disk and in the cache). Fails with kGroupIdNotFound
// (kind kNoSuchGroup) when the group has no member. REQUIRES: the caller
// holds no image lock of the workspace.
[[nodiscard]] Status DeleteGroupAndSave(const Workspace& workspace, std::string_view group_id);

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_GROUP_H_
